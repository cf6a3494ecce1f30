// The chip control that the difference-model controllers share: the ringing control of the
// focus drive, the sensor biases, the focus readings of the status frame, standby, and the
// landing at no current and the wake to the lower end of the window.

#include <cstdlib>

#include "irisk/drivers/actuators/CAutoFocusDeltaModel.h"

namespace irisk {

uint16_t CAutoFocusDeltaModel::UpdateARCControl(int16_t lastCode, int16_t newCode, uint16_t value) {
  if (arcActive == 0) {
    return value;
  }
  if (arcRearm != 0) {
    arcRearm = 0;
    return value >= 0x100 ? arcTiming : value;
  }
  const int d = std::abs(newCode - lastCode);
  const uint16_t wanted = d <= 3 ? 1 : (d <= 7 ? 2 : 3);
  if ((value >> 8) == wanted) {
    return value;
  }
  return static_cast<uint16_t>(arcTiming | wanted << 8);
}

int CAutoFocusDeltaModel::FocusARCControlSet(uint32_t value) {
  arcValue = static_cast<uint16_t>(value);
  return 0;
}

int CAutoFocusDeltaModel::ARCModeSet(uint32_t mode) {
  if (ringingControlEnabled == 0 || arcActive == 0) {
    return 0;
  }
  arcMode = mode <= 1 ? 1 : 3;
  arcValue = static_cast<uint16_t>(arcTiming | (mode <= 1 ? 0x100 : 0x300));
  Queue(model.arcRegister, arcValue);
  return static_cast<int>(Send());
}

int CAutoFocusDeltaModel::ARCOnOff(bool on) {
  if (ringingControlEnabled == 0) {
    arcMode = 0;
    arcValue = 0;
    arcActive = 0;
  } else if (on) {
    if (arcActive == 0) {
      arcMode = 1;
      arcValue = static_cast<uint16_t>(arcTiming | 0x100);
    }
    arcActive = 1;
  } else {
    if (arcActive != 0) {
      arcMode = 0;
      arcValue = 0;
    }
    arcActive = 0;
  }
  arcRequested = on ? 1 : 0;
  if (PowerStateGet() != 2) {
    return 0;
  }
  Queue(model.arcRegister, arcValue);
  return static_cast<int>(Send());
}

int CAutoFocusDeltaModel::EnableAFRingingControlSet(uint8_t enable) {
  ringingControlEnabled = enable != 0 ? 1 : 0;
  return ARCOnOff(arcRequested != 0);
}

int CAutoFocusDeltaModel::EnableAFRingingControlGet(uint8_t* out) {
  *out = ringingControlEnabled;
  return 0;
}

void CAutoFocusDeltaModel::SetAPSBias(bool) {
  if (apsBiasOn != 0) {
    return;
  }
  // The flag stays clear after a failed read, so that the next call tries again.
  if (ControlRewrite(0xFFFF, model.apsBiasBits) == 0) {
    apsBiasOn = 1;
  }
}

void CAutoFocusDeltaModel::SetOISBias(bool) {
  if (oisBiasOn != 0) {
    return;
  }
  if (ControlRewrite(0xFFFF, model.oisBiasBits) == 0) {
    oisBiasOn = 1;
  }
}

void CAutoFocusDeltaModel::ApsGetRawSensorMeasurement(int16_t* focus1, int16_t* focus2,
                                                      int* coilTemperatureOut, bool) {
  FramePairDecode(3, focus1, focus2);
  if (coilTemperatureOut != nullptr) {
    *coilTemperatureOut = coilTemperature[0];
  }
}

// Standby, landing and wake.

int CAutoFocusDeltaModel::Standby(bool enter) {
  if (!enter) {
    PowerStateSet(2);
    return 0;
  }
  if (PowerStateGet() != 1) {
    if (focusEnabled != 0) {
      if (currentDac != kZeroCurrentDac) {
        FocusCodeWrite(0, false);
      }
      // The target rests with the coil, as the landing leaves it: a wake that found the target
      // still at the lower end would report the lens awake while it rests at no current.
      currentDac = kZeroCurrentDac;
      targetDac = kZeroCurrentDac;
    }
    PowerStateSet(1);
  }
  return 0;
}

int CAutoFocusDeltaModel::OisStandby() {
  OisSetRawActuatorValue(0, 0);
  meanDriveX = meanDriveY = 0;
  if (focusEnabled == 0) {
    Queue(kControlRegister, 0);
  }
  return static_cast<int>(Send());
}

int CAutoFocusDeltaModel::InfinityToStandby(uint32_t* delay) {
  *delay = kLandingNs;
  if (focusEnabled == 0) {
    FocusCodeWrite(ClampCode(int32_t{fixedDac} - kZeroCurrentDac), false);
    Standby(true);
    return 1;
  }
  if (currentDac == kZeroCurrentDac) {
    Standby(true);
    targetDac = kZeroCurrentDac;
    return 1;
  }
  currentDac = kZeroCurrentDac;
  targetDac = kZeroCurrentDac;
  FocusCodeWrite(0, false);
  return 1;
}

int CAutoFocusDeltaModel::StandbyToInfinity(uint32_t* delay) {
  *delay = kLandingNs;
  if (focusEnabled == 0) {
    FocusCodeWrite(ClampCode(int32_t{fixedDac} - kZeroCurrentDac), false);
    return 1;
  }
  if (targetDac == minHWPos) {
    return 1;
  }
  targetDac = minHWPos;
  currentDac = GravityClamped(targetDac);
  FocusCodeWrite(ClampCode(int32_t{currentDac} - kZeroCurrentDac), false);
  return 0;
}

void CAutoFocusDeltaModel::SoftwareSlewRateControlConfigGet(
    CAutoFocusSoftwareSlewRateConfigGet* out, bool up) {
  *out = {.limit = static_cast<uint16_t>(up ? 255 : 0),
          .stepSize = 1,
          .stepDelay = 16667,
          .slrLimit = static_cast<uint16_t>(up ? 0 : 255),
          .slrStepSize = 1,
          .slrStepDelay = 1000,
          .stepControl = 1,
          .rate = 1,
          .maxStep = 255,
          .buffer = 0};
}

}  // namespace irisk
