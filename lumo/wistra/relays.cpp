/*
 * Passes sensor and motion data between channels, the host and the other motion components,
 * thinning it on the way. Compass samples go into a shared store, and their range of magnitudes
 * goes to the host through the service. Activity values are published again on a second channel,
 * and gyro bias values become host records. Host commands travel the other way, and each component
 * acts on its own command code in byte 0 and ignores the others. The components share no state
 * with each other, but those that use service_ need start to run before their handlers do.
 */
#include "lumo/wistra/relays.h"

#include <cmath>
#include <cstring>

#include "lumo/abi/motion.h"
#include "lumo/abi/samples.h"
#include "lumo/motion/channel_records.h"
#include "lumo/wistra/VorpelKalpService.h"

namespace lumo::wistra {
namespace {

constexpr uint32_t kSensorPage = 0xFF00;
constexpr uint32_t kCompassInstance = 10;
constexpr uint32_t kCompassIntervalUs = 10000;
constexpr uint64_t kBiasReportGapUs = 1000000;
constexpr float kQ16 = 65536.0f;

CompassStore compass_store(kCompassSamples);

/// A compass record: the three axes and a fourth value, each Q16.16.
struct PACKED CompassRecord {
  RecordHeader header;
  uint16_t sequence;
  uint32_t isEvent;
  int32_t x, y, z, fourth;
};
// The offsets hold only because the structure is packed: the header ends at 24, the sequence takes
// 2 bytes and isEvent 4, which puts x at 30. Three axes of 4 bytes then put fourth at 42.
ASSERT_OFFSET(CompassRecord, x, 30);
ASSERT_OFFSET(CompassRecord, fourth, 42);

// Offsets count from the activity record, not from the channel's value, which has 8 bytes before
// it: offset 9 is byte 17 of the value. A span must end within the 72 bytes of lastForwarded_.
struct Span {
  uint8_t offset;
  uint8_t size;
};
/// The fields of the activity record whose change is worth telling a sleeping host.
constexpr Span kComparedFields[] = {{0, 4},  {4, 1},  {5, 1},  {7, 1},  {8, 1},  {9, 1}, {11, 1},
                                    {30, 1}, {31, 1}, {64, 1}, {44, 4}, {48, 8}, {56, 8}};

}  // namespace

CompassStore& Vorpel_compass_samples() { return compass_store; }

void CompassRelay::start(RunLoop&, VorpelKalpService& service) {
  service_ = &service;
  // The relay is a client of the compass for good: the calibration listens to every sample and
  // keeps learning the hard iron while nobody else wants the field, so the compass stays at
  // 100 Hz whatever the host's own clients ask.
  KalpServiceEntry* compass = sensors_.find(kSensorPage, kCompassInstance);
  if (compass != nullptr &&
      sensors_.registerDataCallback(compass, Bind<&CompassRelay::onSample>(this)) == KALP_ST_OK) {
    sensors_.setInterval(compass, kCompassIntervalUs);
  }
}

void CompassRelay::command(Bytes record) {
  if (record[0] == motion::kResetFieldRange) {
    resetRange();
  }
}

void CompassRelay::resetRange() {
  // A magnitude is never negative, so the first sample after a reset replaces both limits. The
  // member initialisers hold the same values, so no reset is needed before the first sample.
  minimum_ = 3.4028235e38f;
  maximum_ = -1.0f;
  counter_ = 0;
}

void CompassRelay::onSample(const Publication& publication) {
  if (publication.header.type != kRecordCompass || !publication.payload.holds<CompassRecord>()) {
    return;
  }
  const auto record = publication.payload.as<CompassRecord>();
  const CompassSample sample{.x = static_cast<float>(record.x) / kQ16,
                             .y = static_cast<float>(record.y) / kQ16,
                             .z = static_cast<float>(record.z) / kQ16,
                             .fourth = static_cast<float>(record.fourth) / kQ16,
                             .timestamp = record.header.timestamp};
  compass_store.append(sample);
  const float magnitude =
      std::sqrt(sample.x * sample.x + sample.y * sample.y + sample.z * sample.z);
  minimum_ = std::fmin(minimum_, magnitude);
  maximum_ = std::fmax(maximum_, magnitude);
  // At 100 Hz, 180000 samples make one report every 30 minutes. The limits are not cleared after a
  // report, so each range covers all samples since the start or the last reset.
  counter_ = (counter_ + 1) % kReportEvery;
  if (counter_ == 0) {
    const motion::FieldRangeRecord range{.record = motion::kRecordFieldRange,
                                         .reserved = {},
                                         .maximum = maximum_,
                                         .minimum = minimum_};
    service_->sendRecord(Bytes::Of(range));
  }
}

ActivityRecordFilter::ActivityRecordFilter() {
  const uint32_t unset = 0xFFFF0000;
  std::memcpy(lastForwarded_ + 64, &unset, sizeof unset);
}

void ActivityRecordFilter::start(RunLoop& loop, VorpelKalpService& service) {
  service_ = &service;
  activity_.attachTo(loop, Bind<&ActivityRecordFilter::onActivity>(this));
  activity_.enable();
}

void ActivityRecordFilter::onActivity() {
  uint8_t value[120];
  activity_.readInto(value);
  const uint8_t* record = value + 8;
  // An awake host gets each value without a comparison; the comparison serves only the other
  // states.
  if (service_->hostState() != kAwake) {
    bool same = true;
    for (const Span& field : kComparedFields) {
      same = same &&
             std::memcmp(record + field.offset, lastForwarded_ + field.offset, field.size) == 0;
    }
    if (same) {
      return;
    }
  }
  // The whole value goes out, its first 8 bytes included, so subscribers find the record at the
  // same place as on the source channel.
  Vorpel_publish(Vorpel_channel(kActivityChanged), Bytes(value, sizeof value));
  // This is the last record forwarded, not the last received, so slow changes add up until a
  // compared field differs. It is also kept while the host is awake, so the first comparison
  // afterwards is against what the host side last got.
  std::memcpy(lastForwarded_, record, sizeof lastForwarded_);
}

void GyroBiasForwarder::start(RunLoop& loop, VorpelKalpService& service) {
  service_ = &service;
  bias_.attachTo(loop, Bind<&GyroBiasForwarder::onBias>(this));
  // This is the same mode that a command with byte 1 at zero returns to; enable is called only
  // after a command with another value.
  bias_.request();
}

void GyroBiasForwarder::command(Bytes record) {
  if (record[0] != motion::kGyroBiasReports) {
    return;
  }
  if (record[1] != 0) {
    bias_.enable();
  } else {
    bias_.request();
  }
}

void GyroBiasForwarder::onBias() {
  const uint64_t now = Kalp_get_current_timestamp();
  // The gap counts from the last record sent, and a value inside it is dropped, not kept for
  // later. After a record at 5000000, a value at 5600000 is dropped and one at 6000000 is sent.
  if (now - lastRecord_ < kBiasReportGapUs) {
    return;
  }
  const auto v = bias_.read<motion::sGyroBiasState>();
  motion::GyroBiasRecord record{};
  record.record = motion::kRecordGyroBias;
  record.ready = v.ready;
  record.converged = v.converged;
  for (size_t axis = 0; axis < 3; ++axis) {
    // The temperature part counts only while its flag is set: 0.30 and 0.05 give 0.35 with the
    // flag and 0.30 without it.
    record.bias[axis] =
        v.dynamicBias[axis] + (v.temperatureBiasValid != 0 ? v.temperatureBias[axis] : 0.0f);
  }
  record.timeUs = v.timeUs;
  record.modelUncertainty = v.modelUncertainty;
  record.zeroRateUpdates = v.zeroRateUpdates;
  service_->sendRecord(Bytes::Of(record));
  lastRecord_ = now;
}

void GpsSpeedForwarder::command(Bytes record) {
  if (record[0] == motion::kGpsSpeed) {
    // The record is published with its command byte, so the speed data starts after byte 0.
    Vorpel_publish(Vorpel_channel(kGpsSpeed), record);
  }
}

}  // namespace lumo::wistra
