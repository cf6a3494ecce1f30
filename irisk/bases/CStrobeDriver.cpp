// The strobe interface's defaults that do more than store: currents under an override, the
// main-flash limit, the permission to switch on and the watchdog.

#include "irisk/bases/CStrobeDriver.h"

#include <cstring>

#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {

CStrobeDriver::CStrobeDriver(const char* name, vrm::CObject* parent, void*, CSMBusController* bus,
                             uint16_t address)
    : CDeviceDriverPeripheral(name, parent, uint32_t{address}), deviceAddress_(address) {
  controller_ = bus;
  originalController_ = bus;
  std::memset(&railInfo_, 0xFF, sizeof railInfo_);
  strobe_hi_period_frames = 2;
}

CSMBusController* CStrobeDriver::Bus() const {
  // A strobe's controllers are SMBus masters.
  return static_cast<CSMBusController*>(controller_);
}

void CStrobeDriver::PowerRailUpdate(const sPowerRailInfo* rails) {
  if (rails != nullptr) {
    railInfo_ = *rails;
  }
}

void CStrobeDriver::LEDConvertStrobeRegisterToCurrents(uint32_t, uint32_t* a, uint32_t* b) {
  if (a != nullptr) {
    *a = 0;
  }
  if (b != nullptr) {
    *b = 0;
  }
}

void CStrobeDriver::LEDTorchCurrentsGet(uint16_t* a, uint16_t* b) {
  if (a != nullptr) {
    *a = 0;
  }
  if (b != nullptr) {
    *b = 0;
  }
}

void CStrobeDriver::GetWhitePointProjector(uint32_t, float* x, float* y, eFlashLEDType* type,
                                           sPerModuleLEDCalibData* calibration) {
  if (x != nullptr) {
    *x = 0.0f;
  }
  if (y != nullptr) {
    *y = 0.0f;
  }
  if (type != nullptr) {
    *type = {};
  }
  if (calibration != nullptr) {
    *calibration = {};
  }
}

uint32_t CStrobeDriver::LEDMainFlashCurrentLimitSet(uint16_t which, uint16_t value) {
  constexpr uint16_t kSmallestLimit = 16;
  if (which == 0) {
    currentLimit_[kMainFlashMax] = uint32_t{value} * 256;
    currentLimit_[kMainFlashPercent] = 0x10000;
  } else if (value > kSmallestLimit) {
    currentLimit_[kMainFlashPercent] = uint32_t{value} * 256;
  }
  return value & 0xFF;
}

int CStrobeDriver::LEDTotalStrobeOverrideSet(uint32_t preFlash, uint32_t mainFlash) {
  totalOverride_[0] = preFlash;
  totalOverride_[1] = mainFlash;
  return 0;
}

int CStrobeDriver::IsPDECompatible(ProjectorMode* mode, eStrobeType* type, uint16_t* a,
                                   uint16_t* b) {
  if (mode != nullptr) {
    *mode = {};
  }
  if (type != nullptr) {
    *type = {};
  }
  if (a != nullptr) {
    *a = 0;
  }
  if (b != nullptr) {
    *b = 0;
  }
  return 0;
}

void CStrobeDriver::GetLEDPerModuleCalibData(sPerModuleLEDCalibData* calibration) {
  if (calibration != nullptr) {
    *calibration = ledCalibration_;
  }
}

void CStrobeDriver::AllowOn() {
  if (onPermission_ == kDenied) {
    onPermission_ = kAllowed;
  }
}

void CStrobeDriver::DenyOn() {
  if (onPermission_ == kAllowed) {
    onPermission_ = kDenied;
  }
}

void CStrobeDriver::ResetWDTimer() { watchdogKick_ = IspTimeCodeGet(); }

void CStrobeDriver::SetWDTInterval(uint32_t ms) {
  watchdogInterval_ = uint64_t{ms} * (IspTimestampFrequency() / 1000);
  ResetWDTimer();
}

CStrobeDriver::eEmitGate CStrobeDriver::EmitGate() {
  if (onPermission_ < kAllowed) {
    return kEmitDenied;
  }
  if (WDTExpired()) {
    return kEmitWatchdogExpired;
  }
  return EmitHeld() ? kEmitHeld : kEmitOpen;
}

const char* CStrobeDriver::EmitGateName(eEmitGate gate) {
  switch (gate) {
    case kEmitOpen:
      return "open";
    case kEmitDenied:
      return "not allowed";
    case kEmitWatchdogExpired:
      return "watchdog expired";
    case kEmitHeld:
      return "held";
  }
  return "?";
}

uint32_t CStrobeDriver::StopWrite(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen,
                                  uint8_t value) {
  // The synchronous write waits for the transfer's end and makes its own attempts; a bus that
  // stays busy gets a few more, a tick apart.
  constexpr int kAttempts = 3;
  CSMBusController* bus = Bus();
  if (bus == nullptr) {
    return 1;
  }
  uint32_t result = 1;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    result = bus->Write(address, subAddr, subAddrLen, &value, 1, CIOController::kDefaultTimeout);
    if (result == 0) {
      return 0;
    }
    vrm::os::TaskDelay(1);
  }
  return result;
}

void CStrobeDriver::EmitStopFailed(const char* what) {
  onPermission_ = kLockedDown;
  VRM_LOG_ERROR("%s: %s: stop not taken by the chip; locked down, power off\n", Name(), what);
}

bool CStrobeDriver::WDTExpired() {
  return watchdogInterval_ != 0 && watchdogKick_ + watchdogInterval_ < IspTimeCodeGet();
}

void CStrobeDriver::SetExtFlashParams(const sExternalFlashParams* params) {
  if (params != nullptr) {
    extFlash_ = *params;
  }
}

void CStrobeDriver::GetExtFlashParams(sExternalFlashParams* params) {
  vrm::CLogger::Print("CStrobeDriver::GetExtFlashParams: L:%d\n", __LINE__);
  if (params != nullptr) {
    *params = extFlash_;
  }
}

void CStrobeDriver::StrobeCurrentSet(uint16_t first, uint16_t second) {
  current_[0] = first;
  current_[1] = second;
}

void CStrobeDriver::StrobeCurrentGet(uint16_t* first, uint16_t* second) const {
  uint16_t a = current_[0];
  uint16_t b = current_[1];
  if (const uint32_t mainFlash = totalOverride_[1]; mainFlash != 0) {
    // The override's two 8.8 halves are amperes; their sum in milliamperes, in two scales.
    const uint32_t sum = ((mainFlash >> 16) + (mainFlash & 0xFFFF)) * 1000;
    a = static_cast<uint16_t>(sum / 128);
    b = static_cast<uint16_t>(sum / 256);
  }
  if (first != nullptr) {
    *first = a;
  }
  if (second != nullptr) {
    *second = b;
  }
}

}  // namespace irisk
