/*
 * Reduces the requests of all clients to one state of the chip, and passes its samples back to
 * them. setClientInterval stores a request in the controller; reconfigure then derives one
 * interval, batch and wake mode, and powers the chip up, configures it or shuts it down to match.
 * The driver's configure reports what it reached through publishRate and publishBatch, which
 * inform observers, state channels and the host. Samples travel the other way, through gate and
 * deliver to the controller. init binds that controller to its sensor before the service itself
 * starts.
 */
#include "lumo/sensors/sensor/MirskSensor.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/arithmetic.h"
#include "lumo/kalp/endpoint.h"
#include "lumo/kalp/kalp.h"
#include "lumo/kalp/registry.h"
#include "lumo/kalp/systick.h"

namespace lumo {

using namespace sensor;

const char MIRSK_TEST_CLIENT[] = "MIRSK_TEST_CLIENT";

// The table must run from the longest interval to the shortest, as the first row that is no longer
// than the request wins. With rows 200000, 100000 and 40000, a request of 150000 gets 100000; one
// of 30000 gets the last row, 40000, although that is slower than asked.
const IntervalCode& Kalp_quantize_interval(std::span<const IntervalCode> table, uint32_t interval) {
  if (table.empty()) {
    Kalp_assert_fail_msg(__FILE_NAME__, __LINE__, "Interval table not set");
  }
  for (const IntervalCode& row : table) {
    if (row.interval <= interval) {
      return row;
    }
  }
  return table.back();
}

uint32_t MirskSensor::quantizeInterval(uint32_t interval) const {
  // 0 means that nobody wants samples and must stay 0, where the table would turn it into its
  // shortest interval.
  return interval == 0 ? 0 : Kalp_quantize_interval(intervals_, interval).interval;
}

KalpStatus MirskSensor::getSupportedIntervals(uint32_t* dst, uint32_t capacity,
                                              uint32_t& count) const {
  count = 0;
  if (intervals_.empty()) {
    return KALP_ST_OK;
  }
  // Too small a buffer is refused before anything is written, and count stays 0.
  KALP_CHECK(capacity >= intervals_.size(), KALP_ST_BAD_ARGUMENT);
  for (const IntervalCode& row : intervals_) {
    dst[count++] = row.interval;
  }
  return KALP_ST_OK;
}

KalpStatus MirskSensor::setOperatingMode(uint32_t mode) {
  if (!hasCapability(2)) {
    return KALP_FAILURE(KALP_ST_REFUSED);
  }
  operatingMode_ = static_cast<uint8_t>(mode);
  return KALP_ST_OK;
}

KalpStatus MirskSensor::clearOperatingMode() {
  operatingMode_ = 0;
  // Without a client no request changes; the call only works out the state again from those
  // already stored.
  return setClientInterval(0, nullptr);
}

void MirskSensor::setIdentity(uint8_t deviceId, const char* vendor, const char* part,
                              const char* revision) {
  deviceId_ = deviceId;
  vendor_ = vendor;
  part_ = part;
  revision_ = revision;
}

// Appends, so that observers are told in the order in which they were added. The list links the
// caller's own object, which must outlive its membership. An observer must not be added twice: its
// next pointer is cleared here, which would break the chain it already belongs to.
void MirskSensor::addObserver(SensorObserver& observer, const void* owner) {
  observer.owner = owner;
  observer.next = nullptr;
  SensorObserver** link = &observers_;
  while (*link != nullptr) {
    link = &(*link)->next;
  }
  *link = &observer;
}

void MirskSensor::keepObserversOf(const void* owner) {
  // Walks the links and not the nodes, so that removing the first observer needs no special case.
  // After a removal the link stays put, because it already leads to the next candidate.
  for (SensorObserver** link = &observers_; *link != nullptr;) {
    if ((*link)->owner != owner) {
      *link = (*link)->next;
    } else {
      link = &(*link)->next;
    }
  }
}

template <typename Notify>
void MirskSensor::notify(Notify notify) {
  // The next pointer is read after the callback, so an observer must still exist when its callback
  // returns.
  for (SensorObserver* observer = observers_; observer != nullptr; observer = observer->next) {
    notify(*observer);
  }
}

KalpStatus MirskSensor::init(RunLoop& loop) {
  controller_->bind(*this);
  return KalpService::init(loop);
}

KalpStatus MirskSensor::getVendorDescriptor(uint8_t usage, Reply& out) {
  const uint8_t descriptor[] = {0x06, 0x00, 0xFF, 0x0A, usage, 0x00, 0xA1, 0x01, 0x15, 0x00,
                                0x26, 0xFF, 0x00, 0x75, 0x08,  0x95, 0x16, 0x81, 0x02, 0xC0};
  return out.append(Bytes(descriptor, sizeof descriptor), KALP_ST_NO_MEMORY);
}

void MirskSensor::prepareReporting() {
  check_ = component_check_find(name(), this);
  uint32_t intervals[SensorStateChannels::kMaxIntervals];
  uint32_t count = 0;
  // A sensor with more intervals than the channels can list publishes an empty list instead of a
  // shortened one.
  if (getSupportedIntervals(intervals, SensorStateChannels::kMaxIntervals, count) != KALP_ST_OK) {
    count = 0;
  }
  channels_.create(reinterpret_cast<uintptr_t>(entry()), name(), std::span(intervals, count));
}

void MirskSensor::systemReady(RunLoop& loop) {
  prepareReporting();
  if (systick_ == nullptr) {
    systick_ = &systick_service_get();
  }
  KalpService::systemReady(loop);
}

// The writer's interval moves its next due time by the change, and by half the change of the
// chip's interval since the writer was last phased, so that it keeps its place among the samples.
KalpStatus MirskSensor::setClientInterval(uint32_t interval, const void* client) {
  const uint32_t oldApplied = appliedInterval_;
  const uint32_t oldRequested = requestedInterval_;
  const SensorClient* before = client != nullptr ? controller_->find(client) : nullptr;
  // Copied out before setInterval changes the entry, since noteClientChange needs the old value to
  // tell a start from a stop.
  const uint32_t oldOwn = before != nullptr ? before->interval : 0;
  if (client != nullptr) {
    controller_->setInterval(client, interval, appliedInterval_);
  }
  const KalpStatus status = reconfigure();
  if (client != nullptr && client == endpoint()) {
    updateHostSamplesPerBatch();
  }
  noteClientChange(oldApplied, oldRequested, oldOwn, client);
  return status;
}

KalpStatus MirskSensor::reconfigure() {
  fourthValue_ = quantizeInterval(controller_->effectiveFourth());
  requestedInterval_ = quantizeInterval(controller_->effectiveInterval());
  effectiveBatch_ = controller_->effectiveBatch();
  wakeMode_ = wakeOverridden_ ? wakeOverride_ : controller_->minimumWakeMode();
  if (requestedInterval_ != 0) {
    // If something else already holds the chip on, only the clients' bit is added; the power
    // sequence, which resets the sample count, does not run again.
    if ((enableState_ & kEnabledByClients) == 0) {
      if (enableState_ == 0) {
        KALP_TRY(powerUp());
      } else {
        enableState_ |= kEnabledByClients;
      }
    }
    KALP_TRY(setStreaming(true));
    notify([](SensorObserver& o) { o.streamingChanged(true); });
    // Comes after power and streaming, as the driver writes to a chip that must already be
    // enabled.
    KALP_TRY(configure(requestedInterval_, effectiveBatch_));
    appliedBatch_ = effectiveBatch_;
    return KALP_ST_OK;
  }
  if (enableState_ == 0) {
    return KALP_ST_OK;
  }
  stopStreaming();
  const uint8_t old = enableState_;
  enableState_ &= ~kEnabledByClients;
  // Another holder's bit keeps the chip powered, though its streaming has stopped.
  if (enableState_ != 0 || old == enableState_) {
    return KALP_ST_OK;
  }
  if (const KalpStatus status = powerDown(); status != KALP_ST_OK) {
    // The chip may still be on, so the old state is restored and a later call tries the shutdown
    // again.
    enableState_ = old;
    return KALP_FAILURE(status);
  }
  return KALP_ST_OK;
}

KalpStatus MirskSensor::powerUp() {
  enableState_ |= kEnabledByClients;
  // KALP_ST_UNSUPPORTED counts as success, so a sensor without a power switch of its own can still
  // be enabled.
  if (const KalpStatus status = setPower(true);
      status != KALP_ST_OK && status != KALP_ST_UNSUPPORTED) {
    enableState_ = 0;
    return KALP_FAILURE(status);
  }
  notify([](SensorObserver& o) { o.powerChanged(true); });
  if (const KalpStatus status = setHardwareEnabled(true); status != KALP_ST_OK) {
    // Undoes the power step, so that a failed enable leaves neither the supply nor the state on.
    setPower(false);
    enableState_ = 0;
    return KALP_FAILURE(status);
  }
  channels_.setOnOff(SensorStateChannels::kOn);
  rawSamples_ = 0;
  // gate drops samples stamped up to this time, which gives the chip its settling delay.
  validFrom_ = Kalp_get_current_timestamp() + settlingDelay_;
  notify([](SensorObserver& o) { o.enabledChanged(true); });
  return KALP_ST_OK;
}

// The reverse of the way up: the chip, then its power.
KalpStatus MirskSensor::powerDown() {
  notify([](SensorObserver& o) { o.enabledChanged(false); });
  KALP_TRY(setHardwareEnabled(false));
  if (const KalpStatus status = setPower(false);
      status != KALP_ST_OK && status != KALP_ST_UNSUPPORTED) {
    return KALP_FAILURE(status);
  }
  notify([](SensorObserver& o) { o.powerChanged(false); });
  channels_.setOnOff(SensorStateChannels::kOff);
  validFrom_ = 0;
  return KALP_ST_OK;
}

// The chip no longer runs for anybody: the rate and batch go to 0, and the streaming stops.
void MirskSensor::stopStreaming() {
  // Brings the applied interval to 0, which makes gate reject late samples outside test mode and
  // makes the next configure see a changed rate.
  publishRate(0, 0, kLowNoise);
  appliedBatch_ = 0;
  publishBatch(0);
  broadcastBatch(0);
  notify([](SensorObserver& o) { o.streamingChanged(false); });
  setStreaming(false);
}

KalpStatus MirskSensor::forceOff() {
  if (enableState_ == 0) {
    return KALP_ST_OK;
  }
  stopStreaming();
  const uint8_t old = enableState_;
  // Clears every holder's bit, not only the clients'. Their requests stay in the controller, so
  // the next reconfigure can power the chip up again.
  enableState_ = 0;
  if (const KalpStatus status = powerDown(); status != KALP_ST_OK) {
    enableState_ = old;
    return KALP_FAILURE(status);
  }
  return KALP_ST_OK;
}

void MirskSensor::noteClientChange(uint32_t oldApplied, uint32_t oldRequested, uint32_t oldOwn,
                                   const void* client) {
  if (check_ == nullptr) {
    return;
  }
  const uint64_t now = Kalp_get_current_timestamp();
  // A start is judged by the applied interval, so it counts only once the driver has published a
  // rate; a stop is judged by the requested one.
  if (oldApplied == 0 && appliedInterval_ != 0) {
    component_check_call(*check_, ComponentCheck::kEnable, now);
  } else if (oldRequested != 0 && requestedInterval_ == 0) {
    component_check_call(*check_, ComponentCheck::kDisable, now);
  }
  if (client == nullptr || client != endpoint()) {
    return;
  }
  const SensorClient* entry = controller_->find(client);
  const uint32_t own = entry != nullptr ? entry->interval : 0;
  if (oldOwn == 0 && own != 0) {
    component_check_call(*check_, ComponentCheck::kHostEnable, now);
  } else if (oldOwn != 0 && own == 0) {
    component_check_call(*check_, ComponentCheck::kHostDisable, now);
  }
}

void MirskSensor::publishRate(uint32_t interval, uint32_t decimated, uint32_t mode) {
  notify([&](SensorObserver& o) { o.rateChanged(interval, decimated, mode); });
  // The record goes out only when the mode changes, so repeating a rate does not repeat it.
  if (mode != lastPowerMode_) {
    lastPowerMode_ = mode;
    struct PACKED {
      RecordHeader header;
      uint32_t mode;
    } record;
    Kalp_record_header_init(record.header, kRecordPowerMode, sizeof record.mode);
    record.mode = mode;
    Kalp_service_deliver({entry(), record.header, Bytes::Of(record), 0});
  }
  channels_.setSampleInterval(decimated);
  channels_.setPowerMode(interval == 0       ? SensorStateChannels::kPowerOff
                         : mode == kLowNoise ? SensorStateChannels::kPowerLowNoise
                                             : SensorStateChannels::kPowerLowPower);
  // Rephasing and the broadcast are tied to a real change, so publishing the same interval again
  // leaves the clients' due times alone.
  if (interval != appliedInterval_) {
    appliedInterval_ = interval;
    controller_->rephase(interval);
    // Whole hertz: 40000 µs gives 25, while an interval above one second gives 0, just as a
    // stopped sensor does.
    const uint32_t hz = base::DivideOrZero<uint32_t>(1'000'000, interval);
    const KalpBroadcast event{
        .kind = KalpBroadcast::kHook, .code = KalpBroadcast::kRateChanged, .data = Bytes::Of(hz)};
    Kalp_service_broadcast_op261(event, KalpClient(entry()));
  }
  decimatedInterval_ = decimated;
}

void MirskSensor::publishBatch(uint32_t period) {
  hardwareBatchPeriod_ = period;
  publishedBatchPeriod_ = period;
  // A stopped sensor shows 0, so a driver must publish its rate before its batch.
  const uint32_t shown = appliedInterval_ != 0 ? period : 0;
  notify([&](SensorObserver& o) { o.batchChanged(shown); });
  channels_.setBatchInterval(shown);
  updateHostSamplesPerBatch();
}

void MirskSensor::broadcastBatch(uint32_t period) {
  const KalpBroadcast event{.kind = KalpBroadcast::kHook,
                            .code = KalpBroadcast::kBatchChanged,
                            .data = Bytes::Of(period)};
  Kalp_service_broadcast_op261(event, KalpClient(entry()));
}

// The host's queue wakes it once for each of its batches: so many of the chip's periods, each
// holding period / interval of the host's samples.
void MirskSensor::updateHostSamplesPerBatch() {
  Endpoint* host = endpoint();
  const SensorClient* entry = host != nullptr ? controller_->find(host) : nullptr;
  const uint32_t h = entry != nullptr ? entry->interval : 0;
  const uint32_t b = entry != nullptr ? entry->batch : 0;
  const uint32_t p = hardwareBatchPeriod_;
  // With a batch of 1000000, a chip period of 300000 and a host interval of 100000, three whole
  // periods fit, or 900000 µs, which makes 9 samples. A zero period or interval gives 0.
  hostSamplesPerBatch_ = base::DivideOrZero(base::DivideOrZero(b, p) * p, h);
  if (host != nullptr) {
    // Capped at 32767, so that the cast cannot produce a negative threshold.
    host->setDoorbellThreshold(
        static_cast<int16_t>(std::min<uint32_t>(hostSamplesPerBatch_, INT16_MAX)));
  }
}

bool MirskSensor::gate(uint64_t t) {
  if (appliedInterval_ == 0 && controller_->testMode() == 0) {
    return false;
  }
  if (hostStream_ == 0 && !Kalp_calibrate_on_boot()) {
    return false;
  }
  // Counted before the time checks, so samples dropped while settling still use up sequence
  // numbers, and clients see a gap.
  ++rawSamples_;
  return t > validFrom_ && t > dropBefore_;
}

void MirskSensor::deliverAxes(uint16_t type, uint64_t t, int32_t temperature,
                              const std::array<int32_t, 3>& values, uint32_t isEvent) {
  AxisRecord record;
  Kalp_record_header_init(record.header, type, sizeof record.sample);
  record.header.timestamp = t;
  // Tag and sequence hold the low 16 bits of the same count and wrap together after 65535.
  record.header.tag = static_cast<uint16_t>(rawSamples_);
  record.sample = {.sequence = static_cast<uint16_t>(rawSamples_),
                   .isEvent = isEvent,
                   .x = values[0],
                   .y = values[1],
                   .z = values[2],
                   .temperature = temperature};
  deliver(record.header, isEvent != 0);
}

void MirskSensor::deliver(RecordHeader& record, bool isEvent) {
  RecordHeader* records[] = {&record};
  controller_->deliver(records, 1, isEvent);
}

}  // namespace lumo
