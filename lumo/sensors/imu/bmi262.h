// "bmi262": the driver of the six-axis IMU on the SPI sequencer, which "accel" and "gyro" share.
// It probes the part (a BMI262 or a BMI282), programs it, and on each data-ready burst decodes the
// FIFO's 20-byte records, stamps them from the burst's time back, and hands the samples to the two
// services.
//
// The two services' requests become one output rate (the quicker), one FIFO depth (the batch of the
// quicker over its interval, at most 32 records) and one mode: accelerometer alone, or with the
// gyro. A BMI282 can average a service that asks for low power down to its own rate. Runs on the
// services' run loop.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "lumo/kalp/KalpService.h"
#include "lumo/kalp/RunLoop.h"
#include "lumo/kalp/check/dump.h"
#include "lumo/sensors/bus/sequencer_device.h"
#include "lumo/sensors/imu/bmi262_registers.h"
#include "lumo/sensors/sensor/MirskSensor.h"
#include "lumo/sensors/values/values.h"

namespace lumo {

template <typename Sensor>
class OrvakAccelGyroCombo;
class Accel;
class OrvakImuSensor;
class Gyro;

class Bmi262 final : public KalpService {
 public:
  /// The service numbers of the forwarded operations.
  enum Part : uint8_t { kAccel = 1, kGyro = 2 };
  enum CalibrationType : uint32_t { kNoCalibration = 0, kLastCalibrationType = 4 };
  /// The largest FIFO burst, and how many of them the sequencer's ring holds until the run loop
  /// takes them.
  static constexpr uint32_t kBurstBytes = bmi262::kRecordBytes * bmi262::kMaxBurst;
  static constexpr uint32_t kQueuedBursts = 2;

  Bmi262(OrvakAccelGyroCombo<Accel>& accel, OrvakAccelGyroCombo<Gyro>& gyro, SequencerDevice& bus)
      : accel_(accel), gyro_(gyro), bus_(bus) {}

  KalpStatus probe(RunLoop& loop, uint32_t& score) override;
  KalpStatus start(RunLoop& loop) override;
  KalpStatus getProperty(uint32_t id, Reply& out, KalpClient client) override;
  KalpStatus setProperty(uint32_t id, Bytes value, KalpClient client) override;
  friend class OrvakAccelGyroCombo<Accel>;
  friend class OrvakAccelGyroCombo<Gyro>;
  KalpStatus valueHandler(uint32_t value) override;

  // What the two services pass on.
  KalpStatus power(uint8_t part, bool on);
  KalpStatus enable(uint8_t part, bool on);
  KalpStatus startStreaming(uint8_t part, bool on);
  KalpStatus configure(uint8_t part, uint32_t interval, uint32_t batch);
  KalpStatus setRange(uint8_t part, uint32_t range);
  KalpStatus getRange(uint8_t part, uint32_t& range) const;
  KalpStatus setBandwidth(uint8_t part, uint32_t hz);
  KalpStatus getBandwidth(uint8_t part, uint32_t& hz) const;
  KalpStatus listRanges(uint8_t part, Reply& out) const;
  KalpStatus listBandwidths(uint8_t part, Reply& out) const;
  /// Q16.16 units of `counts` at the part's range.
  int32_t countsToUnits(uint8_t part, uint32_t counts) const;
  KalpStatus getPowerMode(Reply& out) const;
  KalpStatus readRegisters(uint16_t address, uint8_t* data, uint32_t length);
  KalpStatus writeRegisters(uint16_t address, const uint8_t* data, uint32_t length);
  std::span<const uint8_t> registerList() const;
  void printComponentCheck(uint32_t type, DumpBuffer& report) const;
  /// Whether the gyro holds itself while it is enabled. Nothing in this image sets it.
  bool holdOption() const { return holdOption_; }

  uint64_t invalidRecords() const { return invalidRecords_; }
  uint64_t mismatchedRecords() const { return mismatchedRecords_; }

 private:
  struct Request {
    uint32_t interval = 0;  // µs
    uint32_t batch = 0;
  };

  OrvakImuSensor& sensorOf(uint8_t part) const;
  uint8_t decimationOf(uint8_t part) const {
    return part == kAccel ? accelDecimation_ : gyroDecimation_;
  }
  KalpStatus write(uint8_t address, uint8_t value);
  KalpStatus configureBus();
  KalpStatus setUpRegisters();
  KalpStatus setMode(uint8_t mask);
  KalpStatus setRate();
  KalpStatus setDecimation(uint32_t output);
  KalpStatus flushFifo();
  KalpStatus programBurst();
  void publishBatch();
  void tellServicesBase();
  KalpStatus setRateCalibration(Bytes record);
  KalpStatus clientTest(Bytes pairs);
  // The driver's own properties; KALP_ST_UNSUPPORTED for the others.
  KalpStatus driverGetProperty(uint32_t id, Reply& out, KalpClient client);
  KalpStatus driverSetProperty(uint32_t id, Bytes value, KalpClient client);
  void registerCounters();
  void drainFifo();
  void decode(const bmi262::FifoRecord& record, uint64_t t, bool lastInBurst);
  uint32_t recordPeriod(uint32_t code) const;
  uint8_t lowPowerBits() const { return mode_ & bmi262::kLowPowerMask; }

  OrvakAccelGyroCombo<Accel>& accel_;
  OrvakAccelGyroCombo<Gyro>& gyro_;
  SequencerDevice& bus_;
  RunLoopEventSource fifoReady_;
  std::span<const RateRow<uint8_t>> accelRanges_;
  uint8_t deviceId_ = 0;
  uint8_t manufacturer_ = 0;
  uint8_t revision_ = 0;
  uint8_t enabledMask_ = 0;
  uint8_t streamingMask_ = 0;
  uint8_t modeBits_ = 0;
  uint32_t interval_ = 0;  // µs; 0 before the first rate
  uint32_t rateCode_ = 0;
  uint8_t accelDecimation_ = 1;
  uint8_t gyroDecimation_ = 1;
  uint8_t burstRecords_ = 4;
  uint8_t pendingBurst_ = 0;
  bool batchPending_ = false;
  Request requests_[2];  // accelerometer, gyro
  // Rate calibration: base × scale is a million µs when the chip's clock is true.
  uint32_t calibrationType_ = kNoCalibration;
  uint32_t combinedBase_ = 5000;
  uint32_t accelOnlyBase_ = 5000;
  uint32_t rateScale_ = 200;
  uint32_t baseInUse_ = 5000;
  uint32_t recordMultiplier_ = 1;
  // Images of the registers the driver writes.
  uint8_t mode_ = 0;  // 0x17
  uint8_t accelBandwidth_ = 3;
  uint8_t accelRange_ = 1;
  uint8_t gyroBandwidth_ = 2;
  uint8_t gyroRange_ = 0;
  uint8_t averaging_ = 0;
  uint8_t gyroRangeExtra_ = 0;
  bool suspended_ = false;
  bool holdOption_ = false;
  bool countersRegistered_ = false;
  int32_t temperature_ = 0x7FFFFFFF;  // Q16.16 °C; none yet
  uint64_t invalidRecords_ = 0;
  uint64_t mismatchedRecords_ = 0;
  std::array<uint8_t, bmi262::kRecordBytes * bmi262::kMaxBurst> burst_{};
};

}  // namespace lumo
