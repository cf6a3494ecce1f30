#include "lumo/sensors/sensor/MirskSensor.h"

#include <cstring>

#include "lumo/kalp/kalp.h"
#include "lumo/sensors/sensor/random.h"

namespace lumo {

using namespace sensor;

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

KalpStatus MirskSensor::checkTestMode(uint32_t, uint32_t requested, Bytes) {
  switch (requested) {
    case kTestNone:
    case kTestLocked:
    case kTestActive:
    case kTestIdle:
    case kTestLevel:
    case kTestMonitored:
    case kTestLogRecords:
    case kTestOperatingMode:
      return KALP_ST_OK;
    default:
      return KALP_ST_UNSUPPORTED;
  }
}

void MirskSensor::setIdentity(uint8_t deviceId, const char* vendor, const char* part,
                              const char* revision) {
  deviceId_ = deviceId;
  vendor_ = vendor;
  part_ = part;
  revision_ = revision;
}

KalpStatus MirskSensor::getVendorDescriptor(uint8_t usage, Reply& out) {
  const uint8_t descriptor[] = {0x06, 0x00, 0xFF, 0x0A, usage, 0x00, 0xA1, 0x01, 0x15, 0x00,
                                0x26, 0xFF, 0x00, 0x75, 0x08,  0x95, 0x16, 0x81, 0x02, 0xC0};
  return out.append(Bytes(descriptor, sizeof descriptor), KALP_ST_NO_MEMORY);
}

KalpStatus MirskSensor::getText(const char* text, Reply& out) const {
  return out.append(Bytes(text, std::strlen(text) + 1), KALP_ST_NO_MEMORY);
}

KalpStatus MirskSensor::getIntervals(Reply& out, bool asRates) const {
  for (const IntervalCode& row : intervals_) {
    if (asRates && row.interval > 1'000'000) {
      continue;
    }
    const uint32_t value =
        asRates ? (row.interval == 0 ? 0 : 1'000'000 / row.interval) : row.interval;
    KALP_TRY(out.put(value, KALP_ST_BAD_ARGUMENT));
  }
  return KALP_ST_OK;
}

KalpStatus MirskSensor::getProperty(uint32_t id, Reply& out, KalpClient client) {
  switch (id) {
    case kInterval:
      return out.put(appliedInterval_);
    case kRawOutput:
      return out.put(uint32_t{outputMode_ == kOutputRaw});
    case kVendor:
      return getText(vendor_, out);
    case kPartName:
      return getText(part_, out);
    case kDeviceId:
      return out.put(uint32_t{deviceId_});
    case kRevision:
    case kFirmwareRevision:
      return getText(revision_, out);
    case kBatchInterval:
      return out.put(appliedBatch_);
    case kSupportedRates:
      return getIntervals(out, true);
    case kSupportedIntervals:
      return getIntervals(out, false);
    case kSettlingDelay:
      return out.put(settlingDelay_);
    default:
      return KalpService::getProperty(id, out, client);
  }
}

KalpStatus MirskSensor::setProperty(uint32_t id, Bytes value, KalpClient client) {
  switch (id) {
    case kInterval:
    case kBatchInterval:
    case kClientEnabled: {
      KALP_CHECK(value.holds<uint32_t>(), KALP_ST_BAD_ARGUMENT);
      const uint32_t word = value.as<uint32_t>();
      KALP_LOG("%s: setProperty client=%p(%s), prop=%#x, size=%d, value=%#x", name(),
               client.identity(), client.identity() == endpoint() ? "AP" : "other",
               static_cast<unsigned>(id), static_cast<int>(value.size()), word);
      if (!client) {
        return rearbitrate();
      }
      SensorClient& entry = controller_.take(client);
      if (id == kInterval) {
        controller_.setInterval(entry, word, appliedInterval_);
      } else if (id == kBatchInterval) {
        entry.batch = word;
      } else {
        entry.enabled = word != 0;
      }
      return rearbitrate();
    }
    case kForceOff:
      return powerDown();
    case kRawOutput:
      KALP_CHECK(value.holds<uint32_t>(), KALP_ST_BAD_ARGUMENT);
      outputMode_ = value.as<uint32_t>() != 0 ? kOutputRaw : kOutputCalibrated;
      return KALP_ST_OK;
    default:
      return KalpService::setProperty(id, value, client);
  }
}

KalpStatus MirskSensor::rearbitrate() {
  const uint32_t wanted = limitInterval(controller_.effectiveInterval());
  if (wanted == 0) {
    return enabled_ ? powerDown() : KALP_ST_OK;
  }
  const uint32_t interval = Kalp_quantize_interval(intervals_, wanted).interval;
  const uint32_t batch = controller_.effectiveBatch();
  if (!enabled_) {
    return powerUp(interval, batch);
  }
  if (interval == appliedInterval_ && batch == appliedBatch_) {
    return KALP_ST_OK;
  }
  KALP_TRY(configure(interval, batch));
  appliedBatch_ = batch;
  return KALP_ST_OK;
}

KalpStatus MirskSensor::powerUp(uint32_t interval, uint32_t batch) {
  if (const KalpStatus status = setPower(true);
      status != KALP_ST_OK && status != KALP_ST_UNSUPPORTED) {
    return KALP_FAILURE(status);
  }
  if (const KalpStatus status = setHardwareEnabled(true); status != KALP_ST_OK) {
    setPower(false);
    return KALP_FAILURE(status);
  }
  enabled_ = true;
  rawSamples_ = 0;
  validFrom_ = Kalp_get_current_timestamp() + settlingDelay_;
  KALP_TRY(configure(interval, batch));
  appliedBatch_ = batch;
  return setStreaming(true);
}

// Streaming, then the chip, then its power, as the reverse of the way up.
KalpStatus MirskSensor::powerDown() {
  if (!enabled_) {
    return KALP_ST_OK;
  }
  setStreaming(false);
  if (const KalpStatus status = setHardwareEnabled(false); status != KALP_ST_OK) {
    return KALP_FAILURE(status);
  }
  setPower(false);
  enabled_ = false;
  appliedBatch_ = 0;
  publishRate(0);
  return KALP_ST_OK;
}

void MirskSensor::publishRate(uint32_t interval) {
  if (interval != appliedInterval_) {
    controller_.rephase(interval);
  }
  appliedInterval_ = interval;
  const uint32_t hz = interval == 0 ? 0 : 1'000'000 / interval;
  const KalpBroadcast event{
      .kind = KalpBroadcast::kHook, .code = KalpBroadcast::kRateChanged, .data = Bytes::Of(hz)};
  Kalp_service_broadcast_op261(event, KalpClient(entry()));
}

void MirskSensor::publishBatch(uint32_t period) {
  const KalpBroadcast event{.kind = KalpBroadcast::kHook,
                            .code = KalpBroadcast::kBatchChanged,
                            .data = Bytes::Of(period)};
  Kalp_service_broadcast_op261(event, KalpClient(entry()));
}

bool MirskSensor::gate(uint64_t t) {
  ++rawSamples_;
  return enabled_ && t > validFrom_;
}

bool MirskSensor::claimDueClients(uint64_t t) {
  bool any = false;
  for (size_t i = 0; i < SensorController::kCapacity; ++i) {
    claimed_[i] = controller_.claimDue(controller_.entries()[i], t);
    any |= claimed_[i];
  }
  return any;
}

// The amplitude is the chip's worth of the test level, which comes to half a count of its output.
void MirskSensor::dither(std::array<int32_t, 3>& values) {
  if (outputMode_ != kOutputCalibrated) {
    return;
  }
  const int32_t amplitude = countsToUnits(kDitherLevel);
  if (amplitude <= 0) {
    return;
  }
  if (amplitude == INT32_MAX) {
    Kalp_assert_fail(__FILE_NAME__, __LINE__, static_cast<uint32_t>(amplitude));
  }
  for (int32_t& value : values) {
    value += static_cast<int32_t>(randomBelow(2 * static_cast<uint32_t>(amplitude) - 1)) -
             (amplitude - 1);
  }
}

void MirskSensor::deliverAxes(uint16_t type, uint64_t t, int32_t temperature,
                              const std::array<int32_t, 3>& values) {
  AxisRecord record;
  Kalp_record_header_init(record.header, type, sizeof record.sample);
  record.header.timestamp = t;
  record.header.tag = static_cast<uint16_t>(rawSamples());
  record.sample = {.sequence = static_cast<uint16_t>(rawSamples()),
                   .isEvent = 0,
                   .x = values[0],
                   .y = values[1],
                   .z = values[2],
                   .temperature = temperature};
  deliver(record.header, Bytes(&record, sizeof record));
}

void MirskSensor::deliver(const RecordHeader& header, Bytes record) {
  for (size_t i = 0; i < SensorController::kCapacity; ++i) {
    if (claimed_[i]) {
      Kalp_service_deliver({entry(), header, record, kReportMayHold},
                           KalpClient(controller_.entries()[i].client));
    }
  }
}

}  // namespace lumo
