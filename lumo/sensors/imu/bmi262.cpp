/*
 * Runs the shared IMU chip for two services: it identifies the part, merges what both ask for into
 * one mode, rate and FIFO depth, and turns each burst into stamped samples. probe() must succeed
 * before start(), which picks the range table from the id and revision found there. Requests come
 * in through enable(), configure() and startStreaming() and meet in setMode() and setRate(); data
 * comes in through drainFifo(), which times the records and passes them to decode(). Both paths
 * share burstRecords_, so a new depth waits in pendingBurst_ until the queued bursts are taken.
 */
#include "lumo/sensors/imu/bmi262.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "lumo/kalp/kalp.h"
#include "lumo/kalp/systick.h"
#include "lumo/kalp/systick_service.h"
#include "lumo/sensors/imu/OrvakAccelGyroCombo.h"
#include "lumo/sensors/imu/bmi262_tables.h"
#include "ulmex/kernel/scheduler.h"
#include "ulmex/zorvik/zorvik.h"

namespace lumo {

using namespace bmi262;

namespace {

constexpr uint32_t kProbeScore = 110;
constexpr int64_t kPowerOnWaitUs = 10'000;

// At 8 g the accelerometer's count is 1/4096 g: 16 in Q16.16, as 16000 / 1000. At 2000 °/s the
// gyro's is 1/16.384 °/s: 3997 in Q16.16.
constexpr int32_t kAccelGain = 16000;
constexpr int32_t kGyroGain = 3997;
constexpr uint32_t kAccelSettlingUs = 10000;
constexpr uint32_t kGyroSettlingUs = 40000;
constexpr uint32_t kAccelStartRange = 8;    // g
constexpr uint32_t kGyroStartRange = 2000;  // degrees per second
// 0 means that a side asks for nothing, so it loses to any request: 0 and 5000 give 5000, and only
// two zeros give 0.
uint32_t Smaller(uint32_t a, uint32_t b) {
  if (a == 0) {
    return b;
  }
  return b == 0 ? a : std::min(a, b);
}

uint64_t ReadCounter(void* user, uint32_t, uint64_t*) { return *static_cast<uint64_t*>(user); }

}  // namespace

OrvakImuSensor& Bmi262::sensorOf(uint8_t part) const {
  if (part == kAccel) {
    return accel_;
  }
  return gyro_;
}

KalpStatus Bmi262::write(uint8_t address, uint8_t value) {
  if (const KalpStatus status = bus_.writeRegisters(address, &value, 1); status != KALP_ST_OK) {
    return Kalp_assert_log("BMI262", __LINE__, status);
  }
  return KALP_ST_OK;
}

KalpStatus Bmi262::configureBus() {
  KALP_TRY(bus_.configure());
  ULX_scheduler_pause(kPowerOnWaitUs);
  return KALP_ST_OK;
}

KalpStatus Bmi262::probe(RunLoop&, uint32_t& score) {
  KALP_TRY(configureBus());
  uint8_t id = 0;
  KALP_TRY(bus_.readRegisters(kDeviceId, &id, 1));
  KALP_TRY(bus_.readRegisters(kManufacturer, &manufacturer_, 1));
  KALP_TRY(bus_.readRegisters(kRevision, &revision_, 1));
  if (manufacturer_ != kManufacturerValue || (id != kIdBmi262 && id != kIdBmi282)) {
    KALP_LOG("%s::probe -- Probe error=%x, ID=0x%x", name(), KALP_ST_ABSENT, id);
    return KALP_ST_ABSENT;
  }
  deviceId_ = id;
  KALP_LOG("%s::probe -- Found device with ID: 0x%x, Manufacture ID: 0x%x, Revision ID: 0x%x",
           id == kIdBmi262 ? "BMI262" : "BMI282", id, manufacturer_, revision_);
  accel_.bind(*this);
  gyro_.bind(*this);
  for (OrvakImuSensor* sensor :
       {static_cast<OrvakImuSensor*>(&accel_), static_cast<OrvakImuSensor*>(&gyro_)}) {
    sensor->entry()->probeScore = kProbeScore;
    sensor->keepObserversOf(this);
  }
  score = kProbeScore;
  return KALP_ST_OK;
}

// Puts the registers and their images at the start values together. accelRanges_ must be chosen
// first, because the range code is looked up in it; the mode register is left to setMode().
KalpStatus Bmi262::setUpRegisters() {
  KALP_TRY(write(kSetup, 0x10));
  KALP_TRY(write(kAccelBandwidth, accelBandwidth_ = 3));
  const RateRow<uint8_t>& range = lookupAtLeast(accelRanges_, kAccelStartRange);
  KALP_TRY(write(kAccelRange, accelRange_ = range.value));
  KALP_TRY(write(kGyroBandwidth, gyroBandwidth_ = 2));
  KALP_TRY(write(kGyroRange, gyroRange_ = gyroRangeExtra_));
  KALP_TRY(write(kInterruptSetup, 7));
  return write(kFifoControl, burstRecords_ | kFifoRearm);
}

KalpStatus Bmi262::start(RunLoop& loop) {
  KALP_TRY(configureBus());
  if (rateScale_ == 0) {
    rateScale_ = 100;
  }
  if (baseInUse_ == 0) {
    baseInUse_ = 10000;
  }
  if (deviceId_ == kIdBmi262 && revision_ == 16) {
    accelRanges_ = kAccelRangesRev16;
  } else if ((deviceId_ == kIdBmi262 && (revision_ == 33 || revision_ == 49)) ||
             deviceId_ == kIdBmi282) {
    accelRanges_ = kAccelRangesWide;
  } else if (deviceId_ == kIdBmi262) {
    accelRanges_ = kAccelRanges;
  } else {
    Kalp_assert_fail("BMI262", __LINE__, deviceId_);
  }
  KALP_TRY(setUpRegisters());
  RunLoop_attach(loop, fifoReady_,
                 {[](void* self) { static_cast<Bmi262*>(self)->drainFifo(); }, this});
  const char* part = deviceId_ == kIdBmi262 ? "BMI262" : "BMI282";
  for (MirskSensor* sensor :
       {static_cast<MirskSensor*>(&accel_), static_cast<MirskSensor*>(&gyro_)}) {
    sensor->setIntervalTable(kIntervals);
    sensor->setIdentity(deviceId_, "Bosch", part, "0");
  }
  // 5000 × 200 is exactly a million µs, a clock taken as true. With the type back at none,
  // setRateCalibration() can accept any of its types next.
  calibrationType_ = kNoCalibration;
  combinedBase_ = accelOnlyBase_ = baseInUse_ = 5000;
  rateScale_ = 200;
  tellServicesBase();
  accel_.setStartCalibration(kAccelGain, kAccelSettlingUs, kAccelStartRange);
  KALP_TRY(accel_.setRangeAndNominal(kAccelStartRange));
  gyro_.setStartCalibration(kGyroGain, kGyroSettlingUs, kGyroStartRange);
  KALP_TRY(gyro_.setRangeAndNominal(kGyroStartRange));
  registerCounters();
  return KALP_ST_OK;
}

void Bmi262::registerCounters() {
  if (countersRegistered_) {
    return;
  }
  countersRegistered_ = true;
  const ULX_zorvik_group mismatch{.key = ULX_zorvik_pack_name("BMIODRPC"),
                                  .name = "Mismatch_ODR_Packet_Count",
                                  .group = "Nibrel_BMI262",
                                  .unit = ULX_ZORVIK_UNIT_COUNT};
  ULX_zorvik_channel_add(mismatch, ReadCounter, &mismatchedRecords_);
  const ULX_zorvik_group invalid{.key = ULX_zorvik_pack_name("BMIINVPC"),
                                 .name = "Invalid_Packet_Count",
                                 .group = "Nibrel_BMI262",
                                 .unit = ULX_ZORVIK_UNIT_COUNT};
  ULX_zorvik_channel_add(invalid, ReadCounter, &invalidRecords_);
}

void Bmi262::tellServicesBase() {
  const RateCalibration calibration{.base = baseInUse_, .scale = rateScale_};
  accel_.setRateCalibration(calibration);
  gyro_.setRateCalibration(calibration);
}

KalpStatus Bmi262::power(uint8_t, bool on) {
  // Only the first power-up after a suspension sets the registers up; the flag is cleared at once,
  // so the other service's power-up does not repeat it.
  if (on && suspended_) {
    suspended_ = false;
    KALP_TRY(setUpRegisters());
  }
  return KALP_ST_OK;
}

KalpStatus Bmi262::enable(uint8_t part, bool on) {
  const uint8_t mask = on ? enabledMask_ | part : enabledMask_ & ~part;
  if (!on) {
    // The request goes before setRate() runs, so the service that stays on decides alone: with
    // 5000 and 10000 µs asked for, dropping the first slows the output to 10000.
    requests_[part - 1] = {};
  }
  KALP_TRY(setMode(mask));
  baseInUse_ = mask == kAccel ? accelOnlyBase_ : combinedBase_;
  tellServicesBase();
  return mask != 0 ? setRate() : KALP_ST_OK;
}

KalpStatus Bmi262::startStreaming(uint8_t part, bool on) {
  const uint8_t before = streamingMask_;
  streamingMask_ = on ? streamingMask_ | part : streamingMask_ & ~part;
  // The chip is touched only when the first service starts streaming or the last one stops; a
  // second one joining needs no write.
  if ((before == 0) != (streamingMask_ == 0)) {
    if (streamingMask_ != 0 && enabledMask_ != 0) {
      // What the FIFO gathered while nobody streamed would be stamped as new: drop it.
      KALP_TRY(flushFifo());
      KALP_TRY(programBurst());
    }
    return write(kInterrupts, streamingMask_ != 0 ? kInterruptsOn : 0);
  }
  return KALP_ST_OK;
}

KalpStatus Bmi262::configure(uint8_t part, uint32_t interval, uint32_t batch) {
  requests_[part - 1] = {.interval = interval, .batch = interval != 0 ? batch : 0};
  return setRate();
}

KalpStatus Bmi262::programBurst() {
  // The length follows burstRecords_ (4 records are 80 bytes), so this has to run again whenever
  // the depth changes, or bursts would no longer match what drainFifo() takes.
  return bus_.startBursts(kFifoData, burstRecords_ * kRecordBytes, kQueuedBursts, fifoReady_);
}

KalpStatus Bmi262::flushFifo() {
  KALP_TRY(write(kFifoControl, burstRecords_));
  return write(kFifoControl, burstRecords_ | kFifoRearm);
}

KalpStatus Bmi262::setMode(uint8_t mask) {
  if (mask == enabledMask_) {
    return KALP_ST_OK;
  }
  const uint8_t before = enabledMask_;
  enabledMask_ = mask;
  if (mask != 0) {
    // The gyro has no mode of its own: with the gyro alone enabled the accelerometer runs too, and
    // decode() drops its samples by enabledMask_.
    modeBits_ = (mask & kGyro) != 0 ? kModeAccelGyro : kModeAccel;
    KALP_TRY(write(kMode, mode_ = modeBits_ | rateCode_ | lowPowerBits()));
    if (before == 0) {
      KALP_TRY(programBurst());
      // The rate and depth may still change in the setRate() that follows, so the batch is
      // announced there or after the next burst.
      batchPending_ = true;
    }
    return KALP_ST_OK;
  }
  modeBits_ = 0;
  KALP_TRY(flushFifo());
  // The low-power bits stay in the image, because setDecimation() rewrites them only when a factor
  // changes.
  KALP_TRY(write(kMode, mode_ = lowPowerBits()));
  bus_.stopBursts();
  return KALP_ST_OK;
}

// A BMI282 averages a service that asks for low power down to the rate of its own interval; the
// FIFO then carries fewer of its records, each standing for several.
KalpStatus Bmi262::setDecimation(uint32_t output) {
  const Request& a = requests_[0];
  const Request& g = requests_[1];
  if (deviceId_ != kIdBmi282 || a.interval == 0 || g.interval == 0) {
    return KALP_ST_OK;
  }
  const auto factor = [&](const MirskSensor& sensor, uint32_t interval) -> uint8_t {
    if (sensor.wakeMode() != sensor::kWakeModeLowPower) {
      return 1;
    }
    // An output of 5000 µs and a quantized service interval of 20000 µs give 4: four output
    // periods averaged into one.
    return static_cast<uint8_t>(
        std::max<uint32_t>(1, Kalp_quantize_interval(kIntervals, interval).interval / output));
  };
  const uint8_t accel = factor(accel_, a.interval);
  const uint8_t gyro = factor(gyro_, g.interval);
  uint8_t mode = mode_;
  if (gyro != gyroDecimation_) {
    gyroDecimation_ = gyro;
    mode = gyro > 1 ? mode | kGyroLowPower : mode & ~kGyroLowPower;
    averaging_ = (averaging_ & ~kAveragingCode) |
                 (gyro > 1 ? lookupAtLeast<uint8_t>(kAveragingCodes, gyro).value : 0);
  }
  if (accel != accelDecimation_) {
    accelDecimation_ = accel;
    mode = accel > 1 ? mode | kAccelLowPower : mode & ~kAccelLowPower;
    averaging_ =
        (averaging_ & ~0x30) |
        (accel > 1 ? lookupAtLeast<uint8_t>(kAveragingCodes, accel).value << kAccelAveragingShift
                   : 0);
  }
  KALP_TRY(write(kAveraging, averaging_));
  if (mode != mode_) {
    KALP_TRY(write(kMode, mode_ = mode));
  }
  // With both parts running, the quicker one sets the pace of the records: factors 1 and 4 give 1,
  // while 2 and 4 give 2.
  recordMultiplier_ = (enabledMask_ & 3) == 3        ? std::min(accelDecimation_, gyroDecimation_)
                      : (enabledMask_ & kGyro) != 0  ? gyroDecimation_
                      : (enabledMask_ & kAccel) != 0 ? accelDecimation_
                                                     : 1;
  // Records gathered so far would be timed with the new multiplier, so they are dropped.
  return flushFifo();
}

KalpStatus Bmi262::setRate() {
  const Request& a = requests_[0];
  const Request& g = requests_[1];
  const uint32_t requested = Smaller(a.interval, g.interval);
  const uint32_t batch = Smaller(a.batch, g.batch);
  if (requested == 0) {
    return KALP_ST_OK;
  }
  const IntervalCode& output = Kalp_quantize_interval(kIntervals, requested);
  KALP_TRY(setDecimation(output.interval));
  // While nothing is enabled the code is only remembered in rateCode_, and setMode() writes it
  // with the mode. setDecimation() has to come first, as lowPowerBits() reads the bits it leaves
  // in mode_.
  if (output.interval != interval_ && enabledMask_ != 0) {
    KALP_TRY(write(kMode, mode_ = modeBits_ | output.code | lowPowerBits()));
  }
  rateCode_ = output.code;
  // A batch of 100000 µs at 5000 µs is 20 records. One shorter than the interval still gives 1,
  // and no batch at all gives the deepest FIFO.
  const uint32_t records =
      batch != 0 ? std::clamp<uint32_t>(batch / output.interval, 1, kMaxBurst) : kMaxBurst;
  // A depth asked for and taken back before the next burst leaves nothing to apply.
  pendingBurst_ = records != burstRecords_ ? static_cast<uint8_t>(records) : 0;
  interval_ = output.interval;
  for (uint8_t part : {kAccel, kGyro}) {
    if ((enabledMask_ & part) != 0) {
      const uint8_t decimation = decimationOf(part);
      sensorOf(part).publishRate(interval_, interval_ * decimation,
                                 decimation == 1 ? sensor::kLowNoise : sensor::kLowPower);
    }
  }
  // With a depth change pending, drainFifo() announces the batch once the new depth is in force.
  if (batchPending_ && pendingBurst_ == 0) {
    publishBatch();
  }
  return KALP_ST_OK;
}

void Bmi262::publishBatch() {
  batchPending_ = false;
  const uint32_t period = interval_ * burstRecords_;
  for (uint8_t part : {kAccel, kGyro}) {
    if ((enabledMask_ & part) != 0) {
      sensorOf(part).publishBatch(period);
      sensorOf(part).broadcastBatch(period);
    }
  }
}

uint32_t Bmi262::recordPeriod(uint32_t code) const {
  // At 5000 × 200 the codes 0 to 4 give 1250, 2500, 5000, 10000 and 20000 µs. Codes 5 to 7 count
  // as 800 Hz, matching decode(), which folds them to 0.
  static constexpr uint32_t kDivisors[] = {800, 400, 200, 100, 50, 800, 800, 800};
  return baseInUse_ * rateScale_ / kDivisors[code & kRateMask];
}

// Each burst's stamp is the moment the sequencer read it, which is the last record's time; the
// others lie one record period apart before it, at the rate that each record says it was made.
void Bmi262::drainFifo() {
  uint64_t burstTime = 0;
  uint64_t firstBurst = 0;
  // Holds for every burst taken below, because burstRecords_ changes only after the loop.
  const uint32_t bytes = burstRecords_ * kRecordBytes;
  while (bus_.takeBurst(burstTime, burst_.data(), bytes)) {
    if (firstBurst == 0) {
      firstBurst = burstTime;
    }
    FifoRecord records[kMaxBurst];
    std::memcpy(records, burst_.data(), bytes);
    // The span leaves out the last record's period: 4 records of 5000 µs span 15000, so they are
    // stamped 15000, 10000, 5000 and 0 µs before the burst. The second loop must step by the same
    // periods, or the last record would miss the burst's time.
    uint64_t span = 0;
    for (uint32_t i = 0; i + 1 < burstRecords_; ++i) {
      span += recordMultiplier_ * recordPeriod(FifoRecord::kRateCode.Get(records[i].flags));
    }
    uint64_t t = burstTime > span ? burstTime - span : 0;
    for (uint32_t i = 0; i < burstRecords_; ++i) {
      decode(records[i], t, i + 1 == burstRecords_);
      t += recordMultiplier_ * recordPeriod(FifoRecord::kRateCode.Get(records[i].flags));
    }
  }
  if (firstBurst != 0) {
    SystickService& systick = systick_service_get();
    for (uint8_t part : {kAccel, kGyro}) {
      if ((enabledMask_ & part) != 0) {
        systick.broadcast({.kind = KalpBroadcast::kTick, .data = Bytes::Of(firstBurst)},
                          KalpClient(sensorOf(part).entry()));
      }
    }
  }
  // Register, burst length and announced batch change together here, between bursts.
  // programBurst() starts the bursts anew, so this path leaves without rearm().
  if (pendingBurst_ != 0 && enabledMask_ != 0) {
    burstRecords_ = std::exchange(pendingBurst_, 0);
    write(kFifoControl, burstRecords_ | kFifoRearm);
    programBurst();
    publishBatch();
    return;
  }
  bus_.rearm();
}

void Bmi262::decode(const FifoRecord& record, uint64_t t, bool lastInBurst) {
  // A record with both bytes invalid is skipped and not counted, yet its period still passes,
  // since drainFifo() moves the time on regardless.
  if (record.header == kInvalidHeader && record.flags == kInvalidHeader) {
    return;
  }
  if (record.header == kInvalidHeader) {
    ++invalidRecords_;
  }
  uint32_t code = FifoRecord::kRateCode.Get(record.flags);
  code = code > 4 ? 0 : code;
  // A record made before a rate change still carries its old code and is counted here.
  if (code != rateCode_) {
    ++mismatchedRecords_;
  }
  if ((record.flags & FifoRecord::kTemperature) != 0) {
    // The raw value is in 1/512 °C around 25 °C: 512 gives 26 °C, or 1703936 in Q16.16. Records
    // without a temperature reuse the last one.
    temperature_ = (static_cast<int32_t>(record.temperature) << 16) / 512 + 25 * 65536;
  }
  if ((record.flags & FifoRecord::kGyro) != 0 && (enabledMask_ & kGyro) != 0) {
    gyro_.sampleInput({record.gyro[0], record.gyro[1], record.gyro[2]}, temperature_, t);
  }
  if ((record.flags & FifoRecord::kAccel) != 0 && (enabledMask_ & kAccel) != 0) {
    accel_.sampleInput({record.accel[0], record.accel[1], record.accel[2]}, temperature_, t,
                       lastInBurst);
  }
}

}  // namespace lumo
