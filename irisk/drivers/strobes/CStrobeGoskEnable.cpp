// The laser's enable register, the one gate in front of it, the stops, the torch commands and the
// intensity.

#include <cmath>

#include "base/arithmetic.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/strobes/CStrobeGosk.h"
#include "irisk/drivers/strobes/gosk_registers.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {

using namespace gosk;

namespace {

// The torch commands that the callers give.
constexpr uint32_t kTorchOn = 0;
constexpr uint32_t kTorchOnToo = 2;
constexpr uint32_t kTorchStandby = 6;

constexpr uint8_t kMaxIntensity = 255;

}  // namespace

bool CStrobeGosk::EmitHeld() { return powered_ == 0 || overheat_ != 0 || traceFault_ != 0; }

bool CStrobeGosk::LaserEnable() {
  vrm::CScopedLock lock(lock_);
  if (const eEmitGate gate = EmitGate(); gate != kEmitOpen) {
    VRM_ERROR("%s: laser enable refused: %s\n", Name(), EmitGateName(gate));
    return false;
  }
  if (WriteReg(kEnable, 1) != 0) {
    // Whether the chip took it is not known: take it back, so that a refused write cannot leave
    // the laser on behind the driver's back.
    enableShadow_ = kShadowUnknown;
    VRM_ERROR("%s: the laser enable did not reach the chip\n", Name());
    LaserDisable("enable not acknowledged");
    return false;
  }
  enableShadow_ = kShadowOn;
  return true;
}

bool CStrobeGosk::LaserDisable(const char* what) {
  vrm::CScopedLock lock(lock_);
  const uint8_t reg = kEnable;
  if (StopWrite(busAddress_, &reg, 1, 0) == 0) {
    enableShadow_ = kShadowOff;
    return true;
  }
  enableShadow_ = kShadowUnknown;
  EmitStopFailed(what);
  // The module companion's supply switch is what is left between the laser and its power.
  Bus()->Write(kCompanionAddress, kCompanionPower, uint8_t{0}, CIOController::kDefaultTimeout);
  return false;
}

bool CStrobeGosk::StopToStandby(const char* what) {
  vrm::CScopedLock lock(lock_);
  // The stop is written whatever the driver believes; only a laser known to be off and unpowered
  // is spared the bus.
  const bool stopped = powered_ == 0 && enableShadow_ == kShadowOff ? true : LaserDisable(what);
  if (powered_ != 0 && standby_ == 0) {
    standby_ = 1;
    savedState_ = state_;
    state_ = kStandby;
  }
  return stopped;
}

int CStrobeGosk::Standby(bool on) {
  vrm::CScopedLock lock(lock_);
  if (on) {
    const bool stopped = StopToStandby("Standby");
    if (powered_ == 0) {
      return 1;
    }
    return stopped ? 0 : 1;
  }
  if (powered_ == 0) {
    return 1;
  }
  if (standby_ == 0) {
    return 0;
  }
  if (EmitGate() != kEmitOpen) {
    // It stays in standby with the laser off; a later Standby(false) or torch command tries again.
    VRM_ERROR("%s: PROJECTOR ON DENIED.\n", "Standby");
    return 0;
  }
  if (!LaserEnable()) {
    return 1;
  }
  standby_ = 0;
  state_ = savedState_;
  return 0;
}

void CStrobeGosk::LEDTorchControl(uint32_t command) {
  if (powered_ == 0) {
    VRM_ERROR("%s: PROJECTOR IS OFF.\n", "LEDTorchControl");
    if (enableShadow_ != kShadowOff) {
      LaserDisable("LEDTorchControl");
    }
    return;
  }
  vrm::CScopedLock lock(lock_);
  if (overheat_ != 0 || traceFault_ != 0) {
    VRM_ERROR("%s: PROJECTOR Fault.\n", "LEDTorchControl");
  }
  // Any closed gate takes the stop path, whatever the command: a laser that may not emit is put
  // in standby, not merely left as it is.
  const eEmitGate gate = EmitGate();
  if (gate != kEmitOpen || command == kTorchStandby) {
    Standby(true);
    if (onPermission_ > kDenied || command == kTorchStandby) {
      if (gate != kEmitWatchdogExpired) {
        vrm::CLogger::Log("PROJECTOR Standby.\n");
      } else {
        VRM_ERROR("%s: PROJECTOR WDT EXPIRED.\n", "LEDTorchControl");
      }
    } else {
      VRM_ERROR("%s: PROJECTOR ON DENIED.\n", "LEDTorchControl");
    }
    return;
  }
  if ((command == kTorchOn || command == kTorchOnToo) && LaserEnable()) {
    standby_ = 0;
    state_ = kEnabled;
  }
}

void CStrobeGosk::LockDown() {
  CStrobeDriver::LockDown();
  Standby(true);
}

void CStrobeGosk::DenyOn() {
  CStrobeDriver::DenyOn();
  if (onPermission_ < kAllowed) {
    Standby(true);
  }
}

int CStrobeGosk::TofSetLaserIntensity(uint16_t intensity) {
  if (state_ == kOff) {
    return 1;
  }
  requested_ = intensity;
  uint8_t value = 0;
  if (intensityScale_ != 1.0f) {
    const float product = std::floor(intensityScale_ * static_cast<float>(intensity));
    // A negative product gives the largest code, as the chip's users expect of a negative scale;
    // a product that is not a number gives 0.
    value =
        product < 0.0f ? kMaxIntensity : base::ClampedCast<uint8_t>(product, 0, kMaxIntensity, 0);
  } else {
    value = intensity > kMaxIntensity ? kMaxIntensity : static_cast<uint8_t>(intensity);
  }
  if (powered_ == 0) {
    return 1;
  }
  vrm::CScopedLock lock(lock_);
  // A laser that is on while its gate has closed (a watchdog that ran out since, a withdrawn
  // permission) is stopped here and now, before any new intensity reaches it.
  if (enableShadow_ == kShadowOn && EmitGate() != kEmitOpen) {
    StopToStandby("intensity");
  }
  // The value is kept only once the chip has it, so that a refused write goes out again.
  if (value != intensity_ && WriteReg(kIntensity, value) == 0) {
    intensity_ = value;
  }
  return 0;
}

int CStrobeGosk::TofGetLaserIntensity(uint16_t* intensity) {
  if (intensity != nullptr) {
    *intensity = intensity_;
  }
  return 0;
}

int CStrobeGosk::TofSetLaserIntensityScale(float scale) {
  intensityScale_ = scale;
  vrm::CLogger::Print("GOSK IntensityScale = %f\n", static_cast<double>(scale));
  // The request is scaled again, not the value that an earlier scale made of it.
  if (intensity_ != 0) {
    TofSetLaserIntensity(requested_);
  }
  return 0;
}

int CStrobeGosk::TofSetBankLaserIntensity(uint8_t bank) {
  if (bank >= sizeof bank_) {
    return 1;
  }
  TofSetLaserIntensity(bank_[bank]);
  return 0;
}

}  // namespace irisk
