// "compass": the magnetometer's clients' side. Between the chip driver and the clients it takes off
// a hard-iron offset, applies a per-axis sensitivity matrix (signed bytes, 1 for unity), and can
// turn the sample onto other axes by a Q16.16 rotation. The chip driver derives from it, fills in
// the raw samples and may correct each one once more after this.
//
// Runs on the sensor's run loop, as its base does.
#pragma once

#include <array>
#include <cstdint>

#include "lumo/sensors/sensor/MirskSensor.h"

namespace lumo {

class Compass : public MirskSensor {
 public:
  using Vector = std::array<int32_t, 3>;
  using Matrix = std::array<Vector, 3>;

  enum RemapMode : uint32_t { kRemapTransposed = 1, kRemapDirect = 2 };

  constexpr Compass() : MirskSensor(controller_) {}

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

 private:
  PlainSensorController controller_;
  Matrix sensitivity_{};
  Vector hardIron_{};
  Matrix remap_{{{kQ16One, 0, 0}, {0, kQ16One, 0}, {0, 0, kQ16One}}};
  bool remapEnabled_ = false;
  uint32_t remapMode_ = 0;
  uint32_t usage_ = kCompassUsage.usage;
  uint8_t auxiliary_ = 0;
};

}  // namespace lumo
