// The projector driver's debug commands, for the bench and the debug console. None of them gets
// past the module's limits or the emission gate: a limit write stays within what the module's OTP
// allows, and a fire goes through LEDTorchControl.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "irisk/abi/projector_module.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/strobes/CJubo.h"
#include "irisk/drivers/strobes/CKelva.h"
#include "irisk/drivers/strobes/CStrobeFenn.h"
#include "irisk/drivers/strobes/fenn_registers.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {

using namespace fenn;

namespace {

/// The vendor's bring-up writes to the test registers that command 1/0 runs before the chip's
/// initialisation: pairs of register and value, kScriptWait for a wait. None is needed here.
constexpr sScriptEntry kTestRegisterScript[] = {{kScriptEnd, 0}};

// A register address is one byte, so the lists hold 32-bit values and end in 0x100: RegDump stops
// at the first value above 255, and no address from 0x00 to 0xFF has to be given up as a marker.
constexpr uint32_t kDeviceStatusList[] = {0x07, 0x08, 0x0A, 0x0B, 0x0C, 0x0D, 0x1C, 0x1E, 0x100};
constexpr uint32_t kContextList[] = {0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x54, 0x55, 0x57, 0x58,
                                     0x59, 0x5F, 0x60, 0x61, 0x62, 0x63, 0xE0, 0xE1, 0x100};
constexpr uint32_t kConfigurationList[] = {0x24, 0x29, 0x2E, 0x31, 0x32, 0x46, 0x73,
                                           0x74, 0x85, 0x86, 0x87, 0x88, 0x89, 0x100};

}  // namespace

// The 32-bit overload in the header forwards here and casts the result to int. The fault word of
// command 3 is wider than that, so such a caller gets only its low half: the last fault byte,
// ccState_, ccStatus_ and deviceState_. An unknown command returns 0, as do many that succeed.
uint64_t CStrobeFenn::SpecialFn(uint64_t command, uint64_t sub, uint64_t a, uint64_t b) {
  switch (command) {
    case 0:
      // flags_ starts as 0x0A, with the skip bit set, so ChipInit leaves out its CC writes until
      // this command clears the bit with sub 0. The change shows only at the next ChipInit, for
      // example through command 1/0.
      flags_ = sub != 0 ? flags_ | kFlagSkipCcDisable : flags_ & ~kFlagSkipCcDisable;
      return 0;
    case 1:
      return DebugChip(sub, a, b);
    case 2:
      // The idle write counts as a stop write and would darken a running projector, so it is made
      // only while the projector is off. `a` is the wait in ticks, with 2 standing in for 0.
      if (projectorOn_ == 0) {
        OneByteUpdateQueue(kIdle, kIdleValue);
        vrm::os::TaskDelay(a != 0 ? static_cast<uint32_t>(a) : 2);
      }
      // 0xFFFFFFFF asks for the idle step alone, without a reading.
      if (sub != 0xFFFFFFFF) {
        GetTemperature(sub != 0, nullptr, nullptr, nullptr);
      }
      return 0;
    case 3:
      return DebugFaults(sub, a);
    case 4:
      DebugDump(sub, a);
      return 0;
    case 5:
      DebugNvm(sub);
      return 0;
    case 8:
      return DebugJubo(sub, a);
    case 9:
      return DebugKelva(sub, a, b);
    default:
      return 0;
  }
}

uint64_t CStrobeFenn::DebugChip(uint64_t sub, uint64_t a, uint64_t b) {
  switch (sub) {
    case 0:
      ScriptRun(kTestRegisterScript, static_cast<int>(std::size(kTestRegisterScript)));
      ChipInit();
      ContinuityCheck(true);
      return 0;
    case 1:
      SetDebugEntry(1);
      return 0;
    case 2:
      // Bank 1 is selected just for the three writes and bank 0 comes back last, so that later
      // accesses do not land in the test bank. Unlike ChipInit, this runs whatever the skip flag
      // says.
      OneByteUpdateQueue(kTestAccess, projector::fenn::kTestModeCode);
      OneByteUpdateQueue(kTestBank, 0x01);
      OneByteUpdateQueue(0xE4, 0x00);
      OneByteUpdateQueue(0xE5, 0x20);
      OneByteUpdateQueue(0xE6, 0x40);
      OneByteUpdateQueue(kTestBank, 0x00);
      vrm::CLogger::Print("FENN: %s - CC disabled\n", "SpecialFn");
      return 0;
    case 3:
      calIout2_ = static_cast<uint32_t>(a);
      vrm::CLogger::Print("WIRREL DL: %d uA.\n", calIout2_);
      return 0;
    case 4:
      calPulseWidth_ = static_cast<uint32_t>(a);
      vrm::CLogger::Print("WIRREL PW: %d uS.\n", calPulseWidth_);
      return 0;
    case 6:
      vrm::CLogger::Print("FENN - SN: %02x%02x%02x%02x%02x%02x%02x%02x%02x%02x\n", serial_[0],
                          serial_[1], serial_[2], serial_[3], serial_[4], serial_[5], serial_[6],
                          serial_[7], serial_[8], serial_[9]);
      return 0;
    case kGuardLimitWrite:
      if (a < 3) {
        // A limit may be lowered for a test, never raised above what the module is rated for.
        const uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(b, 0xFFFFFFFF));
        maxCurrent_[a] = std::min(wanted, otpMax_[a]);
        if (wanted > otpMax_[a]) {
          VRM_LOG_ERROR("%s: limit %d kept at the module's %d mA\n", Name(), static_cast<int>(a),
                        otpMax_[a]);
        }
      } else if (a < 5) {
        specConstants_[a - 3] = static_cast<uint32_t>(b);
      }
      return 0;
    case kGuardConstantWrite:
      if (a < std::size(specConstants_)) {
        specConstants_[a] = static_cast<uint32_t>(b);
      }
      return 0;
    case 0xFFFF:
      // From here on ReadRegisters uses the dummy bus if there is a configurator, while
      // OneByteUpdateQueue and OneWrite stay on the real one. No debug command clears this again.
      useDummyBus_ = 1;
      return 0;
    case kGuardCheck:
      // Widening through int64_t keeps the sign, so a failure arrives as all ones and the 32-bit
      // overload turns it back into -1.
      return static_cast<uint64_t>(static_cast<int64_t>(ConsistencyCheck()));
    case kGuardFire: {
      // The mode is programmed first, then armed (1), then fired (0). The enable writes still pass
      // the gate in OneByteUpdateQueue, so a closed gate ends in a stop, not a pulse.
      ProjectorModeControl(static_cast<eStrobeType>(6), 0, 255, 0, nullptr);
      LEDTorchControl(1);
      LEDTorchControl(0);
      return 0;
    }
    default:
      return 0;
  }
}

// Reads the chip back and compares it with what the driver believes it wrote, giving up with -1 at
// the first failed read or mismatch. The time is taken once at the start, so a mismatch is logged
// with the time the check began. Without a script_ only the enable register is compared.
int CStrobeFenn::ConsistencyCheck() {
  const unsigned long long now = IspTimeCodeGet();
  uint8_t enable = 0;
  if (ReadRegisters(kEnable, &enable, 1) != 0) {
    vrm::CLogger::Print("Read magic# failed\n");
    return -1;
  }
  const uint8_t expected = projectorOn_ != 0 ? kFire : 0;
  if (enable != expected) {
    vrm::CLogger::Print("standbyoff not match %x vs %x @ %llu\n", enable, expected, now);
    return -1;
  }
  // The context registers from 0x49 on against the script's values.
  for (int i = 0; script_ != nullptr && i < kScriptEntries && script_[i].reg != kScriptEnd; ++i) {
    const uint16_t reg = script_[i].reg;
    // Of the template's entries, 0x28 and 0x48 are skipped and 0x4A is compared. A step above 0xFF
    // is no register, and the cast below would turn it into an unrelated address.
    if (reg < kChannelSelectAB || reg > 0xFF) {
      continue;
    }
    uint8_t value = 0;
    if (ReadRegisters(static_cast<uint8_t>(reg), &value, 1) != 0) {
      vrm::CLogger::Print("Read config failed\n");
      return -1;
    }
    if (value != static_cast<uint8_t>(script_[i].value)) {
      vrm::CLogger::Print("config not match(%d) %x vs %x @ %llu\n", i, value, script_[i].value,
                          now);
      return -1;
    }
  }
  return 0;
}

uint64_t CStrobeFenn::DebugFaults(uint64_t sub, uint64_t a) {
  if (sub == 0) {
    if (a == 4) {
      ContinuityCheck(false);
    }
    // The whole word is saved and put back, so any other flag that changes during the check is
    // undone too.
    const uint32_t flags = flags_;
    flags_ |= kFlagQuietChecks;
    InterruptCheck(this);
    flags_ = flags;
    return 0;
  }
  if (sub == 1 || sub == 2) {
    // Sub 1 refreshes the state before reporting. Sub 2 reports what is already stored and reads
    // the device state only if it is still 0.
    if (sub == 1) {
      InterruptCheck(this);
      if (deviceState_ == 36) {
        ContinuityCheck(false);
        InterruptCheck(this);
      }
    } else if (deviceState_ == 0) {
      ReadRegisters(kDeviceState, &deviceState_, 1);
    }
    ProjectorError record = {};
    GetProjectorErrors(&record);
    const uint8_t* e = record.bytes;
    vrm::CLogger::Print("Fault Status: 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x\n", e[0], e[1], e[2],
                        e[3], e[4]);
    vrm::CLogger::Print("CC State:     0x%02x 0x%02x\n", ccState_, ccStatus_);
    vrm::CLogger::Print("Fenn State:  0x%02x\n", deviceState_);
    if (juboStatus_ != 0 && juboStatus_ != 0xFF) {
      vrm::CLogger::Print("Jubo State:  0x%02x\n", juboStatus_);
    }
    // The mask selects bits 0, 3 and 5 to 9. A status of 0x16, with bits 1, 2 and 4 alone, prints
    // nothing, but once a selected bit is set the whole word is shown.
    if ((kelvaStatus_ & 0x3E9) != 0) {
      vrm::CLogger::Print("Kelva State:  0x%04x\n", kelvaStatus_);
    }
    if (statusWord0A_ != 0 || statusWord0C_ != 0) {
      vrm::CLogger::Print("Throttle State:  0x%02x 0x%02x\n", statusWord0A_, statusWord0C_);
    }
    // Five fault bytes and three state bytes fill the 64 bits exactly. Faults 01 02 03 04 05 with
    // states 0A, 0B and 24 give 0x01020304050A0B24.
    uint64_t packed = 0;
    for (int i = 0; i < kFaultGroups; ++i) {
      packed = packed << 8 | e[i];
    }
    return packed << 24 | uint64_t{ccState_} << 16 | uint64_t{ccStatus_} << 8 | deviceState_;
  }
  if (sub == 3) {
    uint8_t counts[3] = {};
    if (ReadRegisters(kPulseCounts, counts, sizeof counts) != 0) {
      VRM_ERROR("Fenn Pulse count I2C read failed.\n");
      return 0;
    }
    // Only the low six bits of each byte are counted, so the sum is at most 189. A failed read
    // also returns 0; only the log tells the two apart.
    return (counts[0] & 0x3Fu) + (counts[1] & 0x3Fu) + (counts[2] & 0x3Fu);
  }
  return 0;
}

void CStrobeFenn::DebugDump(uint64_t sub, uint64_t a) {
  switch (sub) {
    case 0:
      RegDump("Reg Map", nullptr);
      return;
    case 1:
      RegDump("Device Status:", kDeviceStatusList);
      return;
    case 2:
      RegDump("Context Settings:", kContextList);
      return;
    case 3:
      RegDump("Device Configuration:", kConfigurationList);
      return;
    case 20: {
      // The budget of pulses of a trial mode at the current frame settings: flood when `a` is
      // set, the first dot mode otherwise.
      const bool flood = a != 0;
      const uint32_t width = flood ? 1000 : 2940;
      const uint32_t energy = flood ? 439 : 1760;
      // 30 * 256 = 7680 is 30 frames a second in the 8.8 format. This only calculates and prints;
      // no mode is programmed.
      vrm::CLogger::Print(" : %s %d pulses.\n", flood ? "Flood" : "Pattern",
                          static_cast<int>(PulseBudget(30 * 256, width, energy)));
      return;
    }
    default:
      vrm::CLogger::Print("FENN - %s:\n", "ShowConfig");
      vrm::CLogger::Print("FENN -     Mclk @ %d Hz\n", mclkHz_);
      vrm::CLogger::Print("FENN -     Idle Volt @ %d mV\n", idleVoltageMv_);
      vrm::CLogger::Print("FENN -     Status: %s\n", projectorOn_ != 0 ? "Idle" : "Standby");
      vrm::CLogger::Print("FENN -     Context A : %s\n",
                          mode_.contextEnable != 0 ? "Enabled" : "Disabled");
      vrm::CLogger::Print(
          "FENN -         delay %duS, iout0 %duA, iout1 %duA, iout2 %duA, repeat %d\n\n",
          mode_.delay, mode_.iout0, mode_.iout1, mode_.iout2, 0);
      return;
  }
}

void CStrobeFenn::DebugNvm(uint64_t sub) {
  const uint8_t* image = otp_;
  uint32_t size = sizeof otp_;
  if (sub == 1) {
    if (kelva_ == nullptr) {
      vrm::CLogger::Print("Kelva not available.\n");
      return;
    }
    image = kelva_->Image();
    size = CKelva::kOtpBytes;
    vrm::CLogger::Print("BRIMSEL NVM:\n");
  } else {
    vrm::CLogger::Print("OTP NVM:\n");
  }
  // Only full rows of four are printed, which keeps image[i + 3] inside the image. The 80 bytes of
  // otp_ make 20 rows, the last at 4c.
  for (uint32_t i = 0; i + 4 <= size; i += 4) {
    vrm::CLogger::Print("     %02x: %02x %02x %02x %02x\n", i, image[i], image[i + 1], image[i + 2],
                        image[i + 3]);
  }
  if (sub == 1) {
    vrm::CLogger::Print("\n    Calibrated Wirrel Current : %d, WIRREL PW: %d uS.\n", calIout2_,
                        calPulseWidth_);
  }
}

uint64_t CStrobeFenn::DebugJubo(uint64_t sub, uint64_t a) {
  if (jubo_ == nullptr) {
    vrm::CLogger::Print("Jubo not available.\n");
    return 0;
  }
  switch (sub) {
    case 4:
      return jubo_->SpecialFn(1, 4, 0, 0);
    case 5:
      return jubo_->SpecialFn(1, 5, 1, 0);  // a waiting read
    // For example, a = 0x1234 passes register 0x34 and 0x12 as the length or value.
    case 2:
    case 3:
      // Register access for the bench: `a` holds the register in its low byte, the length or the
      // value above it.
      return jubo_->SpecialFn(sub, a & 0xFF, a >> 8, 0);
    case kGuardRelease:
      // The pointer must be cleared with the delete: Reset, PowerDown and this method test it for
      // null, and the destructor deletes it again.
      delete jubo_;
      jubo_ = nullptr;
      return 0;
    default:
      return 0;
  }
}

uint64_t CStrobeFenn::DebugKelva(uint64_t sub, uint64_t a, uint64_t b) {
  if (kelva_ == nullptr) {
    vrm::CLogger::Print("Kelva not available.\n");
    return 0;
  }
  if (sub > 3) {
    vrm::CLogger::Print("unknown parameter! %llu\n", static_cast<unsigned long long>(sub));
    return 0;
  }
  // Capacitance, OTP map, thermistor examples and coefficients, as the chip's own commands.
  return kelva_->SpecialFn(sub, a, b, 0);
}

}  // namespace irisk
