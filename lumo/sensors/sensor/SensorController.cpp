/*
 * Keeps the table of a sensor's clients, reduces their separate requests to the one set of values
 * the chip is to run at, and hands samples back to the clients that are due. Requests enter
 * through setValue and setInterval, and effectiveInterval and its siblings work out the result,
 * which some test modes override. Samples enter through deliver; anyClientDue turns away those
 * nobody waits for, and deliverToDue moves the due time of each client it serves with a sample.
 * The earliest due time is cached, so code that changes an entry's interval or due time must call
 * invalidateEarliest.
 */
#include "lumo/sensors/sensor/SensorController.h"

#include <algorithm>
#include <climits>

#include "lumo/abi/samples.h"
#include "lumo/abi/sensor.h"
#include "lumo/kalp/kalp.h"
#include "lumo/sensors/sensor/MirskSensor.h"
#include "lumo/sensors/sensor/random.h"

namespace lumo {
namespace {

// Due times are worked out in signed numbers and clamped here. A time before 0 becomes 0, which is
// due at once; wrapped to a huge unsigned number it would practically never come due.
uint64_t AtLeastZero(int64_t value) { return value < 0 ? 0 : static_cast<uint64_t>(value); }

bool IsAxisRecord(uint16_t type) {
  return type == kRecordGyro || type == kRecordAccel || type == kRecordCompass ||
         type == kRecordAccelUnfiltered;
}

// The cast is unchecked, so the record must be of a type that IsAxisRecord accepts.
AxisSample& AxesOf(RecordHeader* record) { return reinterpret_cast<AxisRecord*>(record)->sample; }

}  // namespace

void SensorClient::set(uint32_t kind, uint32_t value) {
  switch (kind) {
    case kClientEnabled:
      enabled = static_cast<uint8_t>(value);
      break;
    case kClientInterval:
      interval = value;
      break;
    case kClientBatch:
      batch = value;
      break;
    case kClientFourth:
      fourth = value;
      break;
    case kClientWakeMode:
      wakeMode = static_cast<uint8_t>(value);
      break;
    case kClientMotionThreshold:
      motionThreshold = value;
      break;
    case kClientMotionDuration:
      motionDuration = value;
      break;
    default:
      break;
  }
}

uint32_t SensorClient::get(uint32_t kind) const {
  switch (kind) {
    case kClientEnabled:
      return enabled;
    case kClientInterval:
      return interval;
    case kClientBatch:
      return batch;
    case kClientFourth:
      return fourth;
    case kClientWakeMode:
      return wakeMode;
    case kClientMotionThreshold:
      return motionThreshold;
    case kClientMotionDuration:
      return motionDuration;
    default:
      return 0;
  }
}

SensorClient* SensorController::find(const void* client) {
  for (SensorClient& entry : entries_) {
    if (entry.client == client) {
      return &entry;
    }
  }
  return nullptr;
}

// A free entry is one whose client is null, so find(nullptr) yields the first of them. The entry
// is then filled afresh, so nothing of a former client remains: the new one is enabled but has no
// interval and gets no samples yet.
SensorClient& SensorController::take(const void* client) {
  if (SensorClient* entry = find(client); entry != nullptr) {
    return *entry;
  }
  SensorClient* entry = find(nullptr);
  if (entry == nullptr) {
    Kalp_assert_fail_msg(__FILE_NAME__, __LINE__, "mux table full");
  }
  *entry = {.client = client};
  return *entry;
}

// Stores the number only. An interval set this way leaves nextDue and referenceInterval alone,
// whereas setInterval also adjusts the phase.
void SensorController::setValue(uint32_t kind, uint32_t value, const void* client) {
  if (client != nullptr) {
    take(client).set(kind, value);
    invalidateEarliest();
  }
}

// Reading goes through take, so a client that was not in the table uses up an entry by asking.
uint32_t SensorController::getValue(uint32_t kind, const void* client) {
  return take(client).get(kind);
}

void SensorController::detach(const void* client) {
  // The null test comes first because find(nullptr) would return a free entry.
  if (SensorClient* entry = client != nullptr ? find(client) : nullptr; entry != nullptr) {
    *entry = {};
    invalidateEarliest();
  }
}

// nextDue lies half a chip interval before the time the client really wants, so both the client's
// interval and the chip's have to be exchanged in it. With nextDue 1000000, interval 20000 to
// 10000 and chip interval 5000 to 10000, base is 990000 and the new due time 990000 + 2500 - 5000
// = 987500. A client that had no interval has no phase to keep and starts from 0, so the next
// sample is due to it.
void SensorController::setInterval(const void* client, uint32_t interval, uint32_t applied) {
  SensorClient& entry = take(client);
  const uint32_t old = entry.interval;
  const uint64_t base =
      old == 0 ? 0 : AtLeastZero(static_cast<int64_t>(entry.nextDue) + interval - old);
  entry.interval = interval;
  const uint32_t oldReference = entry.referenceInterval;
  entry.referenceInterval = applied;
  entry.nextDue = AtLeastZero(static_cast<int64_t>(base) + oldReference / 2 - applied / 2);
  invalidateEarliest();
}

KalpStatus SensorController::setControllerValue(uint32_t, Bytes) { return KALP_ST_UNSUPPORTED; }
KalpStatus SensorController::getControllerValue(uint32_t, Reply&) { return KALP_ST_UNSUPPORTED; }

uint32_t SensorController::minimumOf(uint32_t kind, bool onlySampling) {
  uint32_t best = 0;
  for (const SensorClient& entry : entries_) {
    if (entry.client == nullptr || entry.enabled == 0 || (onlySampling && entry.interval == 0)) {
      continue;
    }
    const uint32_t value = entry.get(kind);
    // Zero means no request and must not win as the smallest value: 10000, 0 and 5000 give 5000.
    if (value != 0 && (best == 0 || value < best)) {
      best = value;
    }
  }
  return best;
}

namespace {

// The values of one client alone, for test mode 9.
const SensorClient* Monitored(SensorController& controller) {
  // Without the null test, an unset monitored client would make find return a free entry.
  SensorClient* entry = controller.monitoredClient() != nullptr
                            ? controller.find(controller.monitoredClient())
                            : nullptr;
  return entry;
}

}  // namespace

uint32_t SensorController::effectiveInterval() {
  if (testMode_ == sensor::kTestIdle) {
    return 0;
  }
  if (testMode_ == sensor::kTestMonitored) {
    const SensorClient* entry = Monitored(*this);
    return entry != nullptr ? entry->interval : 0;
  }
  return minimumOf(kClientInterval, true);
}

uint32_t SensorController::effectiveBatch() {
  if (testMode_ == sensor::kTestIdle) {
    return 0;
  }
  if (testMode_ == sensor::kTestMonitored) {
    const SensorClient* entry = Monitored(*this);
    return entry != nullptr ? std::max(entry->batch, entry->interval) : 0;
  }
  uint32_t best = 0;
  for (const SensorClient& entry : entries_) {
    if (entry.sampling() && entry.enabled != 0 && entry.batch != 0) {
      // A batch shorter than the interval could not hold a single sample, so it is raised to the
      // interval. Interval 20000 with batch 5000 counts as 20000.
      const uint32_t batch = std::max(entry.batch, entry.interval);
      best = best == 0 ? batch : std::min(best, batch);
    }
  }
  // The clients' own quickest interval, not the rate the chip may run at above it: a client that
  // asked for 10 ms without a batch wants a sample every 10 ms, not a FIFO read for each of the
  // chip's samples.
  return best != 0 ? best : SensorController::effectiveInterval();
}

uint32_t SensorController::effectiveFourth() {
  if (testMode_ == sensor::kTestIdle) {
    return 0;
  }
  if (testMode_ == sensor::kTestMonitored) {
    const SensorClient* entry = Monitored(*this);
    return entry != nullptr ? entry->fourth : 0;
  }
  return minimumOf(kClientFourth, true);
}

void SensorController::setWakeMode(const void* client, uint32_t mode) {
  setValue(kClientWakeMode, mode, client);
}

uint32_t SensorController::minimumWakeMode() {
  if (testMode_ == sensor::kTestIdle) {
    return 0;
  }
  if (testMode_ == sensor::kTestMonitored) {
    const SensorClient* entry = Monitored(*this);
    return entry != nullptr ? entry->wakeMode : 0;
  }
  return minimumOf(kClientWakeMode, true);
}

// Keeps each due time half a chip interval early when the chip's interval changes. From 10000 to
// 5000 the lead shrinks from 5000 to 2500, so nextDue moves 2500 later. Clients without an
// interval are left out; setInterval phases them when they start.
void SensorController::rephase(uint32_t applied) {
  for (SensorClient& entry : entries_) {
    if (entry.sampling()) {
      entry.nextDue = AtLeastZero(static_cast<int64_t>(entry.nextDue) +
                                  entry.referenceInterval / 2 - applied / 2);
      entry.referenceInterval = applied;
    }
  }
  invalidateEarliest();
}

uint64_t SensorController::earliestDue() {
  // kUnknown is the largest 64-bit number, so it marks an empty cache and also starts the minimum.
  // With no sampling client it stays, and anyClientDue takes it to mean that nobody is due.
  if (earliest_ == kUnknown) {
    for (const SensorClient& entry : entries_) {
      if (entry.sampling()) {
        earliest_ = std::min(earliest_, entry.nextDue);
      }
    }
  }
  return earliest_;
}

bool SensorController::anyClientDue(uint64_t t, bool isEvent) {
  if (isEvent) {
    return true;
  }
  const uint64_t earliest = earliestDue();
  return earliest != kUnknown && t >= earliest;
}

// The dither spreads a still chip's calibrated samples over a count, so that they do not all read
// the same; test mode 8 replaces them by the test level instead.
void SensorController::applyDither(RecordHeader* const* records, size_t count) {
  if (owner_->outputMode() != MirskSensor::kOutputCalibrated || !IsAxisRecord(records[0]->type)) {
    return;
  }
  const int32_t amplitude = owner_->countsToUnits(testLevel_.level);
  if (amplitude == 0) {
    return;
  }
  if (amplitude == INT32_MAX) {
    Kalp_assert_fail("SensorController", __LINE__, static_cast<uint32_t>(amplitude));
  }
  // The offsets are spread evenly around 0. Amplitude 4 gives span 7, randomBelow returns 0 to 6,
  // and taking off 3 leaves -3 to 3. Amplitude 1 gives only 0.
  const uint32_t span = 2 * static_cast<uint32_t>(amplitude) - 1;
  // Drawn once per axis for the whole sample, so an accelerometer record and its unfiltered copy
  // get the same offsets.
  int32_t d[3];
  for (int32_t& value : d) {
    value = static_cast<int32_t>(randomBelow(span)) - (amplitude - 1);
  }
  // In kTestLevel a mode other than noise or constant leaves the samples as they came, without
  // dither.
  const bool level = testMode_ == sensor::kTestLevel;
  for (size_t i = 0; i < count; ++i) {
    AxisSample& s = AxesOf(records[i]);
    if (level && testLevel_.mode == sensor::kLevelNoise) {
      s.x = d[0];
      s.y = d[1];
      s.z = d[2];
    } else if (level && testLevel_.mode == sensor::kLevelConstant) {
      s.x = s.y = s.z = amplitude;
    } else if (!level) {
      s.x += d[0];
      s.y += d[1];
      s.z += d[2];
    }
  }
}

void SensorController::deliverToDue(RecordHeader* const* records, size_t count, bool isEvent) {
  const uint64_t t = records[0]->timestamp;
  if (!anyClientDue(t, isEvent)) {
    return;
  }
  // Changes the caller's records in place, once and ahead of the loop, so that all clients served
  // see the same numbers.
  applyDither(records, count);
  KalpServiceEntry* source = owner_->entry();
  for (SensorClient& entry : entries_) {
    if (entry.client == nullptr || (!isEvent && entry.interval == 0)) {
      continue;
    }
    if (!isEvent) {
      if ((flags_ & kDueClientsOnly) != 0 && testMode_ != sensor::kTestSelfTest &&
          entry.nextDue > t) {
        continue;
      }
      // The half chip interval tolerates samples that come a little early. For t 1000000, interval
      // 10000 and chip interval 5000 the next due time is 1007500: a sample at 1005000 is skipped
      // and one at 1009990 is taken.
      entry.nextDue = AtLeastZero(static_cast<int64_t>(t) + entry.interval -
                                  static_cast<int64_t>(entry.referenceInterval / 2));
      invalidateEarliest();
    }
    if (entry.client == monitored_) {
      // Counts records, not samples: an accelerometer sample with its copy adds 2.
      delivered_ += static_cast<uint32_t>(count);
    }
    for (size_t i = 0; i < count; ++i) {
      const RecordHeader& header = *records[i];
      Kalp_service_deliver(
          {source, header, Bytes(&header, sizeof header + header.length), kReportMayHold},
          KalpClient(entry.client));
    }
  }
}

void SensorController::deliver(RecordHeader* const* records, size_t count, bool isEvent) {
  if (count == 1 && records[0]->type == kRecordAccel) {
    AxisRecord copy = *reinterpret_cast<const AxisRecord*>(records[0]);
    copy.header.type = kRecordAccelUnfiltered;
    // Both records go out in one call. With two calls the first would move the due times on, and
    // the second record would then be held back as not yet due.
    RecordHeader* both[] = {records[0], &copy.header};
    deliverToDue(both, 2, isEvent);
    return;
  }
  deliverToDue(records, count, isEvent);
}

void GyroController::deliver(RecordHeader* const* records, size_t count, bool isEvent) {
  for (size_t i = 0; i < count; ++i) {
    if (records[i]->type == kRecordGyro) {
      // Corrected before the due check, so due times and the stamps that clients see share one
      // time: 1000000 becomes 998400.
      records[i]->timestamp -= kTimestampCorrection;
    }
  }
  SensorController::deliver(records, count, isEvent);
}

}  // namespace lumo
