/*
 * Turns the gyro's published records into two sample stores. The decimated path runs each sample
 * through a decimator whose settings follow the sample interval, and keeps totals that go to the
 * host when the rate drops to zero; the full-rate path appends its samples unfiltered. Each
 * component finds the gyro, registers a data callback and watches its own channel's demand, so
 * start has to run before the other methods, which use the gyro entry it sets.
 */
#include "lumo/wistra/gyro_stores.h"

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "lumo/abi/motion.h"
#include "lumo/abi/samples.h"
#include "lumo/abi/sensor.h"
#include "lumo/motion/gyro_interval.h"
#include "lumo/wistra/VorpelKalpService.h"

namespace lumo::wistra {
namespace {

constexpr uint32_t kSensorPage = 0xFF00;
constexpr uint32_t kGyroInstance = 9;
constexpr uint32_t kDecimatedRequestUs = 20000;
constexpr uint32_t kFullRateUs = 5000;
constexpr uint32_t kFirstIntervalUs = 40000;  // counted for the first record after a reset
// A longer pause counts as 65.535 ms in the total, and the cap keeps the interval within the range
// of the 16-bit bounds.
constexpr uint64_t kLongestIntervalUs = 0xffff;
// The record's values are fixed point with 16 fraction bits: a raw 98304 reads as 1.5.
constexpr float kQ16 = 65536.0f;

DecimatedGyroStore decimated_store(kDecimatedGyro);
FullRateGyroStore full_rate_store(kFullRateGyro);

/// The gyro's record, if it is one, with its values in degrees per second and degrees.
bool GyroSampleOf(const Publication& publication, GyroSample& sample) {
  if (publication.header.type != kRecordGyro || !publication.payload.holds<AxisRecord>()) {
    return false;
  }
  const auto record = publication.payload.as<AxisRecord>();
  sample = {.x = static_cast<float>(record.sample.x) / kQ16,
            .y = static_cast<float>(record.sample.y) / kQ16,
            .z = static_cast<float>(record.sample.z) / kQ16,
            .temperature = static_cast<float>(record.sample.temperature) / kQ16,
            .timestamp = record.header.timestamp};
  return true;
}

}  // namespace

DecimatedGyroStore& Vorpel_decimated_gyro() { return decimated_store; }
FullRateGyroStore& Vorpel_full_rate_gyro() { return full_rate_store; }

void DecimatedGyroComponent::start(RunLoop& loop, VorpelKalpService& service) {
  service_ = &service;
  gyro_ = sensors_.find(kSensorPage, kGyroInstance);
  if (gyro_ == nullptr || sensors_.registerDataCallback(
                              gyro_, Bind<&DecimatedGyroComponent::onSample>(this)) != KALP_ST_OK) {
    return;
  }
  Vorpel_add_watcher(demand_, loop, Bind<&DecimatedGyroComponent::onDemand>(this));
  // Called once by hand so that the sensor's enabled property matches the present listeners
  // without waiting for a change.
  onDemand();
  sensors_.setInterval(gyro_, kDecimatedRequestUs);
  rate_.attachTo(loop, Bind<&DecimatedGyroComponent::onRate>(this));
  rate_.request();
}

void DecimatedGyroComponent::onDemand() {
  sensors_.setU32Property(gyro_, sensor::kClientEnabled, Vorpel_count_enabled(demand_) != 0);
}

void DecimatedGyroComponent::onRate() {
  const auto hz = rate_.read<uint32_t>();
  const uint32_t interval = base::DivideOrZero<uint32_t>(1'000'000, hz);
  // At 50 Hz the interval is 20000 µs. A rate of zero gives interval 0, which also returns here if
  // no settings were ever selected, so no empty totals are sent.
  if (interval == nominalIntervalUs) {
    return;
  }
  if (interval == 0) {
    motion::GyroTotalsRecord record{};
    record.record = motion::kRecordGyroTotals;
    record.totalUs = totalUs_;
    record.maxRate = maxRate_;
    service_->sendRecord(Bytes::Of(record));
    // Zero marks a fresh start: the next sample resets the decimator and counts 40000 µs in place
    // of the pause.
    lastTimestamp = 0;
    return;
  }
  select(interval);
}

void DecimatedGyroComponent::select(uint32_t intervalUs) {
  const motion::sGyroInterval choice = motion::SelectGyroInterval(intervalUs);
  // A measured interval that maps to the nominal one in use leaves the decimator's configuration
  // alone.
  if (choice.nominalUs == nominalIntervalUs) {
    return;
  }
  nominalIntervalUs = choice.nominalUs;
  lowerUs_ = choice.lowerUs;
  upperUs_ = choice.upperUs;
  if (choice.passThrough) {
    decimator_.Configure(0, choice.dtSeconds, 1);
  } else {
    decimator_.Configure(motion::kDecimatorTimeConstantSeconds, choice.dtSeconds, choice.every);
  }
}

void DecimatedGyroComponent::onSample(const Publication& publication) {
  GyroSample sample;
  if (!GyroSampleOf(publication, sample)) {
    return;
  }
  const uint64_t previous = lastTimestamp;
  lastTimestamp = sample.timestamp;
  uint64_t interval = kFirstIntervalUs;
  if (previous == 0) {
    decimator_.Reset();
  } else {
    // The late sample is dropped, yet its timestamp is already the new reference, so the next
    // interval is measured from it.
    if (sample.timestamp < previous) {
      return;
    }
    interval = std::min(sample.timestamp - previous, kLongestIntervalUs);
    // Both bounds start at 0, so the first measured interval above zero selects settings even if
    // no rate notice has come.
    if (interval < lowerUs_ || interval > upperUs_) {
      select(static_cast<uint32_t>(interval));
    }
  }
  totalUs_ += interval;
  maxRate_ = std::max(maxRate_,
                      std::sqrt(sample.x * sample.x + sample.y * sample.y + sample.z * sample.z));
  motion::sVec3 filtered;
  // Feed returns true only when an output is ready; that output takes the temperature and
  // timestamp of the sample that completed it.
  if (decimator_.Feed({sample.x, sample.y, sample.z}, filtered)) {
    decimated_store.append({.x = filtered.x,
                            .y = filtered.y,
                            .z = filtered.z,
                            .temperature = sample.temperature,
                            .timestamp = sample.timestamp});
    ++stored_;
  }
}

void FullRateGyroComponent::start(RunLoop& loop, VorpelKalpService&) {
  gyro_ = sensors_.find(kSensorPage, kGyroInstance);
  if (gyro_ == nullptr || sensors_.registerDataCallback(
                              gyro_, Bind<&FullRateGyroComponent::onSample>(this)) != KALP_ST_OK) {
    return;
  }
  Vorpel_add_watcher(demand_, loop, Bind<&FullRateGyroComponent::onDemand>(this));
}

void FullRateGyroComponent::onDemand() {
  // Without listeners both intervals go to 0, which stops the gyro for this client.
  const uint32_t interval = Vorpel_count_enabled(demand_) != 0 ? kFullRateUs : 0;
  sensors_.setInterval(gyro_, interval);
  sensors_.setBatchInterval(gyro_, interval);
}

void FullRateGyroComponent::onSample(const Publication& publication) {
  GyroSample sample;
  if (GyroSampleOf(publication, sample)) {
    full_rate_store.append(sample);
    ++stored_;
  }
}

}  // namespace lumo::wistra
