// "bmi262": the driver of the six-axis IMU on the SPI sequencer, which "accel" and "gyro" share.
// It probes the part, programs it, and on each data-ready burst decodes the FIFO's 20-byte records,
// stamps them from the burst's time back, and hands the samples to the two services.
//
// The two services' requests become one output rate (the quicker), one FIFO depth (the batch of the
// quicker over its interval, at most 32 records) and one mode: accelerometer alone, or with the
// gyro. Runs on the services' run loop.
#pragma once

#include <array>
#include <cstdint>

#include "lumo/kalp/KalpService.h"
#include "lumo/kalp/RunLoop.h"
#include "lumo/sensors/bus/sequencer_device.h"
#include "lumo/sensors/imu/ImuSensor.h"
#include "lumo/sensors/imu/bmi262_registers.h"

namespace lumo {

class Bmi262 final : public KalpService {
 public:
  Bmi262(ImuSensor& accel, ImuSensor& gyro, SequencerDevice& bus)
      : accel_(accel), gyro_(gyro), bus_(bus) {}

  KalpStatus probe(RunLoop& loop, uint32_t& score) override;
  KalpStatus start(RunLoop& loop) override;

  // What the two services pass on. `part` is an ImuSensor::Part.
  KalpStatus enable(uint8_t part, bool on);
  KalpStatus startStreaming(uint8_t part, bool on);
  /// Takes both services' intervals and batches anew.
  KalpStatus configure();
  /// Q16.16 units of `counts` at the part's range.
  int32_t countsToUnits(uint8_t part, uint32_t counts) const;

  uint64_t invalidRecords() const { return invalidRecords_; }
  uint64_t mismatchedRecords() const { return mismatchedRecords_; }

 private:
  KalpStatus write(uint8_t address, uint8_t value);
  KalpStatus setUpRegisters();
  KalpStatus setMode(uint8_t mask);
  KalpStatus setRate();
  KalpStatus programBurst();
  void drainFifo();
  void decode(const bmi262::FifoRecord& record, uint64_t t);
  uint32_t recordPeriod(uint32_t code) const;

  ImuSensor& accel_;
  ImuSensor& gyro_;
  SequencerDevice& bus_;
  RunLoopEventSource fifoReady_;
  uint8_t deviceId_ = 0;
  uint8_t revision_ = 0;
  uint8_t enabledMask_ = 0;
  uint8_t streamingMask_ = 0;
  uint8_t modeBits_ = 0;
  uint32_t interval_ = 0;  // µs; 0 before the first rate
  uint32_t rateCode_ = 0;
  uint8_t burstRecords_ = 4;
  uint8_t pendingBurst_ = 0;
  int32_t temperature_ = 0x7FFFFFFF;  // Q16.16 °C; none yet
  uint64_t invalidRecords_ = 0;
  uint64_t mismatchedRecords_ = 0;
  std::array<uint8_t, bmi262::kRecordBytes * bmi262::kMaxBurst> burst_{};
};

}  // namespace lumo
