// "accel" and "gyro" above the three-axis layer: ranges, bandwidths and descriptors, and for the
// accelerometer the host's ping-pong buffers (external clients), motion detection and the watchdog
// on the samples' latency. The chip's own work is left to the combo class that binds the driver.
//
// Runs on the sensors' run loop.
#pragma once

#include <array>
#include <cstdint>

#include "lumo/kalp/callback.h"
#include "lumo/sensors/imu/OrvakImuSensor.h"
#include "lumo/sensors/sensor/AccelController.h"

namespace lumo {

/// The rate calibration of the chip's clock, as the driver last told it: base × scale is the
/// period of its fastest records' 800 in µs.
struct RateCalibration {
  uint32_t base = 5000;
  uint32_t scale = 200;
};

class Accel : public OrvakImuSensor {
 public:
  static constexpr uint8_t kPart = 1;
  static constexpr size_t kExternalClients = 16;

  enum MotionMode : uint32_t { kMotionOff = 0, kMotionThreshold = 1 };

  Accel() : OrvakImuSensor(controller_, kAccelUsage) {}

  KalpStatus getProperty(uint32_t id, Reply& out, KalpClient client) override;
  KalpStatus setProperty(uint32_t id, Bytes value, KalpClient client) override;
  KalpStatus setPropertyByName(const char* name, Bytes value, KalpClient client) override;
  KalpStatus bufferAttached(KalpBufferNode& node) override;
  void bufferDetached(KalpBufferNode& node) override;
  bool describeClientExtra(const SensorClient& entry, uint32_t (&extra)[2]) const override;
  void printComponentCheck(uint32_t type, DumpBuffer& report) override;

  /// A sample from the driver, in counts, stamped with the record's time.
  void sampleInput(const std::array<int32_t, 3>& raw, int32_t temperature, uint64_t recordTime,
                   bool lastInBurst);
  void setRateCalibration(const RateCalibration& calibration) { rateCalibration_ = calibration; }

 protected:
  ~Accel() = default;

 private:
  struct MotionDetection {
    uint32_t mode = kMotionOff;
    uint32_t threshold = 0;
    uint32_t duration = 0;  // µs
    uint64_t start = 0;     // of the motion; 0: none
    uint32_t samples = 0;
    uint32_t raw = 0;
    uint8_t hardware = 0;  // 0: detected here
  };

  KalpStatus configureMotion(Bytes value, const void* writer);
  void reevaluateMotion();
  bool softwareMotionActive() const { return motion_.hardware == 0 && motion_.mode != kMotionOff; }
  void detectMotion(uint64_t t, int32_t temperature, const Vector& values);
  void writeExternal(const Vector& values, int32_t temperature);
  void watchLatency(uint64_t t);

  AccelController controller_;
  std::array<KalpBufferNode*, kExternalClients> external_{};
  uint32_t externalPingPong_ = 0;
  MotionDetection motion_;
  RateCalibration rateCalibration_;
  uint32_t latencyMax_ = 0;
  uint32_t latencyLimit_ = 0;
  uint32_t latencyReported_ = 0;
};

class Gyro : public OrvakImuSensor {
 public:
  static constexpr uint8_t kPart = 2;

  Gyro() : OrvakImuSensor(controller_, kGyroUsage) {}

  KalpStatus setProperty(uint32_t id, Bytes value, KalpClient client) override;

  void sampleInput(const std::array<int32_t, 3>& raw, int32_t temperature, uint64_t recordTime);
  void setRateCalibration(const RateCalibration& calibration) { rateCalibration_ = calibration; }

  /// Sets or clears bits of the hold mask; the hold callback hears when it becomes non-zero or
  /// zero.
  void setHold(uint32_t bits, bool on);
  uint32_t holdMask() const { return holdMask_; }
  void setHoldCallback(Callback<void(bool)> callback) { holdCallback_ = callback; }

 protected:
  ~Gyro() = default;

 private:
  GyroController controller_;
  uint32_t holdMask_ = 0;
  Callback<void(bool)> holdCallback_;
  RateCalibration rateCalibration_;
};

}  // namespace lumo
