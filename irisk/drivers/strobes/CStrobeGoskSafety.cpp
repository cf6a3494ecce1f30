// The laser module's safety: the arming and fault registers, the configuration check, the fault
// record and the tamper trace.

#include <cmath>
#include <cstring>

#include "irisk/drivers/strobes/CStrobeGosk.h"
#include "irisk/drivers/strobes/gosk_registers.h"
#include "vrm/log/CLogger.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {

using namespace gosk;

namespace {

// ValidateConfig's bits.
constexpr uint32_t kActiveAllowed = 0x400;  // alone: not powered
constexpr uint32_t kBricked = 0x1000;
constexpr uint32_t kFaultsLatched = 0x8000;
constexpr uint32_t kTraceFault = 0x20000;
constexpr uint32_t kOverheated = 0x40000;
constexpr uint32_t kActiveNotAllowed = 0x400000;

constexpr uint8_t kFsmFault = 9;
/// The state-machine states in which the laser counts as active.
constexpr uint8_t kActiveFsm[] = {0, 1, 2, 6, 9, 10};

/// The module types whose safety protections are in place.
constexpr uint8_t kProtectedTypes[] = {0x27, 0x3B, 0x3E, 0x3F};

constexpr uint32_t kLaserStatus = 3;  // the component of GetProjectorStatus that this chip answers

/// The fault bits' texts, by register 0x43 to 0x46 and bit; null where nothing is decoded.
constexpr const char* kFaultTexts[4][8] = {
    {"Brick!", "RDF_LO Hard", "RDF_HI Hard", "VF", "BIST_RDF", "BIST_VF", nullptr, nullptr},
    {"RDF_LO (Tamper trace)", "RDF_HI (Tamper trace)", "OCP", "PLM", "TFP_HI (Over Temp)",
     "TFP_LO (Under Temp)", "BIST_RDF", "BIST_OCP"},
    {"VDDA UVLO (Under-voltage)", "VLDO UVLO (Under-voltage)",
     "VDDLASER UVLO (Under-voltage) - Expected on Gosk fault...", "VDDLASER OVLO (Over-voltage)",
     "Clock", "Soft Start", "Slow Discharge",
     "Current DAC Limit (IDAC_LIM) - Expected on Gosk fault..."},
    {"Input (OXTRA) - Expected on Gosk fault...", "NVM", "RDF Hard Window Low",
     "RDF Hard Window High", "VF", "VF BIST", "Brick", nullptr},
};

template <size_t kSize>
bool OneOf(uint8_t value, const uint8_t (&list)[kSize]) {
  for (uint8_t item : list) {
    if (item == value) {
      return true;
    }
  }
  return false;
}

bool IsBricked(uint32_t state) {
  return state == CStrobeGosk::kSoftBricked || state == CStrobeGosk::kHardBricked;
}

}  // namespace

int CStrobeGosk::GetSafetyState(eGoskState& state) {
  vrm::CScopedLock lock(lock_);
  const bool wasOn = enableShadow_ == kShadowOn;
  // The fault registers read only with the chip enabled: the laser goes off and its intensity to
  // 0 first, whatever the driver believes the chip holds, so that the window lights nothing.
  if (!LaserDisable("safety read")) {
    return 1;
  }
  int result = 1;
  if (WriteReg(kIntensity, 0) == 0) {
    result = SafetyRead(state);
    // The chip holds 0 now; a refused restore leaves the driver knowing that.
    if (intensity_ != 0 && WriteReg(kIntensity, intensity_) != 0) {
      intensity_ = 0;
    }
  }
  // The enable comes back only where the gate lets it; else the laser stays in standby.
  if (wasOn && !LaserEnable()) {
    StopToStandby("safety read");
  }
  return result;
}

int CStrobeGosk::SafetyRead(eGoskState& state) {
  uint8_t arming = 0;
  uint8_t type = 0;
  const bool read = ReadRegs(kArming, &arming, 1) == 0 && ReadRegs(kModuleType, &type, 1) == 0;
  vrm::CLogger::Print("Gosk arming status 0x40=0x%x type 0x3D=0x%x\n", arming, type);
  if (!read) {
    return 1;
  }
  if ((arming & kArmedBit) == 0) {
    state = kUnarmed;
    return 0;
  }
  if (!OneOf(type, kProtectedTypes)) {
    vrm::CLogger::Print("GOSK error: module has been locked without safety protections\n");
    return 1;
  }
  // The window: enabled with the intensity at 0. Not through the gate, as it lights nothing.
  uint8_t faults[3] = {};
  const bool windowOpen = WriteReg(kEnable, 1) == 0;
  enableShadow_ = kShadowUnknown;
  const bool faultsRead = windowOpen && ReadRegs(kFaults, faults, sizeof faults) == 0;
  if (!LaserDisable("safety read") || !faultsRead) {
    return 1;
  }
  std::memcpy(faults_, faults, sizeof faults);
  if (faults[0] == 0 && faults[1] == 0 && faults[2] == 0) {
    state = kArmed;
    return 0;
  }
  uint8_t hard = faults_[3];
  if (ReadRegs(kHardFaults, &hard, 1) == 0) {
    faults_[3] = hard;
  }
  vrm::CLogger::Print("GOSK fault status: 0x43=0x%x, 0x44=0x%x, 0x45=0x%x, 0x46=0x%x\n", faults_[3],
                      faults_[0], faults_[1], faults_[2]);
  const bool hardFault = (faults_[3] & 0x3F) != 0;
  if (((faults_[0] & 0xBF) != 0 || faults_[1] != 0 || (faults_[2] & 3) != 0) && !hardFault) {
    vrm::CLogger::Print("GOSK soft brick state\n");
    state = kSoftBricked;
    return 0;
  }
  if (((faults_[0] & 0x40) != 0 || (faults_[2] & 0x7E) != 0) && hardFault) {
    vrm::CLogger::Print("GOSK hard brick state\n");
    state = kHardBricked;
    return 0;
  }
  vrm::CLogger::Print("GOSK unknown state\n");
  return 1;
}

uint32_t CStrobeGosk::GetProjectorStatus(eProjectorComponent component, bool force) {
  if (static_cast<uint32_t>(component) != kLaserStatus) {
    return 0xFFFFFFFF;
  }
  if (force) {
    return safetyState_;
  }
  eGoskState state = safetyState_;
  if (GetSafetyState(state) != 0) {
    return 0xFFFFFFFF;
  }
  safetyState_ = state;
  return safetyState_;
}

void CStrobeGosk::FaultDecode(const uint8_t* faults) const {
  for (int reg = 0; reg < 4; ++reg) {
    for (int bit = 0; bit < 8; ++bit) {
      if ((faults[reg] >> bit & 1) != 0 && kFaultTexts[reg][bit] != nullptr) {
        vrm::CLogger::Print("GOSK Fault Decode 0x%x bit %d: %s\n", kHardFaults + reg, bit,
                            kFaultTexts[reg][bit]);
      }
    }
  }
}

int CStrobeGosk::ValidateConfig(int) {
  if (powered_ == 0) {
    return static_cast<int>(kActiveAllowed);
  }
  const uint32_t safety = safetyState_;
  vrm::CScopedLock lock(lock_);
  uint8_t fsm = 0;
  if (ReadRegs(kFsm, &fsm, 1) != 0) {
    fsm = 0;
  }
  fsm &= kFsmMask;
  uint8_t regs[4] = {};  // 0x43 to 0x46
  const bool allowed = onPermission_ > kDenied;
  if (const uint32_t status = ReadRegs(kHardFaults, regs, sizeof regs); status != 0) {
    vrm::CLogger::Print("GOSK I2C error! (%x)\n", status);
    if (!IsBricked(safety)) {
      return static_cast<int>(kFaultsLatched);
    }
    regs[0] = faults_[3];
    std::memcpy(regs + 1, faults_, 3);
    vrm::CLogger::Print(
        "GOSK: *Boot* FLT 0x43=0x%x 0x44=0x%x 0x45=0x%x 0x46=0x%x DAC 0x54=0x%x Stat=%d "
        "Safe=%d Allow=%d\n",
        regs[0], regs[1], regs[2], regs[3], intensity_, static_cast<int>(state_),
        static_cast<int>(safety), allowed ? 1 : 0);
  } else {
    vrm::CLogger::Print(
        "GOSK (%x): FLT 0x43=0x%x 0x44=0x%x 0x45=0x%x 0x46=0x%x FSM 0x57=0x%x DAC 0x54=0x%x "
        "Stat=%d Safe=%d Allow=%d\n",
        0, regs[0], regs[1], regs[2], regs[3], fsm, intensity_, static_cast<int>(state_),
        static_cast<int>(safety), allowed ? 1 : 0);
  }
  uint32_t result = IsBricked(safety) ? kBricked : 0;
  if (OneOf(fsm, kActiveFsm)) {
    if (intensity_ != 0) {
      result |= allowed ? kActiveAllowed : kActiveNotAllowed;
    } else {
      vrm::CLogger::Print("GOSK Intensity=0, Skipping Projector Active and NotAllowed check!\n");
    }
  }
  regs[0] &= 0x3F;
  if (fsm == kFsmFault || regs[0] != 0 || regs[1] != 0 || regs[2] != 0 || regs[3] != 0) {
    FaultDecode(regs);
    result |= kFaultsLatched;
  }
  if (overheat_ != 0) {
    result |= kOverheated;
  }
  if (traceFault_ != 0) {
    result |= kTraceFault;
  }
  return static_cast<int>(result);
}

int CStrobeGosk::GetProjectorErrors(ProjectorError* record) {
  if (record == nullptr) {
    return 0;
  }
  std::memset(record, 0, sizeof *record);
  vrm::CScopedLock lock(lock_);
  uint8_t regs[4] = {};
  if (const uint32_t status = ReadRegs(kHardFaults, regs, sizeof regs); status != 0) {
    vrm::CLogger::Print("GOSK I2C error! Getting boot faults... (%x)\n", status);
    regs[0] = faults_[3];
    std::memcpy(regs + 1, faults_, 3);
  }
  record->bytes[0] = regs[0] & 0x3F;
  std::memcpy(record->bytes + 1, regs + 1, 3);
  return 0;
}

float CStrobeGosk::TraceResistance(float volts) const {
  const float reference = ChipRevisionGet() < kNewModuleRevision ? 60400.0f : 25000.0f;  // Ω
  if (volts == 0.0f) {
    return INFINITY;
  }
  return (1.8f - volts) * reference / volts;
}

int CStrobeGosk::ValidateTamperTrace(float* resistance) {
  const float volts = ADCMeasurement(kAdcTrace);
  const float r = TraceResistance(volts);
  vrm::CLogger::Print("Gosk trace resistance: %f\n", static_cast<double>(r));
  if (volts == 0.0f || !std::isfinite(r) || r == 0.0f) {
    vrm::CScopedLock lock(lock_);
    uint8_t faults = 0;
    ReadRegs(kFaults, &faults, 1);
    vrm::CLogger::Print("Gosk FAULT_RDF_LO=%d, FAULT_RDF_HI=%d\n", faults & 1, faults >> 1 & 1);
    traceFault_ = 1;
    // A broken trace stops a laser that is on, not only the next enable.
    if (enableShadow_ != kShadowOff) {
      StopToStandby("tamper trace");
    }
  }
  if (resistance != nullptr) {
    *resistance = r;
  }
  return 0;
}

}  // namespace irisk
