// The interface of a status-LED driver: a brightness that follows the ambient light (or a manual
// setting), corrected by the module's calibration and written to the LED's PWM. The defaults
// answer 1 and do nothing, so that a driver gives only what its chip has.

#pragma once

#include <cstdint>

#include "irisk/bases/CDeviceDriverPeripheral.h"

namespace irisk {

class CLEDDriver : public CDeviceDriverPeripheral {
 public:
  /// A correction factor with 14 fractional bits: this is 1.0.
  static constexpr uint16_t kUnitFactor = 0x4000;

  CLEDDriver(const char* name, vrm::CObject* parent, uint32_t deviceId)
      : CDeviceDriverPeripheral(name, parent, deviceId) {}

  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }

  virtual int Init() { return 1; }
  virtual int SetBrightness(uint16_t) { return 1; }
  /// The module's factor, 0x4000 = 1.0.
  virtual int CorrectionFactorSet(uint16_t) { return 1; }
  /// The duty that a calibration's raw value asks for before the first update.
  virtual int SetPMUDefaultPWMDuty(uint16_t) { return 1; }
  /// The factor of a raw calibration value.
  virtual uint16_t CalculateCilCorrectionFactor(uint16_t) { return kUnitFactor; }
  virtual int SpareLedOpA() { return 1; }
  virtual int SpareLedOpB() { return 1; }
  /// One step towards the present target.
  virtual int updateLED() { return 1; }
  /// 0: follow the ambient light.
  virtual int setManBrightness(uint16_t) { return 1; }
  virtual uint16_t getManBrightness() { return 0; }
  /// `lux` and `correction` 0xFFFF: no override.
  virtual int setDebugOverrides(uint8_t, uint16_t, uint16_t) { return 1; }
  virtual int setAmbientLux(uint16_t) { return 1; }
  virtual int brightnessChange() { return 1; }
};

}  // namespace irisk
