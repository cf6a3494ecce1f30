// The projector driver's fault latches and error record, its state and pulse count, the check of
// the chip's context against what was programmed, and the module's temperatures with the thermal
// supervision that switches it off when hot.

#include <cmath>
#include <cstring>

#include "irisk/abi/projector_module.h"
#include "irisk/bases/CSMBusController.h"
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
using vrm::kDebugLevelError;

namespace {

constexpr uint8_t kIgnoredInGroup0 = 0x40;  // the chip's own power-on reset
constexpr uint8_t kGroup1Status0C = 1u << 2;
constexpr uint8_t kGroup1Kelva = 1u << 6;
constexpr uint8_t kGroup1Jubo = 1u << 7;
constexpr uint8_t kGroup3Status0A = 1u << 4;
constexpr float kAbsoluteZero = -273.0f;
constexpr float kOverheat = 70.0f;
constexpr float kCooledDown = 60.0f;
constexpr float kCold = -10.0f;
constexpr int kDebugLevelTemperatures = 250;

/// A reading that says the part has cooled: a real temperature below the cool-down threshold.
bool CooledDown(float t) { return t > kAbsoluteZero && t < kCooledDown; }

uint16_t LittleEndian(const uint8_t (&word)[2]) {
  return static_cast<uint16_t>(word[0] | word[1] << 8);
}

}  // namespace

// ---- Faults

uint32_t CStrobeFenn::InterruptCheck(CStrobeDriver* device) {
  if (device == nullptr) {
    return 0;
  }
  kelvaStatus_ = 0;
  juboStatus_ = 0;
  std::memset(faultCopy_, 0, sizeof faultCopy_);
  uint32_t result = 0;
  bool latched = false;
  for (int group = 0; group < kFaultGroups; ++group) {
    const auto reg = static_cast<uint8_t>(kFaultLatch + 2 * group);
    uint8_t value = 0;
    // A latch clears only when it is read, so a group that could not be read is seen next time.
    if (ReadRegisters(reg, &value, 1) != 0) {
      continue;
    }
    const auto bits = static_cast<uint8_t>(value & ~(group == 0 ? kIgnoredInGroup0 : 0));
    if (bits == 0) {
      continue;
    }
    VRM_REPORT("Fenn ", " @ %x = 0x%x, timeStamp %llu\n", reg, bits,
               static_cast<unsigned long long>(IspTimeCodeGet()));
    // The chip shuts itself down on a latched fault.
    projectorOn_ = 0;
    faultCopy_[group] = bits;
    if (!latched) {
      result = uint32_t{reg} << 8 | bits;
    }
    latched = true;
    uint8_t word[2] = {};
    if (group == 1) {
      if ((bits & kGroup1Kelva) != 0 && kelva_ != nullptr) {
        kelvaStatus_ = kelva_->Status();
        kelvaCapacitance_ = kelva_->Capacitance(kMeasureStartAndWait);
        VRM_REPORT("KV ",
                   "Cap:"
                   " %d\n",
                   static_cast<int>(kelvaCapacitance_));
      }
      if ((bits & kGroup1Jubo) != 0 && jubo_ != nullptr) {
        juboStatus_ = jubo_->Status();
      }
      if ((bits & kGroup1Status0C) != 0 && ReadRegisters(kStatusWord0C, word, 2) == 0) {
        statusWord0C_ = LittleEndian(word);
      }
    }
    if (group == 3 && (bits & kGroup3Status0A) != 0 && ReadRegisters(kStatusWord0A, word, 2) == 0) {
      statusWord0A_ = LittleEndian(word);
    }
  }
  if (latched) {
    std::memcpy(latched_, faultCopy_, sizeof latched_);
  }
  ReadRegisters(kCcState, &ccState_, 1);
  ReadRegisters(kCcStatus, &ccStatus_, 1);
  ReadRegisters(kDeviceState, &deviceState_, 1);
  if (latched) {
    VRM_REPORT("CC ", "state %02x status %02x HSM %02x\n", ccState_, ccStatus_, deviceState_);
  } else if ((flags_ & kFlagQuietChecks) != 0) {
    vrm::CLogger::Print("No interrupt triggerred.\n");
  }
  return result;
}

int CStrobeFenn::GetProjectorErrors(ProjectorError* record) {
  if (record == nullptr) {
    return 0;
  }
  *record = {};
  std::memcpy(record->bytes + ProjectorError::kLatches, latched_, sizeof latched_);
  record->bytes[ProjectorError::kCcState] = ccState_;
  record->bytes[ProjectorError::kCcStatus] = ccStatus_;
  record->bytes[ProjectorError::kDeviceState] = deviceState_;
  const auto kelvaStatus = static_cast<uint16_t>(kelvaStatus_);
  std::memcpy(record->bytes + ProjectorError::kCompanionStatus, &kelvaStatus, sizeof kelvaStatus);
  std::memcpy(record->bytes + ProjectorError::kCapacitance, &kelvaCapacitance_,
              sizeof kelvaCapacitance_);
  record->bytes[ProjectorError::kTemperatureChipStatus] = static_cast<uint8_t>(juboStatus_);
  std::memcpy(record->bytes + ProjectorError::kStatusWordA, &statusWord0A_, sizeof statusWord0A_);
  std::memcpy(record->bytes + ProjectorError::kStatusWordC, &statusWord0C_, sizeof statusWord0C_);
  return 0;
}

uint32_t CStrobeFenn::ErrorLatchCountGet() const {
  uint32_t groups = 0;
  for (uint8_t bits : latched_) {
    groups += bits != 0 ? 1 : 0;
  }
  return groups;
}

void CStrobeFenn::ResetLatch1Reg() {
  uint8_t value = 0;
  ReadRegisters(kFaultLatch + 2, &value, 1);  // reading clears it
}

int CStrobeFenn::ProjectorState(bool verbose, uint8_t* out) {
  uint8_t state = 0;
  ReadRegisters(kDeviceState, &state, 1);
  if (verbose) {
    uint8_t masks[kFaultGroups] = {};
    ReadRegisters(kFaultMask, masks, sizeof masks);
    uint8_t counter = 0, powerDown = 0, enable = 0;
    ReadRegisters(kPulseCounter, &counter, 1);
    ReadRegisters(kPowerDown, &powerDown, 1);
    ReadRegisters(kEnable, &enable, 1);
    vrm::CLogger::Log(
        "PROJECTOR State: {st %02x rp %02x pd %02x sd %02x}, lat {%02x %02x %02x %02x %02x}, "
        "msk {%02x %02x %02x %02x %02x} %02x\n",
        deviceState_, counter, powerDown, enable, latched_[0], latched_[1], latched_[2],
        latched_[3], latched_[4], masks[0], masks[1], masks[2], masks[3], masks[4], state);
    if (out != nullptr) {
      *out = state;
    }
    return 0xFFFE;
  }
  int mapped = 0;
  if (Bus() == nullptr || Bus()->IsDummy() || useDummyBus_ != 0 || onPermission_ < kAllowed) {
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
    previousPulseCounter_ = pulseCounter_;
    ReadRegisters(kPulseCounter, &pulseCounter_, 1);
  }
  return pulseCounter_ >> 2;
}

uint32_t CStrobeFenn::GetProjectorStatus(eProjectorComponent component, bool) {
  if (component == 0) {
    return 0;
  }
  if (kelva_ == nullptr) {
    return 0xFFFFFFFF;
  }
  kelvaStatus_ = kelva_->Status();
  return kelvaStatus_;
}

// ---- Validation

int CStrobeFenn::ValidateConfig(int expectCount) {
  // Each register with the bit that fails when it cannot be read: a value that never arrived
  // must not pass for the one expected.
  struct sRead {
    uint8_t reg;
    int failBit;
    uint8_t value;
    bool ok;
  };
  sRead reads[] = {
      {kCurrentCode0, 0x20, 0, false},  {kCurrentCode1, 0x40, 0, false},
      {kCurrentCode2, 0x80, 0, false},  {kCurrentCode3, 0x100, 0, false},
      {kCurrentCode4, 0x200, 0, false}, {kChannelSelectAB, 0x4, 0, false},
      {kChannelSelectC, 0x8, 0, false}, {kSel34, 0x10, 0, false},
      {kDeviceState, 0x400, 0, false},
  };
  for (sRead& read : reads) {
    read.ok = ReadRegisters(read.reg, &read.value, 1) == 0;
  }
  enum { kCode0, kCode1, kCode2, kCode3, kCode4, kSelectAB, kSelectC, kSelect34, kState };
  // The strobe counter now, against the one at the last check.
  previousPulseCounter_ = pulseCounter_;
  const bool counted = ReadRegisters(kPulseCounter, &pulseCounter_, 1) == 0;
  if (kelva_ != nullptr) {
    kelvaStatus_ = kelva_->Status();
  }
  int bits = 0;
  if (juboStatus_ != 0) {
    vrm::CLogger::Print("CStrobeFenn ValidateConfigB0 - Failed JB Status! (0x%02x)\n", juboStatus_);
    bits |= 0x2000;
  }
  if (ErrorLatchCountGet() != 0) {
    vrm::CLogger::Print(
        "CStrobeFenn ValidateConfigB0 - Failed Fault State! (0x%02x 0x%02x 0x%02x 0x%02x 0x%02x)\n",
        latched_[0], latched_[1], latched_[2], latched_[3], latched_[4]);
    bits |= 0x8000;
  }
  if (ccState_ != 0 || ccStatus_ != 0) {
    vrm::CLogger::Print("CStrobeFenn ValidateConfigB0 - Failed CC State! (0x%02x 0x%02x)\n",
                        ccState_, ccStatus_);
    bits |= 0x4000;
  }
  if (protection_ != 0) {
    vrm::CLogger::Print("CStrobeFenn ValidateConfigB0 - Projector is in SW protected mode! (%d)\n",
                        1);
    bits |= 0x20000;
  }
  if (overheatEvent_ != 0) {
    vrm::CLogger::Print("CStrobeFenn ValidateConfigB0 - Projector had an overheat event!\n");
    bits |= 0x40000;
  }
  if (expectCount < 1) {
    vrm::CLogger::Print("CStrobeFenn ValidateConfigB0 - Skipping strobe count validation! (%d)\n",
                        expectCount);
  } else if (!counted || pulseCounter_ >> 2 == previousPulseCounter_ >> 2) {
    vrm::CLogger::Print(
        "CStrobeFenn ValidateConfigB0 - Failed strobe count validation! (%d %d %d)\n", expectCount,
        pulseCounter_ >> 2, previousPulseCounter_ >> 2);
    return bits | 0x10000;
  }
  if (bits != 0) {
    return bits;
  }
  const uint8_t expectedCodes[3] = {GetCurrentCode(mode_.iout0, 0), GetCurrentCode(mode_.iout1, 1),
                                    GetCurrentCode(mode_.iout2, 2)};
  // The context's registers, in this order; the first that differs is the answer.
  const struct {
    const char* text;
    int read;
    uint32_t expected;
    uint32_t actual;
  } checks[] = {
      {"CStrobeFenn ValidateConfigB0 - Failed Device state validation (Not Active)! (Expected:%x "
       "Actual:%x)\n",
       kState, 0x30, reads[kState].value & 0xF0u},
      {"CStrobeFenn ValidateConfigB0 - Failed Context A Channel Select A/B validation! "
       "(Expected:%x Actual:%x)\n",
       kSelectAB, channelSelectValue_, reads[kSelectAB].value},
      {"CStrobeFenn ValidateConfigB0 - Failed Context A Channel Select C validation! (Expected:%x "
       "Actual:%x)\n",
       kSelectC, projector::fenn::kContextAInUse, reads[kSelectC].value},
      {"CStrobeFenn ValidateConfigB0 - Failed Context A Channel Select A/B 34 validation! "
       "(Expected:%x Actual:%x)\n",
       kSelect34, sel34_, reads[kSelect34].value},
      {"CStrobeFenn ValidateConfigB0 - Failed Context A IOUT0 validation! (Expected:%x "
       "Actual:%x)\n",
       kCode0, expectedCodes[0], reads[kCode0].value},
      {"CStrobeFenn ValidateConfigB0 - Failed Context A IOUT1 validation! (Expected:%x "
       "Actual:%x)\n",
       kCode1, expectedCodes[1], reads[kCode1].value},
      {"CStrobeFenn ValidateConfigB0 - Failed Context A IOUT2 validation! (Expected:%x "
       "Actual:%x)\n",
       kCode2, expectedCodes[2], reads[kCode2].value},
  };
  for (const auto& check : checks) {
    if (!reads[check.read].ok || check.expected != check.actual) {
      vrm::CLogger::Print(check.text, check.expected, check.actual);
      return reads[check.read].failBit;
    }
  }
  if (sel34_ != 0) {
    const uint32_t expected[2] = {(mode_.iout3 + 2627) / 5254, (mode_.iout4 + 2627) / 5254};
    const char* const texts[2] = {
        "CStrobeFenn ValidateConfigB0 - Failed Context A IOUT3 validation! (Expected:%x Actual:%x "
        "Sel34:%d)\n",
        "CStrobeFenn ValidateConfigB0 - Failed Context A IOUT4 validation! (Expected:%x Actual:%x "
        "Sel34:%d)\n",
    };
    for (int i = 0; i < 2; ++i) {
      const sRead& read = reads[kCode3 + i];
      if (!read.ok || expected[i] != read.value) {
        vrm::CLogger::Print(texts[i], expected[i], read.value, sel34_);
        return read.failBit;
      }
    }
  }
  return 0;
}

// ---- Temperatures

uint32_t CStrobeFenn::GetADCValue(bool ntc, uint8_t* buffer, uint8_t length) {
  const uint8_t reg = ntc ? kNtcAdc : kDieAdc;
  if (ReadRegisters(reg, buffer, length) == 0) {
    return 0;
  }
  std::memset(buffer, 0, length);
  if (DbgLevel() >= kDebugLevelError) {
    vrm::CLogger::Print("Read temperature failed 0x%02x\n", reg);
  }
  return 1;
}

float CStrobeFenn::ThermistorCelsius(uint32_t code) {
  if (code == 0) {
    return kNoReading;
  }
  if (kelva_ != nullptr) {
    // The module's own calibration, when it has a usable one.
    const float t = kelva_->TemperatureCal(static_cast<int>(code * 3825 >> 8));
    if (std::isfinite(t) && t >= kAbsoluteZero) {
      return t;
    }
  }
  // The thermistor's resistance against its 25 °C value, from its divider, and the B equation.
  const float r = (static_cast<float>(code) * 3825.0f / 256.0f) /
                  ((1.8f - 1.8f * static_cast<float>(code) / 1024.0f) * 10000.0f);
  return 1.0f / (std::log(r) / 3400.0f + 1.0f / 298.0f) - 273.0f;
}

bool CStrobeFenn::GetTemperature(bool ntc, float* idle, float* active, float* standby) {
  uint8_t b[4] = {};
  const bool read = GetADCValue(ntc, b, sizeof b) == 0;
  // Three 10-bit codes packed into four bytes.
  const uint32_t v0 = b[0] | (b[1] & 3u) << 8;
  const uint32_t v1 = b[1] >> 2 | (b[2] & 0xFu) << 6;
  const uint32_t v2 = b[2] >> 4 | (b[3] & 0x3Fu) << 4;
  const auto die = [](uint32_t code) {
    return code == 0 ? kNoReading : (static_cast<float>(code) - 709.0f) / -2.4213f + 27.0f;
  };
  // Standby, idle, active: the thermistor's codes in that order, the die's rotated by one.
  const uint32_t codes[3] = {ntc ? v0 : v1, ntc ? v1 : v2, ntc ? v2 : v0};
  float* const outputs[3] = {standby, idle, active};
  static const char* const kValueLines[2][3] = {
      {"FENN - standbyDIE: %f\n", "FENN - idleDIE: %f\n", "FENN - activeDIE: %f\n"},
      {"FENN - standbyNTC: %f\n", "FENN - idleNTC: %f\n", "FENN - activeNTC: %f\n"}};
  static const char* const kLabels[2][3] = {
      {"FENN - DIE Temp(STB):", "FENN - DIE Temp(IDL):", "FENN - DIE Temp(ACT):"},
      {"FENN - NTC Temp(STB):", "FENN - NTC Temp(IDL):", "FENN - NTC Temp(ACT):"}};
  if (idle == nullptr) {
    vrm::CLogger::Print("FENN - %s: %02x %02x %02x %02x\n", "GetTemperature", b[0], b[1], b[2],
                        b[3]);
  }
  for (int i = 0; i < 3; ++i) {
    const float value = ntc ? ThermistorCelsius(codes[i]) : die(codes[i]);
    if (outputs[i] != nullptr) {
      *outputs[i] = value;
      if (DbgLevel() >= kDebugLevelTemperatures) {
        vrm::CLogger::Print(kValueLines[ntc ? 1 : 0][i], static_cast<double>(value));
      }
    } else if (codes[i] == 0) {
      vrm::CLogger::Print("%s N/A.\n", kLabels[ntc ? 1 : 0][i]);
    } else {
      vrm::CLogger::Print("%s %f C.\n", kLabels[ntc ? 1 : 0][i], static_cast<double>(value));
    }
  }
  return read;
}

int CStrobeFenn::ProjectorTemperatureReadGet(sProjectorTemperature* record) {
  const bool read = record == nullptr || record->request == 0;
  if (read) {
    if (temperatureReads_ == 0 || temperatureReads_ > 247) {
      GetTemperature(false, &die_[1], &die_[2], &die_[0]);
    }
    ++temperatureReads_;
    if (temperatureReads_ == 3 || temperatureReads_ == 255) {
      temperatureReads_ = 0;
    }
    ntcRead_ = GetTemperature(true, &ntc_[1], &ntc_[2], &ntc_[0]);
    if (record != nullptr && (record->metaWord >> 24) != 0 && jubo_ != nullptr) {
      const int t = jubo_->GetTemperature(true);
      juboTemperature_ = t == CJubo::kNoTemperature ? kNoReading : static_cast<float>(t);
    }
    // The reported active temperature is the mean of this reading and the two before it.
    float sum = 0;
    int count = 0;
    for (float t : {ntc_[2], earlierNtc_[0], earlierNtc_[1]}) {
      if (t >= kAbsoluteZero) {
        sum += t;
        ++count;
      }
    }
    reportedNtc_ = count != 0 ? sum / static_cast<float>(count) : kNoReading;
    earlierNtc_[1] = earlierNtc_[0];
    earlierNtc_[0] = ntc_[2];
  }
  if (projectorOn_ == 0) {
    OneByteUpdateQueue(kIdle, kIdleValue);
  }
  if (record != nullptr) {
    const float values[7] = {ntc_[0], ntc_[1], reportedNtc_,    die_[0],
                             die_[1], die_[2], juboTemperature_};
    std::memcpy(record->temperature, values, sizeof values);
    if (DbgLevel() >= kDebugLevelTemperatures) {
      vrm::CLogger::Print("{%f, %f, %f}, {%f, %f, %f}, %f\n", static_cast<double>(values[0]),
                          static_cast<double>(values[1]), static_cast<double>(values[2]),
                          static_cast<double>(values[3]), static_cast<double>(values[4]),
                          static_cast<double>(values[5]), static_cast<double>(values[6]));
    }
  }
  ThermalCheck(reportedNtc_);
  if (record == nullptr) {
    return 0;
  }
  // The overheat flags (2 thermistor, 4 temperature chip) in the low half of the record's word and
  // the warning byte, the cold warning with them.
  uint16_t overheatFlags = 0;
  uint8_t warnings = 0;
  if (reportedNtc_ >= kAbsoluteZero && reportedNtc_ <= kCold) {
    warnings |= 2;
  }
  if (overheat_ != 0) {
    if (reportedNtc_ >= kOverheat || NtcUnread()) {
      overheatFlags |= 2;
      warnings |= 2;
    }
    if (juboTemperature_ >= kOverheat) {
      overheatFlags |= 4;
      warnings |= 4;
    }
  }
  record->status = static_cast<uint8_t>(overheatFlags);
  record->status2 = warnings;
  record->metaWord = (record->metaWord & 0xFF000000u) | uint32_t{warnings} << 16 | overheatFlags;
  return 1;
}

bool CStrobeFenn::NtcUnread() const {
  // A thermistor that the bus cannot read, with no reading of the last three to stand for it, is
  // no sign of a cool module: it counts as hot. Only a real reading below the cool-down point
  // ends that.
  return !ntcRead_ && !(reportedNtc_ > kAbsoluteZero);
}

void CStrobeFenn::ThermalCheck(float activeNtc) {
  const bool unread = NtcUnread();
  const unsigned long long now = IspTimeCodeGet();
  if (overheat_ != 0) {
    // Without the temperature chip its reading has no say in cooling down; a chip that is there
    // but gave no reading keeps the projector off.
    const bool juboCool = jubo_ == nullptr || CooledDown(juboTemperature_);
    // A cool idle reading ends the overheat only once the readings that trip it are below the
    // trip point too; else it would end at one reading and start again at the next, with a full
    // pulse between them.
    const bool tripping = activeNtc >= kOverheat || juboTemperature_ >= kOverheat;
    if (!tripping && (CooledDown(ntc_[1]) || CooledDown(activeNtc)) && juboCool) {
      overheat_ = 0;
      vrm::CLogger::Log("FENN thermal (%llu) - NTC cool down  %f, %f. Projector back ON.\n", now,
                        static_cast<double>(activeNtc), static_cast<double>(juboTemperature_));
    }
    return;
  }
  const bool ntcHot = activeNtc >= kOverheat;
  if (ntcHot || unread || juboTemperature_ >= kOverheat) {
    ZeroMode();
    LEDTorchControl(1);
    if (fireCounter_ == 0) {
      // Only a protection mode that has ended leaves the count at 0, where the next request would
      // pass at full power: the pacing goes on from 1, as a protection mode's starts.
      fireCounter_ = 1;
    }
    overheat_ = 1;
    overheatEvent_ = 1;
    if (ntcHot) {
      vrm::CLogger::Log("FENN thermal (%llu) - NTC overheated %f. Projector is OFF!\n", now,
                        static_cast<double>(activeNtc));
    } else if (unread) {
      VRM_ERROR("FENN thermal (%llu) - no NTC reading. Projector is OFF!\n", now);
    } else {
      vrm::CLogger::Log("FENN thermal (%llu) - JB  overheated %f. Projector is OFF!\n", now,
                        static_cast<double>(juboTemperature_));
    }
  }
}

void CStrobeFenn::ContinuityCheck(bool readBack) {
  const char* const kName = "ContinuityCheck";
  // The test fires the first channel at code 0, but it is an enable all the same.
  if (const eEmitGate gate = EmitGate(); gate != kEmitOpen) {
    VRM_ERROR("FENN - %s: %s, not run\n", kName, EmitGateName(gate));
    return;
  }
  OneByteUpdateQueue(kEnable, 0);
  OneByteUpdateQueue(kRestore46, restore46_);
  OneByteUpdateQueue(kIdleVoltageA, idleVoltageCode_);
  OneByteUpdateQueue(kIdleVoltageB, idleVoltageCode_);
  OneByteUpdateQueue(kContextEnable, 1);
  OneByteUpdateQueue(kChannelSelectAB, 1);
  OneByteUpdateQueue(kCurrentCode0, 0);
  vrm::os::TaskDelay(1);
  OneByteUpdateQueue(kEnable, kFire);
  vrm::os::TaskDelay(50);
  if (readBack) {
    uint8_t latch = 0, state = 0;
    ReadRegisters(kFaultLatch, &latch, 1);
    ReadRegisters(kCcDetail, &state, 1);
    vrm::CLogger::Print("FENN - %s: Int %02x, State %02x\n", kName, latch, state);
  } else {
    vrm::CLogger::Print("FENN - %s\n", kName);
  }
  OneByteUpdateQueue(kEnable, 0);
  OneByteUpdateQueue(kChannelSelectAB, 0);
  vrm::os::TaskDelay(1);
}

}  // namespace irisk
