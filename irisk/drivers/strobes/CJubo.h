// Jubo, the temperature and status chip of the dot and flood projector module. It is not on an
// ISP bus: it hangs at 0x33 on an I2C bus of the always-on processor, so every register access is
// a request over the motion link, which blocks the caller until the answer comes or the link's
// wait ends.
//
// The projector driver owns it and calls it from its own task; no lock of its own.
#pragma once

#include <cstdint>

#include "irisk/bases/CDeviceDriverPeripheral.h"

namespace irisk {

class CMotionCaptureBase;
class CSMBusController;

class CJubo : public CDeviceDriverPeripheral {
 public:
  /// What a temperature read that failed gives.
  static constexpr int kNoTemperature = -999;

  /// A driver whenever the motion link exists, identified or not; null without the link. `bus` is
  /// not used: the chip is not on it.
  static CJubo* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* parent);

  CJubo(const char* name, vrm::CObject* parent, CMotionCaptureBase* link, bool identified);

  uint64_t SpecialFn(uint64_t command, uint64_t kind, uint64_t a, uint64_t b) override;
  void Info() const override { CDeviceDriver::Info(); }
  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }

  void PowerOn() override {}
  void PowerOff() override {}
  /// The status byte, or 0xFFFFFFFF when it cannot be read.
  virtual uint32_t Status();
  virtual uint32_t Capacitance() { return 0; }
  /// Degrees Celsius, or kNoTemperature. A start-only read returns the conversion that the
  /// previous call started and starts the next one.
  virtual int GetTemperature(bool startOnly);

  bool Identified() const { return identified_ != 0; }

 private:
  bool IdentityCheck();
  int Read(uint8_t reg, uint8_t length, uint8_t* buffer);
  int Write(uint8_t reg, uint8_t value);
  int Converted(uint8_t value) const;
  /// The ISP time code in µs.
  static uint64_t NowUs();

  CMotionCaptureBase* link_;
  uint8_t identified_;
  uint8_t trim_ = 0xFF;
  uint64_t lastStart_ = 0;  // µs
};

}  // namespace irisk
