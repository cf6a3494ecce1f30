// The projector driver's fault latches and error record, its state and pulse count, the module's
// one-time-programmed limits, its description for the capture filters, the exposure budget of a
// pulse and the thermal supervision that switches it off when hot.

#include <cmath>
#include <cstring>

#include "irisk/abi/projector_module.h"
#include "irisk/capture/testing/projector_driver.h"
#include "irisk/drivers/board/isp_utilities.h"
#include "irisk/drivers/buses/CSMBusController.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk::testing {

using namespace fenn;
using vrm::kDebugLevelError;

namespace {

// Reads back what the chip reports and judges it: faults, state, pulse count, programmed context
// and temperatures. `InterruptCheck` copies the chip's fault latches into `latched_`, and the
// error record, the latch count and `ValidateConfig` work from that copy, so it has to run first
// for them to be current. The module's limits come once from one-time-programmed memory and feed
// the specification and the current checks. Each temperature request ends in `ThermalCheck`, which
// sets or clears the overheat flag that `ProjectorModeControl` paces by.
constexpr uint8_t kIgnoredInGroup0 = 0x40;
// Set in group 1's latch, this bit makes `InterruptCheck` fetch the status word at 0x0C as well;
// the next constant does the same for group 3 and the word at 0x0A.
constexpr uint8_t kGroup1Status0C = 1u << 2;
constexpr uint8_t kGroup3Status0A = 1u << 4;
constexpr float kAbsoluteZero = -273.0f;
// Together with the next constant this forms a hysteresis: off at 70 °C, back on below 60 °C, so a
// reading near one limit does not toggle the projector.
constexpr float kOverheat = 70.0f;
constexpr float kCooledDown = 60.0f;
constexpr float kCold = -10.0f;

// The lower bound rejects `kNoReading` (-999), so a sensor that was not read cannot pass as cooled
// down.
bool InRange(float t) { return t > kAbsoluteZero && t < kCooledDown; }

}  // namespace

// ---- Faults

uint32_t CStrobeFenn::InterruptCheck(CStrobeDriver* device) {
  if (device == nullptr) {
    return 0;
  }
  std::memset(faultCopy_, 0, sizeof faultCopy_);
  uint32_t result = 0;
  bool latched = false;
  for (int group = 0; group < kFaultGroups; ++group) {
    // The latches lie two addresses apart: 0x7C, 0x7E, 0x80, 0x82 and 0x84.
    const auto reg = static_cast<uint8_t>(kFaultLatch + 2 * group);
    uint8_t value = 0;
    // A group that cannot be read is skipped and counts as having no fault in this pass.
    if (ReadRegisters(reg, &value, 1) != 0) {
      continue;
    }
    // Bit 0x40 of group 0 is dropped, the same bit that `Reset` writes into the first fault mask
    // register.
    const auto bits = static_cast<uint8_t>(value & ~(group == 0 ? kIgnoredInGroup0 : 0));
    if (bits == 0) {
      continue;
    }
    VRM_REPORT("Fenn ", " @ %x = 0x%x, timeStamp %llu\n", reg, bits,
               static_cast<unsigned long long>(IspTimeCodeGet()));
    // From here on `ProjectorIsFiring` answers 0, until a new fire command sets the flag again.
    projectorOn_ = 0;
    faultCopy_[group] = bits;
    if (!latched) {
      // The first faulty group determines the return value, with its register in the upper byte:
      // bits 0x04 in group 1 give 0x7E04. Later groups are still recorded in `faultCopy_`.
      result = uint32_t{reg} << 8 | bits;
    }
    latched = true;
    uint8_t word[2] = {};
    if (group == 1 && (bits & kGroup1Status0C) != 0 && ReadRegisters(kStatusWord0C, word, 2) == 0) {
      // The chip sends the low byte first.
      statusWord0C_ = static_cast<uint16_t>(word[0] | word[1] << 8);
    }
    if (group == 3 && (bits & kGroup3Status0A) != 0 && ReadRegisters(kStatusWord0A, word, 2) == 0) {
      statusWord0A_ = static_cast<uint16_t>(word[0] | word[1] << 8);
    }
  }
  // A pass without faults leaves the previous record standing, so it can still be read afterwards.
  // A pass with faults replaces it as a whole and does not merge the two.
  if (latched) {
    std::memcpy(latched_, faultCopy_, sizeof latched_);
  }
  // Read in every pass, faults or not, because `ValidateConfig` and the error record use these
  // copies and do not read the chip for them.
  ReadRegisters(kCcState, &ccState_, 1);
  ReadRegisters(kCcStatus, &ccStatus_, 1);
  ReadRegisters(kDeviceState, &deviceState_, 1);
  if (latched) {
    VRM_REPORT("CC ", "state %02x status %02x HSM %02x\n", ccState_, ccStatus_, deviceState_);
  }
  return result;
}

int CStrobeFenn::GetProjectorErrors(ProjectorError* record) {
  if (record == nullptr) {
    return 0;
  }
  *record = {};
  // The layout is fixed by position: the five latch groups in bytes 0 to 4, the three state bytes
  // from 8, the two status words at 32 and 34.
  std::memcpy(record->bytes, latched_, sizeof latched_);
  record->bytes[8] = ccState_;
  record->bytes[9] = ccStatus_;
  record->bytes[10] = deviceState_;
  // Bytes 16 to 24 are the companion chips' status; this module has none.
  std::memcpy(&record->bytes[32], &statusWord0A_, sizeof statusWord0A_);
  std::memcpy(&record->bytes[34], &statusWord0C_, sizeof statusWord0C_);
  return 0;
}

// Counts groups with a fault, not single fault bits, so the result lies between 0 and 5.
uint32_t CStrobeFenn::ErrorLatchCountGet() const {
  uint32_t groups = 0;
  for (uint8_t bits : latched_) {
    groups += bits != 0 ? 1 : 0;
  }
  return groups;
}

void CStrobeFenn::ResetLatch1Reg() {
  uint8_t value = 0;
  // This is group 1's latch. The value is dropped and the driver's copy in `latched_` stays as it
  // was.
  ReadRegisters(kFaultLatch + 2, &value, 1);  // reading clears it
}

// Has two answers. With `verbose` it logs the registers, passes the raw state byte out and returns
// 0xFFFE. Otherwise it maps the byte to a small state number, for which a failed read counts as
// register value 0.
int CStrobeFenn::ProjectorState(bool verbose, uint8_t* out) {
  uint8_t state = 0;
  ReadRegisters(kDeviceState, &state, 1);
  if (verbose) {
    uint8_t masks[kFaultGroups] = {};
    ReadRegisters(kFaultMask, masks, sizeof masks);
    uint8_t counter = 0, enable29 = 0, enable = 0;
    ReadRegisters(kPulseCounter, &counter, 1);
    ReadRegisters(kEnable29, &enable29, 1);
    ReadRegisters(kEnable, &enable, 1);
    vrm::CLogger::Log(
        "PROJECTOR State: {st %02x rp %02x pd %02x sd %02x}, lat {%02x %02x %02x %02x %02x}, "
        "msk {%02x %02x %02x %02x %02x} %02x\n",
        deviceState_, counter, enable29, enable, latched_[0], latched_[1], latched_[2], latched_[3],
        latched_[4], masks[0], masks[1], masks[2], masks[3], masks[4], state);
    if (out != nullptr) {
      *out = state;
    }
    return 0xFFFE;
  }
  int mapped = 0;
  // Without a real bus or without permission the answer is 3, whatever the register says, so that
  // code waiting for this state does not wait for a chip that will not fire.
  if (Bus() == nullptr || Bus()->IsDummy() || onPermission_ < kAllowed) {
    mapped = 3;
  } else if (state < 4) {
    mapped = 0;
  } else if (state < 48 || (state >= 64 && state <= 67)) {
    mapped = 1;
  } else if (state <= 55) {
    mapped = 2;
  } else if (state <= 59) {
    mapped = 3;
  } else if (state <= 63) {
    mapped = 4;
  } else {
    mapped = 0xFFFE;
  }
  // The capture filters wait for state 3 in this byte, so it carries the state, not the register.
  if (out != nullptr) {
    *out = static_cast<uint8_t>(mapped);
  }
  return mapped;
}

int CStrobeFenn::StrobePulseCountGet(bool refresh) {
  if (refresh) {
    // The old count is saved before the read, since `ValidateConfig` compares the two to see
    // whether pulses were fired in between.
    previousPulseCounter_ = pulseCounter_;
    ReadRegisters(kPulseCounter, &pulseCounter_, 1);
  }
  // The count sits in the upper six bits, so it runs from 0 to 63 and wraps; a raw value of 0x0C
  // means 3.
  return pulseCounter_ >> 2;
}

uint32_t CStrobeFenn::GetProjectorStatus(eProjectorComponent component, bool) {
  // Component 1 is the capacitance chip's status, which this module does not carry.
  return component == 0 ? 0 : 0xFFFFFFFF;
}

// ---- Validation

int CStrobeFenn::ValidateConfig(int expectCount) {
  const char* const kPrefix = "CStrobeFenn ValidateConfigB0 - ";
  const auto read = [this](uint8_t reg) {
    // A failed read leaves 0 here, which is then compared like a real value.
    uint8_t value = 0;
    ReadRegisters(reg, &value, 1);
    return value;
  };
  const uint8_t codes[3] = {read(kCurrentCode0), read(kCurrentCode1), read(kCurrentCode2)};
  const uint8_t auxiliary[2] = {read(kCurrentCode3), read(kCurrentCode4)};
  const uint8_t selectAB = read(kChannelSelectAB);
  const uint8_t selectC = read(kChannelSelectC);
  const uint8_t sel34 = read(kSel34);
  // The high nibble alone tells whether the chip is active, so 0x32 passes the check for 0x30
  // below.
  const auto state = static_cast<uint8_t>(read(kDeviceState) & 0xF0);
  // Computed anew from `mode_` with the function that programmed the chip, so a difference points
  // to the chip's registers and not to rounding.
  const uint8_t expected[3] = {GetCurrentCode(mode_.iout0, 0), GetCurrentCode(mode_.iout1, 1),
                               GetCurrentCode(mode_.iout2, 2)};
  int bits = 0;
  if (ErrorLatchCountGet() != 0) {
    vrm::CLogger::Print("%sFailed Fault State! (0x%02x 0x%02x 0x%02x 0x%02x 0x%02x)\n", kPrefix,
                        latched_[0], latched_[1], latched_[2], latched_[3], latched_[4]);
    bits |= 0x8000;
  }
  if (ccState_ != 0 || ccStatus_ != 0) {
    vrm::CLogger::Print("%sFailed CC State! (0x%02x 0x%02x)\n", kPrefix, ccState_, ccStatus_);
    bits |= 0x4000;
  }
  if (protection_ != 0) {
    vrm::CLogger::Print("%sProjector is in SW protected mode! (%d)\n", kPrefix, 1);
    bits |= 0x20000;
  }
  if (overheatEvent_ != 0) {
    vrm::CLogger::Print("%sProjector had an overheat event!\n", kPrefix);
    bits |= 0x40000;
  }
  // A count below 1 means that the caller expects no pulses, so a counter that stands still is no
  // failure.
  if (expectCount < 1) {
    vrm::CLogger::Print("%sSkipping strobe count validation! (%d)\n", kPrefix, expectCount);
  } else {
    // The refresh makes the comparison cover the time since the last refresh, which may have come
    // from another caller.
    StrobePulseCountGet(true);
    if (pulseCounter_ >> 2 == previousPulseCounter_ >> 2) {
      vrm::CLogger::Print("%sFailed strobe count validation! (%d %d %d)\n", kPrefix, expectCount,
                          pulseCounter_ >> 2, previousPulseCounter_ >> 2);
      return bits | 0x10000;
    }
  }
  // The registers are compared only if nothing failed so far, so the register bits never appear
  // mixed with the bits above.
  if (bits != 0) {
    return bits;
  }
  // The context's registers, in this order; the first that differs is the answer.
  const struct {
    const char* what;
    uint32_t expected;
    uint32_t actual;
    // The value returned for this check; callers tell the failures apart by it.
    int bit;
  } checks[] = {
      {"Device state validation (Not Active)", 0x30, state, 0x400},
      {"Context A Channel Select A/B validation", channelSelectValue_, selectAB, 0x4},
      {"Context A Channel Select C validation", 0x80, selectC, 0x8},
      {"Context A Channel Select A/B 34 validation", sel34_, sel34, 0x10},
      {"Context A IOUT0 validation", expected[0], codes[0], 0x20},
      {"Context A IOUT1 validation", expected[1], codes[1], 0x40},
      {"Context A IOUT2 validation", expected[2], codes[2], 0x80},
  };
  for (const auto& check : checks) {
    if (check.expected != check.actual) {
      vrm::CLogger::Print("%sFailed %s! (Expected:%x Actual:%x)\n", kPrefix, check.what,
                          check.expected, check.actual);
      return check.bit;
    }
  }
  // With neither auxiliary channel selected their codes are not compared: `SetContext` leaves the
  // old ones in place for a flood or dark mode.
  if (sel34_ != 0) {
    // The same rounding as in `SetContext`: 58000 µA gives 11.
    const uint32_t iout[2] = {(mode_.iout3 + 2627) / 5254, (mode_.iout4 + 2627) / 5254};
    for (int i = 0; i < 2; ++i) {
      if (iout[i] != auxiliary[i]) {
        vrm::CLogger::Print(
            "%sFailed Context A IOUT%d validation! (Expected:%x Actual:%x Sel34:%d)\n", kPrefix,
            3 + i, iout[i], auxiliary[i], sel34_);
        // 0x100 stands for iout3 and 0x200 for iout4.
        return 0x100 << i;
      }
    }
  }
  return 0;
}

// ---- Module data

int CStrobeFenn::ChangeOTPPage(uint32_t page) {
  if (page > 1) {
    if (DbgLevel() >= kDebugLevelError) {
      vrm::CLogger::Print("OTP page %u is out of range [0:1].\n", page);
    }
    return 1;
  }
  // The page register lies outside the cached range, so the write goes out even when it repeats
  // the last page. The page stays selected until it is changed again.
  OneByteUpdateQueue(kOtpPage, static_cast<uint8_t>(page));
  return 0;
}

int CStrobeFenn::EnableTestMode(bool on) {
  OneByteUpdateQueue(kTestAccess, on ? projector::fenn::kTestModeCode : 0);
  return 0;
}

// Reads the memory once: a nonzero byte in `otp_` shows that it has been loaded, and the call
// returns without bus traffic.
void CStrobeFenn::GetOTPVersion() {
  for (uint8_t byte : otp_) {
    if (byte != 0) {
      return;
    }
  }
  // The page must be selected before the two reads below, which fetch 64 bytes from the window and
  // the remaining 16 from the tail.
  OneByteUpdateQueue(kOtpPage, 1);
  ReadRegisters(kOtpWindow, otp_, 64);
  ReadRegisters(kOtpTail, otp_ + 64, 16);
  // Page 0 has to be restored: the window and tail cover 0xB0 to 0xFF, which includes the
  // registers of the iout3 and iout4 codes and the CC status.
  OneByteUpdateQueue(kOtpPage, 0);
  LimitsFromOtp();
  vrm::CLogger::Print("FENN - SN: %02x%02x%02x%02x%02x%02x%02x%02x%02x%02x\n", serial_[0],
                      serial_[1], serial_[2], serial_[3], serial_[4], serial_[5], serial_[6],
                      serial_[7], serial_[8], serial_[9]);
}

void CStrobeFenn::LimitsFromOtp() {
  const auto nibbles = [this](int low) {
    // Each limit is a byte that straddles two memory bytes: the high nibble of the first is its
    // low half. With 0x80 in byte 53 and 0x0C in byte 54 the code is 0xC8, or 200.
    return static_cast<uint32_t>((otp_[low + 1] & 0x0F) << 4 | otp_[low] >> 4);
  };
  // Turns a code into mA with the 9860 µA step of `GetCurrentCode`: 200 gives 1972990 / 1000 =
  // 1972. Codes below 41 share a floor of 395 mA.
  const auto mainMax = [](uint32_t m) { return m < 41 ? 395 : (m * 9860 + 990) / 1000; };
  maxCurrent_[0] = mainMax(nibbles(53));
  maxCurrent_[1] = mainMax(nibbles(54));
  // A code below 10 would make the limit negative: no current is allowed then, not every one.
  const int64_t flood = (int64_t{nibbles(55)} * 8297 - 81980) / 1000;
  // Code 37 gives (306989 - 81980) / 1000 = 225 mA. The signed 64-bit arithmetic above is what
  // makes the test for a negative result work.
  maxCurrent_[2] = flood > 0 ? static_cast<uint32_t>(flood) : 0;
  serial_[0] = otp_[11];
  // This byte is put together from two places, six bits from byte 24 and the top two from byte 10.
  // The remaining eight are bytes 23 down to 16, in reverse order.
  serial_[1] = static_cast<uint8_t>((otp_[24] & 0x3F) | (otp_[10] & 0xC0));
  for (int i = 0; i < 8; ++i) {
    serial_[2 + i] = otp_[23 - i];
  }
}

int CStrobeFenn::GetProjectorSpec(ProjectorSpec* spec) {
  if (spec == nullptr) {
    return 0;
  }
  *spec = {};
  const uint32_t version = HardwareVersionGet();
  // The module's type follows from its version, pulse width and build; none matches without the
  // capacitance chip, whose build byte is 255 then.
  uint32_t type = 0;
  if (version == 0x102 && calPulseWidth_ == 3600) {
    type = kelvaBuild_ == 80 ? 1 : kelvaBuild_ == 81 ? 2 : 0;
  } else if (version == 0x103) {
    type = kelvaBuild_ == 83 && calPulseWidth_ == 7500   ? 4
           : kelvaBuild_ == 81 && calPulseWidth_ == 3600 ? 3
                                                         : 0;
  } else if (version == 0x104) {
    type = kelvaBuild_ == 66 && calPulseWidth_ == 9000 ? 6 : 0;
  } else if (version >= 0x201 && version <= 0x203) {
    type = 7;
  }
  // The version goes into the upper half and the type into the lower: version 0x103 with type 4
  // gives 0x01030004.
  spec->kind = version << 16 | type;
  spec->defaultCurrent[0] = maxCurrent_[0];
  spec->defaultCurrent[1] = maxCurrent_[1];
  spec->defaultCurrent[2] = maxCurrent_[2];
  // This limit comes from the calibrated flood current, converted from µA to mA, whereas the three
  // values above come from the one-time-programmed memory.
  spec->maxCurrent[2] = (calIout2_ + 990) / 1000;
  spec->minExposureUs = specConstants_[0];
  spec->floodPulseThreshold = specConstants_[1];
  spec->minFloodSpacing = specConstants_[2];
  spec->maxFloodFrames = specConstants_[3];
  spec->further[1] = specConstants_[4];
  spec->further[2] = specConstants_[5];
  spec->further[0] = specConstants_[6];
  spec->floodPulseWidth = calPulseWidth_;
  spec->further[3] = kelvaBuild_;
  return 0;
}

// ---- What the capture filters ask of a pulse

int CStrobeFenn::ProjectorIsFiring(uint32_t frameRate, bool* flood, uint32_t* value) {
  // Every condition must hold for a pulse to count as firing: live watchdog, permission, a fire
  // command not undone by a fault, an enabled context, a width and a main current. On 0 the
  // outputs are left untouched.
  if (WDTExpired() || onPermission_ < kAllowed || projectorOn_ == 0 || mode_.contextEnable == 0 ||
      mode_.pulseWidth == 0 || (mode_.iout0 == 0 && mode_.iout1 == 0 && mode_.iout2 == 0)) {
    return 0;
  }
  if (flood == nullptr && value == nullptr) {
    return 1;
  }
  // The number of pulses that the eye-safety budget allows at this frame rate and pulse.
  uint64_t energy = 0;
  const bool isFlood = mode_.iout2 != 0;
  if (isFlood) {
    energy = 439;
  } else {
    // The weight depends on the lit dot channels: 3914 for both, 2091 for iout0 alone, 1760 for
    // iout1 alone, plus 65 if an auxiliary channel is on. A flood uses its own weight and ignores
    // the others.
    energy = mode_.iout0 != 0 ? (mode_.iout1 != 0 ? 3914 : 2091) : 1760;
    energy += mode_.iout3 != 0 || mode_.iout4 != 0 ? 65 : 0;
  }
  if (flood != nullptr) {
    *flood = isFlood;
  }
  if (value != nullptr) {
    // A flood of 1000 µs at 30 frames per second gives n = 13170000, a budget of about 5862.2 and
    // a final value of about 12387.
    const uint64_t n = uint64_t{frameRate} * mode_.pulseWidth * energy;
    // A frame rate of 0 ends here; the division below would otherwise divide by zero.
    if (n == 0) {
      *value = 0;
    } else {
      const double budget = static_cast<double>(77205544554455ull / n) / 1000.0;
      *value = static_cast<uint32_t>((frameRate * std::pow(budget, 4.0 / 3.0) + 128) / 256);
    }
  }
  return 1;
}

int CStrobeFenn::IsPDECompatible(ProjectorMode* mode, eStrobeType* type, uint16_t* pattern,
                                 uint16_t* aux) {
  // With a null `mode` the question is about the mode last programmed.
  const ProjectorMode& m = mode != nullptr ? *mode : mode_.mode;
  const uint32_t iout1 = m.groups[0].current, iout0 = m.groups[1].current;
  const uint32_t iout2 = m.groups[2].current;
  uint32_t kind = 0;
  uint16_t code = 0;
  uint16_t auxiliary = static_cast<uint16_t>((m.groups[4].current != 0 ? 2 : 0) |
                                             (m.groups[3].current != 0 ? 1 : 0));
  int compatible = 1;
  // For chip revisions 0x64 and 0x65 iout0 alone decides the code. This must be tested before the
  // general iout0 case, which would otherwise catch it.
  if ((ChipRevisionGet() & 0xFE) == 0x64 && iout0 != 0) {
    kind = 5;
    code = iout0 <= 1000 ? 3 : 1;
  } else if (iout0 != 0) {
    kind = 4;
    // Of the built-in modes, `kDotC` with 1529 mA on iout1 gives code 2 and `kDotD` with 828 mA
    // gives code 4.
    code = iout1 <= 1300 ? 4 : 2;
  } else if (iout1 != 0) {
    kind = 5;
    code = iout1 > 1300 ? 1 : 3;
  } else {
    // Without a dot current the mode is a flood (3) or off (8). Both are reported as not
    // compatible, and the auxiliary bits are cleared.
    kind = iout2 != 0 ? 3 : 8;
    code = iout2 != 0 ? 4096 : 0;
    auxiliary = 0;
    compatible = 0;
  }
  if (type != nullptr) {
    *type = static_cast<eStrobeType>(kind);
  }
  if (pattern != nullptr) {
    *pattern = code;
  }
  if (aux != nullptr) {
    *aux = auxiliary;
  }
  return compatible;
}

// ---- Temperatures

uint32_t CStrobeFenn::GetADCValue(bool ntc, uint8_t* buffer, uint8_t length) {
  const uint8_t reg = ntc ? kNtcAdc : kDieAdc;
  if (ReadRegisters(reg, buffer, length) == 0) {
    return 0;
  }
  // Zeroed so that a failed read turns into codes of 0, which `GetTemperature` reports as
  // `kNoReading`.
  std::memset(buffer, 0, length);
  if (DbgLevel() >= kDebugLevelError) {
    vrm::CLogger::Print("Read temperature failed 0x%02x\n", reg);
  }
  return 1;
}

void CStrobeFenn::GetTemperature(bool ntc, float* idle, float* active, float* standby) {
  uint8_t b[4] = {};
  GetADCValue(ntc, b, sizeof b);
  // Three 10-bit codes packed into four bytes.
  const uint32_t v0 = b[0] | (b[1] & 3u) << 8;
  // The codes are packed low bits first: the bytes 00 02 08 20 hold three codes of 512.
  const uint32_t v1 = b[1] >> 2 | (b[2] & 0xFu) << 6;
  const uint32_t v2 = b[2] >> 4 | (b[3] & 0x3Fu) << 4;
  const auto thermistor = [](uint32_t code) {
    if (code == 0) {
      return kNoReading;
    }
    // The thermistor's resistance against its 25 °C value, from its divider, and the B equation.
    const float r = (code * 3825.0f / 256.0f) / ((1.8f - 1.8f * code / 1024.0f) * 10000.0f);
    // Code 512 gives a resistance ratio of 7650 / 9000 = 0.85 and about 29.3 °C. Codes stop at
    // 1023, so the divisor stays above zero, and the test for 0 keeps the logarithm defined.
    return 1.0f / (std::log(r) / 3400.0f + 1.0f / 298.0f) - 273.0f;
  };
  const auto dieSensor = [](uint32_t code) {
    // A falling line through 27 °C at code 709: code 600 gives about 72 °C.
    return code == 0 ? kNoReading : (static_cast<float>(code) - 709.0f) / -2.4213f + 27.0f;
  };
  // The two sources deliver their codes in different orders: the thermistor starts with standby,
  // the die sensor with active. The array brings both into one order.
  const float values[3] = {ntc ? thermistor(v0) : dieSensor(v1),
                           ntc ? thermistor(v1) : dieSensor(v2),
                           ntc ? thermistor(v2) : dieSensor(v0)};  // standby, idle, active
  float* const outputs[3] = {standby, idle, active};
  static const char* const kLabels[2][3] = {
      {"FENN - standbyDIE: %f\n", "FENN - idleDIE: %f\n", "FENN - activeDIE: %f\n"},
      {"FENN - standbyNTC: %f\n", "FENN - idleNTC: %f\n", "FENN - activeNTC: %f\n"}};
  for (int i = 0; i < 3; ++i) {
    if (outputs[i] != nullptr) {
      *outputs[i] = values[i];
      if (DbgLevel() >= 250) {
        vrm::CLogger::Print(kLabels[ntc ? 1 : 0][i], static_cast<double>(values[i]));
      }
    }
  }
}

// A null record or a `request` of 0 takes new readings; any other request reports the stored ones.
// The thermal check runs either way.
int CStrobeFenn::ProjectorTemperatureReadGet(sProjectorTemperature* record) {
  if (record == nullptr || record->request == 0) {
    // The die sensors are read less often than the thermistor. The starting count of 254 reads
    // them at once and wraps to 0; after that the count runs 0, 1, 2 and they are read at 0, every
    // third time.
    if (temperatureReads_ == 0 || temperatureReads_ > 247) {
      GetTemperature(false, &die_[1], &die_[2], &die_[0]);
    }
    ++temperatureReads_;
    if (temperatureReads_ == 3 || temperatureReads_ == 255) {
      temperatureReads_ = 0;
    }
    GetTemperature(true, &ntc_[1], &ntc_[2], &ntc_[0]);
    // The reported active temperature is the mean of this reading and the two before it.
    float sum = 0;
    int count = 0;
    for (float t : {ntc_[2], earlierNtc_[0], earlierNtc_[1]}) {
      // Leaves out missing readings, so 30 and 33 with no third value average to 31.5 and are not
      // dragged down by -999.
      if (t >= kAbsoluteZero) {
        sum += t;
        ++count;
      }
    }
    reportedNtc_ = count != 0 ? sum / static_cast<float>(count) : kNoReading;
    // The older slot must be filled first, or both would end up with the newest reading.
    earlierNtc_[1] = earlierNtc_[0];
    earlierNtc_[0] = ntc_[2];
  }
  if (projectorOn_ == 0) {
    OneByteUpdateQueue(kIdle, kIdleValue);
  }
  if (record == nullptr) {
    ThermalCheck(reportedNtc_);
    return 0;
  }
  const float jubo = kNoReading;  // this module has no temperature companion chip
  const float values[7] = {ntc_[0], ntc_[1], reportedNtc_, die_[0], die_[1], die_[2], jubo};
  std::memcpy(record->temperature, values, sizeof values);
  if (DbgLevel() >= 250) {
    vrm::CLogger::Print("{%f, %f, %f}, {%f, %f, %f}, %f\n", static_cast<double>(values[0]),
                        static_cast<double>(values[1]), static_cast<double>(values[2]),
                        static_cast<double>(values[3]), static_cast<double>(values[4]),
                        static_cast<double>(values[5]), static_cast<double>(values[6]));
  }
  // Must run before the status is filled in, because the overheat flag it may just have set is
  // tested below.
  ThermalCheck(reportedNtc_);
  // The overheat flags in the first status byte, the cold and overheat warnings in the second.
  record->status = 0;
  record->status2 = 0;
  // The lower bound keeps a missing reading from being reported as cold.
  if (reportedNtc_ >= kAbsoluteZero && reportedNtc_ <= kCold) {
    record->status2 |= 2;
  }
  if (overheat_ != 0 && reportedNtc_ >= kOverheat) {
    record->status |= 2;
    record->status2 |= 2;
  }
  return 1;
}

// Acts on the averaged active temperature, so one outlier alone has less weight. While hot it
// looks only for cooling down, and otherwise only for overheating: 71 °C switches off, 65 °C keeps
// it off, 59 °C releases it.
void CStrobeFenn::ThermalCheck(const float& activeNtc) {
  const unsigned long long now = IspTimeCodeGet();
  if (overheat_ != 0) {
    // Without the companion chip its temperature has no say in cooling down.
    if (InRange(ntc_[1]) || InRange(activeNtc)) {
      // Clears the flag and fires nothing itself; the next mode request is simply no longer paced
      // on its account. `overheatEvent_` stays set, so `ValidateConfig` still reports the event.
      overheat_ = 0;
      vrm::CLogger::Log("FENN thermal (%llu) - NTC cool down  %f, %f. Projector back ON.\n", now,
                        static_cast<double>(activeNtc), static_cast<double>(kNoReading));
    }
    return;
  }
  if (activeNtc >= kOverheat) {
    // The mode is zeroed and programmed before `overheat_` is set, since with the flag up the zero
    // request would already count towards the pacing. A missing reading of -999 cannot get here.
    ZeroMode();
    LEDTorchControl(1);
    overheat_ = 1;
    overheatEvent_ = 1;
    vrm::CLogger::Log("FENN thermal (%llu) - NTC overheated %f. Projector is OFF!\n", now,
                      static_cast<double>(activeNtc));
  }
}

}  // namespace irisk::testing
