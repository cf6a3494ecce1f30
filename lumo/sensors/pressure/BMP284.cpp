#include "lumo/sensors/pressure/BMP284.h"

#include "base/arithmetic.h"
#include "lumo/kalp/bruvo_support.h"
#include "lumo/kalp/kalp.h"

namespace lumo {

using namespace bmp284;

namespace {

constexpr const char* kPart = "BMP284";

// The code's high byte is the control register's oversampling (pressure ×16, temperature ×2), its
// low byte the configuration's standby time, 4 s down to 0.5 ms.
constexpr IntervalCode kIntervals[] = {
    {4000000, 0x54E0}, {2000000, 0x54C0}, {1000000, 0x54A0}, {500000, 0x5480},
    {200000, 0x5440},  {100000, 0x5420},  {40000, 0x5400},
};

/// What a register dump reads, as the host's tools expect it (with its repeats).
constexpr uint8_t kRegisterList[] = {0x80, 0x81, 0xEF, 0xEF, 0xF0, 0xF1, 0xF2, 0xF3,
                                     0xF4, 0xF5, 0xFD, 0xFE, 0xA3, 0xA4, 0xA4};

enum Property : uint32_t { kCalibration = 11 };

/// Calibration record kinds that carry an offset, and the length that each needs.
struct CalibrationKind {
  uint32_t first, last;
  uint32_t minimum;
};
constexpr CalibrationKind kCalibrations[] = {{5, 5, 56}, {7, 10, 80}};
constexpr size_t kOffsetAt = 12;

// The sample period is kPeriodBase × kPeriodScale / rate in Hz: the interval itself for whole-hertz
// rates, and 0 below 1 Hz (where a read holds one sample and the period cancels out).
constexpr uint32_t kPeriodBase = 10000;
constexpr uint32_t kPeriodScale = 100;

constexpr uint32_t kRecordBytes = kDataBytes;

int32_t Raw20(const uint8_t* bytes) { return bytes[2] << 12 | bytes[1] << 4 | bytes[0] >> 4; }
uint32_t Raw24(const uint8_t* bytes) { return bytes[2] << 16 | bytes[1] << 8 | bytes[0]; }

}  // namespace

KalpStatus BMP284::probe(RunLoop&, uint32_t&) {
  Kalp_crashlog_register(this);
  uint8_t variant = 0;
  KALP_TRY(read(kChipId, &id_[0], 1));
  KALP_TRY(read(kChipKind, &id_[1], 1));
  KALP_TRY(read(kVariantA, &variant, 1));
  const bool found = id_[0] == kChipIdValue && id_[1] == kChipKindValue;
  if (!found) {
    KALP_LOG("%s::probe -- Unknown device ID 0x%x", kPart, id_[0] << 8 | id_[1]);
  }
  KALP_LOG("%s device %sfound", kPart, found ? "" : "NOT ");
  return found ? KALP_ST_OK : KALP_ST_ABSENT;
}

// Variant bits m = 3 with o = 0 give the 26-byte block; m or o = 1 the 22-byte one.
KalpStatus BMP284::readTrimming() {
  uint8_t m = 0;
  uint8_t o = 0;
  KALP_TRY(read(kVariantA, &m, 1));
  KALP_TRY(read(kVariantB, &o, 1));
  m &= 3;
  o &= 3;
  if (o == 0 && m == 3) {
    format_ = 0;
    KALP_TRY(read(kTrimmingFormat0, &trimming0_, sizeof trimming0_));
    // The last trimming byte shares its register with the variant bits.
    trimming0_.p10 = static_cast<int8_t>(trimming0_.p10 & ~3);
    return KALP_ST_OK;
  }
  if (m == 1 || o == 1) {
    format_ = 1;
    KALP_TRY(read(kTrimmingFormat1, &trimming1_, sizeof trimming1_));
    coefficients_ = Scale(trimming1_);
    return KALP_ST_OK;
  }
  return KALP_FAILURE(KALP_ST_UNSUPPORTED);
}

KalpStatus BMP284::start(RunLoop& loop) {
  KALP_TRY(readTrimming());
  const uint8_t setup[][2] = {
      {kConfig, config_}, {kControl, control_}, {kSamplesPerRead, samplesPerRead_},
      {kSetupF1, 1},      {kEnable, 0},         {kSetupEF, 7}};
  for (const auto& [address, value] : setup) {
    KALP_TRY(write(address, value));
  }
  setIntervalTable(kIntervals);
  setIdentity(id_[0], "Bosch", kPart, "0");
  TimerEventSource_init(timer_,
                        {[](void* self) { static_cast<BMP284*>(self)->transition(); }, this});
  RunLoop_addEventSource(loop, timer_);
  counters_.publish("Bosch_BMP284");
  return KALP_ST_OK;
}

KalpStatus BMP284::setProperty(uint32_t id, Bytes value, KalpClient client) {
  // The service refuses every write while a test holds it.
  if (id != kCalibration || testLocked()) {
    return Pressure::setProperty(id, value, client);
  }
  KALP_CHECK(value.holds<uint32_t>(), KALP_ST_BAD_ARGUMENT);
  const uint32_t kind = value.as<uint32_t>();
  for (const CalibrationKind& row : kCalibrations) {
    if (kind >= row.first && kind <= row.last) {
      KALP_CHECK(value.size() >= row.minimum, KALP_ST_BAD_ARGUMENT);
      offset256_ = value.as<int32_t>(kOffsetAt);
      return KALP_ST_OK;
    }
  }
  return KALP_ST_UNSUPPORTED;
}

void BMP284::outputChanged() {
  if (format_ == 1) {
    coefficients_ = Scale(trimming1_);
  }
}

// The sleep that follows a disable waits out the spacing; a rate that was still to be applied
// belongs to the clients that have gone, so it is dropped.
KalpStatus BMP284::setHardwareEnabled(bool on) {
  if (on) {
    return write(kEnable, kEnableOn);
  }
  KALP_TRY(write(kEnable, 0));
  pending_ = false;
  schedule(kPowerOff, spacingLeft());
  return KALP_ST_OK;
}

KalpStatus BMP284::configure(uint32_t interval, uint32_t) {
  const IntervalCode& row = Kalp_quantize_interval(kIntervals, interval);
  if (row.interval != appliedInterval()) {
    pending_ = true;
    pendingCode_ = static_cast<uint16_t>(row.code);
    if (state_ == kPowerOff) {
      schedule(kPowerOn, spacingLeft());
    } else if (state_ == kPowerOn) {
      schedule(kPowerOff, spacingLeft());
    }
    publishRate(row.interval);
    samplePeriod_ = base::DivideOrZero(kPeriodBase * kPeriodScale, 1'000'000 / row.interval);
  }
  // One sample per read: the batch is the interval.
  broadcastBatch(row.interval);
  publishBatch(row.interval);
  return KALP_ST_OK;
}

KalpStatus BMP284::getHardwareRate(uint32_t& interval) {
  uint8_t config = 0;
  KALP_TRY(read(kConfig, &config, 1));
  const uint8_t standby = config & kStandbyMask;
  if (standby < 0x20) {
    interval = 0;
    return KALP_ST_OK;
  }
  for (const IntervalCode& row : kIntervals) {
    if ((row.code & 0xFF) == standby) {
      interval = row.interval;
      return KALP_ST_OK;
    }
  }
  return KALP_FAILURE(KALP_ST_NOT_FOUND);
}

std::span<const uint8_t> BMP284::getRegisterList() const { return kRegisterList; }

KalpStatus BMP284::readRegisters(uint16_t address, uint8_t* data, uint32_t length) {
  KALP_CHECK(address <= 0xFF, KALP_ST_BAD_ARGUMENT);
  return read(static_cast<uint8_t>(address), data, length);
}

uint64_t BMP284::spacingLeft() const {
  const uint64_t since = Kalp_get_current_timestamp() - lastTransition_;
  return since >= kTransitionSpacingUs ? 0 : kTransitionSpacingUs - since;
}

void BMP284::schedule(PowerState next, uint64_t delayUs) {
  state_ = kPowerTransition;
  next_ = next;
  deadline_ = Kalp_get_current_timestamp() + delayUs;
  TimerEventSource_start(timer_, delayUs);
}

void BMP284::transition() {
  const uint64_t now = Kalp_get_current_timestamp();
  if (state_ != kPowerTransition) {
    return;  // an expiry that a later request has overtaken
  }
  if (now < deadline_) {
    TimerEventSource_start(timer_, deadline_ - now);
    return;
  }
  state_ = next_;
  lastTransition_ = now;
  switch (state_) {
    case kPowerOff:
      enterOff();
      break;
    case kPowerOn:
      enterOn();
      break;
    default:
      ULX_abort("invalid state %d", static_cast<int>(state_));
  }
}

// Rewriting the samples per read starts the part's own read-out afresh.
void BMP284::restartSampling() {
  uint8_t status = 0;
  read(kStatus, &status, 1);
  write(kSamplesPerRead, 0);
  write(kSamplesPerRead, samplesPerRead_);
}

void BMP284::enterOff() {
  control_ = static_cast<uint8_t>(control_ & ~kModeMask);
  write(kControl, control_);
  restartSampling();
  if (pending_) {
    schedule(kPowerOn, kTransitionSpacingUs);
  }
}

void BMP284::enterOn() {
  if (pending_) {
    const uint8_t oversampling = static_cast<uint8_t>(pendingCode_ >> 8);
    config_ = static_cast<uint8_t>((pendingCode_ & 0xFF) | (config_ & 0x1F));
    write(kConfig, config_);
    if ((control_ & kOversamplingMask) != oversampling) {
      control_ = static_cast<uint8_t>(oversampling | (control_ & kModeMask));
      write(kControl, control_);
    }
    pending_ = false;
  }
  restartSampling();
  control_ = static_cast<uint8_t>(control_ | kModeNormal);
  write(kControl, control_);
}

// The records of one read lie a sample period apart and end at the read.
void BMP284::dataReady(uint64_t t, const uint8_t* data, uint32_t records) {
  ++reads_;
  for (uint32_t i = 0; i < records; ++i) {
    const uint64_t stamp = t - uint64_t{records} * samplePeriod_ + uint64_t{i + 1} * samplePeriod_;
    output(stamp, data + i * kRecordBytes);
  }
}

void BMP284::output(uint64_t t, const uint8_t* data) {
  const uint32_t rawPressure = format_ == 0 ? Raw20(data) : Raw24(data);
  const uint32_t rawTemperature = format_ == 0 ? Raw20(data + 3) : Raw24(data + 3);
  if (rawPressure == 0 && rawTemperature == 0) {
    ++zeroRecords_;
    return;
  }
  if (pressureOutput() == kPressureRaw) {
    sampleOutput(t, static_cast<int32_t>(rawPressure), static_cast<int32_t>(rawTemperature));
    return;
  }
  const Reading reading = format_ == 0 ? Compensate(trimming0_, static_cast<int32_t>(rawPressure),
                                                    static_cast<int32_t>(rawTemperature))
                                       : Compensate(coefficients_, rawPressure, rawTemperature);
  const double pascals = reading.pascals - offset256_ / 256.0;
  sampleOutput(t, base::SaturatingCast<int32_t>(pascals / 1000 * 65536),
               base::SaturatingCast<int32_t>(reading.celsius * 65536));
}

}  // namespace lumo
