// "compass": the magnetometer's clients' side. Between the chip driver and the clients it takes off
// a hard-iron offset and the three-axis layer's calibration offset, applies the calibration matrix
// as a per-axis sensitivity (signed bytes, 1 for unity), and can turn the sample onto other axes
// by a Q16.16 rotation. It has no ranges. The chip driver derives from it, fills in
// the raw samples and may correct each one once more after this.
//
// Runs on the sensor's run loop, as its base does.
#pragma once

#include <array>
#include <cstdint>

#include "lumo/sensors/imu/OrvakImuSensor.h"

namespace lumo {

class Compass : public OrvakImuSensor {
 public:
  enum RemapMode : uint32_t { kRemapTransposed = 1, kRemapDirect = 2 };

  Compass() : OrvakImuSensor(controller_, kCompassUsage) {}

  KalpStatus getInfo(Reply& out) override;
  bool matches(uint32_t type, uint32_t instance) const override;
  KalpStatus getProperty(uint32_t id, Reply& out, KalpClient client) override;
  KalpStatus setProperty(uint32_t id, Bytes value, KalpClient client) override;

  /// The remap's mode word, which also tells the driver's correction chain what to leave out.
  uint32_t remapMode() const { return remapMode_; }

 protected:
  ~Compass() = default;

  /// The sensitivity matrix becomes unity.
  void resetSensitivity();
  /// A sample in Q16.16 (µT, or counts in raw mode), stamped in µs; `temperature` in Q16.16 °C.
  void sampleInput(uint64_t t, int32_t temperature, const Vector& raw);
  /// The chip driver's last correction, in place.
  virtual void postCorrect(Vector&) {}

  KalpStatus setRange(uint32_t) override { return KALP_ST_UNSUPPORTED; }
  KalpStatus getRange(uint32_t&) override { return KALP_ST_UNSUPPORTED; }

 private:
  PlainSensorController controller_;
  Vector hardIron_{};
  Matrix remap_{{{kQ16One, 0, 0}, {0, kQ16One, 0}, {0, 0, kQ16One}}};
  bool remapEnabled_ = false;
  uint32_t remapMode_ = 0;
  uint32_t usage_ = kCompassUsage.usage;
  uint8_t auxiliary_ = 0;
};

}  // namespace lumo
