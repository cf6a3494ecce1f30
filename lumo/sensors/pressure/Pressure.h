// "pressure": the clients' side of the barometer. It chooses between the chip's raw readings and
// compensated ones, describes itself to the host, and frames each reading as a sample record:
// pressure in kPa and temperature in °C, both Q16.16, or the raw ADC values.
//
// The chip driver derives from it (BMP284.h). Runs on the sensor's run loop.
#pragma once

#include <cstdint>

#include "lumo/sensors/sensor/MirskSensor.h"

namespace lumo {

class Pressure : public MirskSensor {
 public:
  /// The output mode: raw ADC values, or compensated ones (1 and 2 alike).
  enum PressureOutput : uint32_t {
    kPressureRaw = 0,
    kPressureCompensatedOnly = 1,
    kPressureCompensated = 2
  };

  constexpr Pressure() : MirskSensor(controller_) {}

  KalpStatus getInfo(Reply& out) override;
  bool matches(uint32_t type, uint32_t instance) const override;
  KalpStatus getProperty(uint32_t id, Reply& out, KalpClient client) override;
  KalpStatus setProperty(uint32_t id, Bytes value, KalpClient client) override;

  uint32_t pressureOutput() const { return pressureOutput_; }

 protected:
  ~Pressure() = default;

  /// The output mode has changed; the driver may derive its coefficients again.
  virtual void outputChanged() {}
  /// One reading in the words of the record (Q16.16, or raw), stamped in µs; passes the gate and
  /// goes to the clients that are due.
  void sampleOutput(uint64_t t, int32_t pressure, int32_t temperature);

 private:
  PlainSensorController controller_;
  uint32_t pressureOutput_ = kPressureCompensated;
};

}  // namespace lumo
