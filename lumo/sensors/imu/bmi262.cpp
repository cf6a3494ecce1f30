#include "lumo/sensors/imu/bmi262.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "lumo/kalp/kalp.h"
#include "ulmex/kernel/scheduler.h"

namespace lumo {

using namespace bmi262;

namespace {

constexpr uint32_t kProbeScore = 110;
constexpr int64_t kPowerOnWaitUs = 10'000;

/// The output intervals, which both services offer; code 0 is the chip's own 800 Hz.
constexpr IntervalCode kIntervals[] = {
    {20000, 4}, {10000, 3}, {5000, 2}, {2500, 1}, {1250, 0},
};

// At 8 g the accelerometer's count is 1/4096 g: 16 in Q16.16, as 16000 / 1000. At 2000 °/s the
// gyro's is 1/16.384 °/s: 3997 in Q16.16.
constexpr int32_t kAccelGain = 16000;
constexpr int32_t kGyroGain = 3997;
constexpr uint32_t kAccelSettlingUs = 10000;
constexpr uint32_t kGyroSettlingUs = 40000;
constexpr uint8_t kAccelRange8g = 1;
constexpr uint8_t kGyroRange2000 = 0;
// The ranges the part runs at, in g and degrees per second.
constexpr uint32_t kAccelRangeG = 8;
constexpr uint32_t kGyroRangeDps = 2000;

// The record period at code 0, in µs: the rate calibration's base times its scale, over 800.
constexpr uint32_t kCalibrationBase = 5000;
constexpr uint32_t kCalibrationScale = 200;

uint32_t Smaller(uint32_t a, uint32_t b) {
  if (a == 0) {
    return b;
  }
  return b == 0 ? a : std::min(a, b);
}

}  // namespace

KalpStatus Bmi262::write(uint8_t address, uint8_t value) {
  if (const KalpStatus status = bus_.writeRegisters(address, &value, 1); status != KALP_ST_OK) {
    return Kalp_assert_log("BMI262", __LINE__, status);
  }
  return KALP_ST_OK;
}

KalpStatus Bmi262::probe(RunLoop&, uint32_t& score) {
  KALP_TRY(bus_.configure());
  ULX_scheduler_pause(kPowerOnWaitUs);
  uint8_t id = 0;
  uint8_t manufacturer = 0;
  KALP_TRY(bus_.readRegisters(kDeviceId, &id, 1));
  KALP_TRY(bus_.readRegisters(kManufacturer, &manufacturer, 1));
  KALP_TRY(bus_.readRegisters(kRevision, &revision_, 1));
  if (manufacturer != kManufacturerValue || (id & kDeviceIdMask) != kIdBmi262) {
    KALP_LOG("%s::probe -- Probe error=%x, ID=0x%x", name(), KALP_ST_ABSENT, id);
    return KALP_ST_ABSENT;
  }
  deviceId_ = id;
  KALP_LOG("%s::probe -- Found device with ID: 0x%x, Manufacture ID: 0x%x, Revision ID: 0x%x",
           id == kIdBmi262 ? "BMI262" : "BMI282", id, manufacturer, revision_);
  accel_.bind(*this);
  gyro_.bind(*this);
  score = kProbeScore;
  return KALP_ST_OK;
}

KalpStatus Bmi262::setUpRegisters() {
  KALP_TRY(write(kSetup, 0x10));
  KALP_TRY(write(kAccelBandwidth, 3));
  KALP_TRY(write(kAccelRange, kAccelRange8g));
  KALP_TRY(write(kGyroBandwidth, 2));
  KALP_TRY(write(kGyroRange, kGyroRange2000));
  KALP_TRY(write(kInterruptSetup, 7));
  return write(kFifoControl, burstRecords_ | kFifoRearm);
}

KalpStatus Bmi262::start(RunLoop& loop) {
  KALP_TRY(setUpRegisters());
  RunLoop_attach(loop, fifoReady_,
                 {[](void* self) { static_cast<Bmi262*>(self)->drainFifo(); }, this});
  const char* part = deviceId_ == kIdBmi262 ? "BMI262" : "BMI282";
  for (ImuSensor* sensor : {&accel_, &gyro_}) {
    sensor->setIntervalTable(kIntervals);
    sensor->setIdentity(deviceId_, "Bosch", part, "0");
  }
  accel_.setCalibration(kAccelGain, kAccelSettlingUs, kAccelRangeG);
  gyro_.setCalibration(kGyroGain, kGyroSettlingUs, kGyroRangeDps);
  return KALP_ST_OK;
}

KalpStatus Bmi262::enable(uint8_t part, bool on) {
  const uint8_t mask = on ? enabledMask_ | part : enabledMask_ & ~part;
  KALP_TRY(setMode(mask));
  return mask != 0 ? setRate() : KALP_ST_OK;
}

KalpStatus Bmi262::startStreaming(uint8_t part, bool on) {
  const uint8_t before = streamingMask_;
  streamingMask_ = on ? streamingMask_ | part : streamingMask_ & ~part;
  if ((before == 0) != (streamingMask_ == 0)) {
    return write(kInterrupts, streamingMask_ != 0 ? kInterruptsOn : 0);
  }
  return KALP_ST_OK;
}

KalpStatus Bmi262::configure() { return setRate(); }

// The accelerometer's full scale is twice its range in g; the gyro's gain is per range.
int32_t Bmi262::countsToUnits(uint8_t part, uint32_t counts) const {
  if (part == ImuSensor::kAccel) {
    return static_cast<int32_t>(2 * int64_t{kAccelRangeG} * counts / 65536);
  }
  return static_cast<int32_t>(int64_t{kGyroGain} * counts / 65536);
}

KalpStatus Bmi262::programBurst() {
  return bus_.startBursts(kFifoData, burstRecords_ * kRecordBytes, 4, fifoReady_);
}

KalpStatus Bmi262::setMode(uint8_t mask) {
  if (mask == enabledMask_) {
    return KALP_ST_OK;
  }
  const uint8_t before = enabledMask_;
  enabledMask_ = mask;
  if (mask != 0) {
    modeBits_ = (mask & ImuSensor::kGyro) != 0 ? kModeAccelGyro : kModeAccel;
    KALP_TRY(write(kMode, modeBits_ | rateCode_));
    if (before == 0) {
      KALP_TRY(programBurst());
    }
    return KALP_ST_OK;
  }
  modeBits_ = 0;
  KALP_TRY(write(kFifoControl, burstRecords_));
  KALP_TRY(write(kFifoControl, burstRecords_ | kFifoRearm));
  KALP_TRY(write(kMode, 0));
  bus_.stopBursts();
  interval_ = 0;
  return KALP_ST_OK;
}

KalpStatus Bmi262::setRate() {
  const uint32_t requested = Smaller(accel_.interval_, gyro_.interval_);
  const uint32_t batch = Smaller(accel_.batch_, gyro_.batch_);
  if (requested == 0) {
    return KALP_ST_OK;
  }
  const IntervalCode& output = Kalp_quantize_interval(kIntervals, requested);
  if (output.interval != interval_ && enabledMask_ != 0) {
    KALP_TRY(write(kMode, modeBits_ | output.code));
  }
  interval_ = output.interval;
  rateCode_ = output.code;
  const uint32_t records =
      batch != 0 ? std::clamp<uint32_t>(batch / output.interval, 1, kMaxBurst) : kMaxBurst;
  if (records != burstRecords_) {
    pendingBurst_ = static_cast<uint8_t>(records);
  }
  for (ImuSensor* sensor : {&accel_, &gyro_}) {
    if ((enabledMask_ & sensor->kind_.part) != 0) {
      sensor->publishRate(output.interval);
      sensor->publishBatch(output.interval * records);
    }
  }
  return KALP_ST_OK;
}

uint32_t Bmi262::recordPeriod(uint32_t code) const {
  static constexpr uint32_t kDivisors[] = {800, 400, 200, 100, 50, 800, 800, 800};
  return kCalibrationBase * kCalibrationScale / kDivisors[code & kRateMask];
}

// Each burst's stamp is the moment the sequencer read it, which is the last record's time; the
// others lie one record period apart before it, at the rate that each record says it was made.
void Bmi262::drainFifo() {
  uint64_t burstTime = 0;
  const uint32_t bytes = burstRecords_ * kRecordBytes;
  while (bus_.takeBurst(burstTime, burst_.data(), bytes)) {
    FifoRecord records[kMaxBurst];
    std::memcpy(records, burst_.data(), bytes);
    uint64_t span = 0;
    for (uint32_t i = 0; i + 1 < burstRecords_; ++i) {
      span += recordPeriod(FifoRecord::kRateCode.Get(records[i].flags));
    }
    uint64_t t = burstTime > span ? burstTime - span : 0;
    for (uint32_t i = 0; i < burstRecords_; ++i) {
      decode(records[i], t);
      t += recordPeriod(FifoRecord::kRateCode.Get(records[i].flags));
    }
  }
  if (pendingBurst_ != 0 && enabledMask_ != 0) {
    burstRecords_ = std::exchange(pendingBurst_, 0);
    write(kFifoControl, burstRecords_ | kFifoRearm);
    programBurst();
    return;
  }
  bus_.rearm();
}

void Bmi262::decode(const FifoRecord& record, uint64_t t) {
  if (record.header == kInvalidHeader && record.flags == kInvalidHeader) {
    return;
  }
  if (record.header == kInvalidHeader) {
    ++invalidRecords_;
  }
  uint32_t code = FifoRecord::kRateCode.Get(record.flags);
  code = code > 4 ? 0 : code;
  if (code != rateCode_) {
    ++mismatchedRecords_;
  }
  if ((record.flags & FifoRecord::kTemperature) != 0) {
    temperature_ = (static_cast<int32_t>(record.temperature) << 16) / 512 + 25 * 65536;
  }
  if ((record.flags & FifoRecord::kGyro) != 0 && (enabledMask_ & ImuSensor::kGyro) != 0) {
    gyro_.sampleInput(t, temperature_, {record.gyro[0], record.gyro[1], record.gyro[2]});
  }
  if ((record.flags & FifoRecord::kAccel) != 0 && (enabledMask_ & ImuSensor::kAccel) != 0) {
    accel_.sampleInput(t, temperature_, {record.accel[0], record.accel[1], record.accel[2]});
  }
}

}  // namespace lumo
