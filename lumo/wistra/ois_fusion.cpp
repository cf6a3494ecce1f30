// The fusion for optical stabilisation: its clients, its rates and its report.

#include "lumo/wistra/ois_fusion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lumo/abi/motion.h"
#include "lumo/kalp/kalp.h"
#include "lumo/motion/channel_records.h"
#include "lumo/wistra/VorpelKalpService.h"
#include "lumo/wistra/compact_log.h"

namespace lumo::wistra {
namespace {

using motion::sVec3;
using torvi::OisReport;

constexpr uint32_t kSensorPage = 0xFF00;
constexpr uint32_t kAccelInstance = 3;
constexpr uint32_t kGyroInstance = 9;
constexpr uint32_t kAccelIntervalUs = 10000;
constexpr uint32_t kGyroIntervalUs = 1000;
constexpr float kDefaultPredictionS = 0.015f;
// A configured prediction at or below this counts as not set.
constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kHighMotion = 0.6f;
constexpr uint8_t kRecordOis = 22;

// Where the motion configuration keeps the Torvi settings.
constexpr size_t kOverrideFlag = 7;
constexpr size_t kApClient = 8;
constexpr size_t kOverrideMode = 9;
constexpr size_t kOverrideIntervalS = 13;
constexpr size_t kPredictionS = 17;
constexpr size_t kLevelOffset = 21;

// Copies the bytes because offsets 13, 17 and 21 are not multiples of four, so reading a float in
// place could be misaligned.
float FloatAt(const uint8_t* bytes, size_t offset) {
  float value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

void PutQuat(OisReport& report, size_t offset, motion::sQuat q) {
  const float values[4] = {q.x, q.y, q.z, q.w};
  std::memcpy(reinterpret_cast<uint8_t*>(&report) + offset, values, sizeof values);
}

}  // namespace

void VorpelKalpSensorFusionOIS::attach(RunLoop& loop, VorpelKalpService& service) {
  service_ = &service;
  accelerometer_ = sensors_.find(kSensorPage, kAccelInstance);
  gyro_ = sensors_.find(kSensorPage, kGyroInstance);
  if (accelerometer_ != nullptr) {
    sensors_.registerDataCallback(accelerometer_, Bind<&SensorQueue<16>::push>(&accelQueue_));
  }
  if (gyro_ != nullptr) {
    sensors_.registerDataCallback(gyro_, Bind<&SensorQueue<64>::push>(&gyroQueue_));
  }
  torvi_ = Kalp_service_find_by_name("torvi");
  if (torvi_ == nullptr) {
    VORPEL_LOG("[OIS] Cannot find torvi.");
  }
  torviFullRate_ = Kalp_service_find_by_name("torvi_full_rate");
  if (torviFullRate_ == nullptr) {
    VORPEL_LOG("[OIS] Cannot find torvi_full_rate.");
  }
  // Attached here but enabled only by startOrStop, so a bias value starts the integrator only
  // while the fusion runs. The other two listeners stay enabled, since they are what starts and
  // stops it.
  attitude_.attachTo(loop, Bind<&VorpelKalpSensorFusionOIS::startFromSnapshot>(this));
  configuration_.attachTo(loop, Bind<&VorpelKalpSensorFusionOIS::onTorviConfiguration>(this));
  interval_.attachTo(loop, Bind<&VorpelKalpSensorFusionOIS::onTorviInterval>(this));
  configuration_.enable();
  interval_.enable();
  gyroQueue_.attach(loop, Bind<&VorpelKalpSensorFusionOIS::onSensors>(this));
  accelQueue_.attach(loop, Bind<&VorpelKalpSensorFusionOIS::onSensors>(this));
}

void VorpelKalpSensorFusionOIS::startOrStop(bool start) {
  VORPEL_LOG("[OIS] start/stop,%d", start ? 1 : 0);
  if (start) {
    attitude_.enable();
    // Gyro samples are ignored from here until startFromSnapshot sets the bit again, so nothing is
    // integrated with a bias from an earlier run.
    state = static_cast<uint8_t>(state & ~kStarted);
    sensors_.setInterval(accelerometer_, kAccelIntervalUs);
    sensors_.setBatchInterval(accelerometer_, 1);
    sensors_.setInterval(gyro_, kGyroIntervalUs);
    sensors_.setBatchInterval(gyro_, 1);
    accelHead = accelCount = 0;
    // Read after the interval has been requested, because the integrator's step and the report
    // ratio must follow the gyro's own figure rather than the request.
    gyroIntervalUs = sensors_.getU32Property(gyro_, 0);
    integrator.Reset(static_cast<float>(gyroIntervalUs) * 1e-6f, predictIntervalS);
    recomputeRates();
  } else {
    attitude_.disable();
    for (KalpServiceEntry* sensor : {accelerometer_, gyro_}) {
      sensors_.setInterval(sensor, 0);
      sensors_.setBatchInterval(sensor, 0);
    }
    // Samples still queued at the stop would otherwise be handled as the first ones of the next
    // start.
    gyroQueue_.clear();
    accelQueue_.clear();
  }
}

void VorpelKalpSensorFusionOIS::startFromSnapshot() {
  // The whole value is kept because processGyroSample copies the report's uncertainty from it,
  // starting at byte 48.
  attitude_.readInto(snapshot);
  state |= kStarted;
  const auto bias = attitude_.read<motion::sGyroBiasState>();
  // The bias to take out is the learnt part plus the temperature model's, when it has one.
  sVec3 total;
  for (int axis = 0; axis < 3; ++axis) {
    total[axis] =
        bias.dynamicBias[axis] + (bias.temperatureBiasValid != 0 ? bias.temperatureBias[axis] : 0);
  }
  integrator.Start(total);
}

void VorpelKalpSensorFusionOIS::onTorviConfiguration() {
  configuration_.readInto(torviConfig);
  const bool override = torviConfig[kOverrideFlag] != 0;
  state = static_cast<uint8_t>(override ? state | kOverride : state & ~kOverride);
  uint8_t mode = torviConfig[kOverrideMode];
  // While the override flag is set the mode can rise but not fall: with mode 2 in force, a
  // configuration asking for 1 leaves it at 2. With the flag clear, the new mode is taken as it
  // is.
  if (override && mode < overrideMode) {
    VORPEL_LOG("[OIS] override mode %u -> %u\n", overrideMode, mode);
    mode = overrideMode;
  }
  recomputeRates();
  overrideMode = mode;
  // Comes after the override bit is updated, because applyClients reads that bit to decide whether
  // a stop is allowed.
  applyClients(torviConfig[kApClient] != 0, torviClient != 0);
}

void VorpelKalpSensorFusionOIS::onTorviInterval() {
  const uint64_t value = interval_.read<uint64_t>();
  // The upper 32 bits are the interval in µs and bit 0 says whether Torvi is a client:
  // 0x0000138800000001 means 5000 µs with the client on.
  const auto interval = static_cast<uint32_t>(value >> 32);
  VORPEL_LOG("[OIS] torvi intvl %u --> %u", torviIntervalUs, interval);
  torviIntervalUs = interval;
  recomputeRates();
  applyClients(apClient != 0, (value & 1) != 0);
}

void VorpelKalpSensorFusionOIS::recomputeRates() {
  const float overrideSeconds = FloatAt(torviConfig, kOverrideIntervalS);
  const auto overrideUs = overrideSeconds > 0 ? static_cast<uint32_t>(overrideSeconds * 1e6f) : 0;
  const uint32_t interval = overrideUs != 0 ? overrideUs : torviIntervalUs;
  // The number of gyro samples per Torvi report, rounded to the nearest and never below 1. An
  // interval of 5000 µs over a 1000 µs gyro gives 5, and 2500 µs gives 3. A positive interval in
  // the configuration takes the place of Torvi's own.
  ratio = gyroIntervalUs == 0
              ? 1
              : std::max<uint32_t>(
                    1, static_cast<uint32_t>(std::lround(static_cast<double>(interval) /
                                                         static_cast<double>(gyroIntervalUs))));
  // Restarts the count, so a full period passes before the next due report: with a ratio of 5, the
  // fifth sample from here is due.
  countdown = ratio;
  const float prediction = FloatAt(torviConfig, kPredictionS);
  // Zero, negative and NaN settings all fail this comparison and fall back to 15 ms.
  predictIntervalS = prediction > kEpsilon ? prediction : kDefaultPredictionS;
  VORPEL_LOG("[OIS] rate,%u,cnt,%u,gyrointvl,%u,torviintvl,%u,overrideintvl,%u,predictintval,%u",
             ratio, ratio, gyroIntervalUs, torviIntervalUs, overrideUs,
             static_cast<uint32_t>(std::lround(predictIntervalS * 1e6f)));
}

void VorpelKalpSensorFusionOIS::applyClients(bool ap, bool torvi) {
  VORPEL_LOG("[OIS] clients updated,AP,%d->%d,Torvi,%d->%d", apClient, ap ? 1 : 0, torviClient,
             torvi ? 1 : 0);
  apClient = ap ? 1 : 0;
  torviClient = torvi ? 1 : 0;
  const bool want = ap || torvi;
  const bool running = (state & kRunning) != 0;
  // Only the first client to come and the last to leave change anything; a second client joining
  // or leaving is just recorded.
  if (want == running) {
    return;
  }
  // The override holds a running fusion on when its last client leaves. The running bit stays set,
  // so a later call made with the override cleared and still no client does the stop.
  if ((state & kOverride) != 0 && running) {
    VORPEL_LOG("[OIS] Overriding ISPEnable.  %u -> %u\n", want ? 1u : 0u, 1u);
    return;
  }
  startOrStop(want);
  state = static_cast<uint8_t>(want ? state | kRunning : state & ~kRunning);
}

void VorpelKalpSensorFusionOIS::onSensors() {
  // The accelerometer queue is drained first, so the gyro samples handled below can already report
  // these entries.
  accelQueue_.drain([&](const QueuedSample& sample) {
    // When the ring is full this slot is the oldest entry: with head 3 and count 8 the index is 11
    // % 8 = 3. The head then moves to 4, so the oldest sample is the one lost.
    accelRing[(accelHead + accelCount) % kAccelRing] = {sample.timestamp, sample.value};
    if (accelCount == kAccelRing) {
      accelHead = (accelHead + 1) % kAccelRing;
    } else {
      ++accelCount;
    }
    accelerometerSample(sample.value, sample.timestamp);
  });
  gyroQueue_.drain(
      [&](const QueuedSample& sample) { processGyroSample(sample.timestamp, sample.value); });
}

void VorpelKalpSensorFusionOIS::processGyroSample(uint64_t timestamp, sVec3 degreesPerSecond) {
  if ((state & kStarted) == 0) {
    return;
  }
  integrator.Feed(degreesPerSecond, timestamp);
  // Decided for each gyro sample, but the report is built whether due or not, since the full-rate
  // link takes all of them.
  const bool due = countdown <= 1;
  countdown = due ? ratio : countdown - 1;

  OisReport report{};
  report.length = OisReport::kSize;
  report.gyroTimestamp = timestamp;
  PutQuat(report, offsetof(OisReport, attitude), integrator.attitude());
  PutQuat(report, offsetof(OisReport, predicted), integrator.predicted());
  std::memcpy(report.uncertainty, snapshot + 48, sizeof report.uncertainty);
  // The larger of the two motion inputs plus the configured offset, floored at 0. An offset of 0.1
  // with inputs 0.3 and 0.55 gives 0.65, which is above 0.6 and counts as high motion.
  const float level = std::max(
      0.0f, FloatAt(torviConfig, kLevelOffset) + std::max(motionInputs[0], motionInputs[1]));
  report.motionLevel = level;
  highMotion = level > kHighMotion ? 1 : 0;
  // The order is a priority: high motion hides both status flags, and statusB hides statusA.
  report.mode = highMotion != 0 ? OisReport::kHighMotion
                : statusB       ? OisReport::kNotConverged
                : statusA       ? OisReport::kMatched
                                : OisReport::kNormal;
  const sVec3 rate = integrator.correctedRate();
  for (int axis = 0; axis < 3; ++axis) {
    report.rate[axis] = rate[axis];
  }
  // All ones stands for no accelerometer sample; a due report replaces it below when the ring
  // holds one.
  report.accelTimestamp = ~uint64_t{0};
  if (overrideMode == 2) {
    // A pattern by which the host checks the path end to end.
    auto* bytes = reinterpret_cast<uint8_t*>(&report);
    report.mode = OisReport::kTestPattern;
    const uint64_t now = Kalp_get_current_timestamp();
    std::memcpy(bytes + 26, &timestamp, sizeof timestamp);
    std::memcpy(bytes + 34, &now, sizeof now);
    std::memset(bytes + 42, 0x5a, 8);
  }
  // Each due report takes one entry, oldest first. With a 10 ms accelerometer and a 5 ms Torvi
  // interval, about every second report carries one.
  if (due && accelCount != 0) {
    const AccelEntry& oldest = accelRing[accelHead];
    accelHead = (accelHead + 1) % kAccelRing;
    --accelCount;
    report.flags |= OisReport::kHasAccelerometer;
    report.accelTimestamp = oldest.timestamp;
    report.accel[0] = oldest.g.x;
    report.accel[1] = oldest.g.y;
    report.accel[2] = oldest.g.z;
  }
  if (torviFullRate_ != nullptr) {
    report.flags |= OisReport::kEverySample;
    send(torviFullRate_, report);
  }
  if (!due) {
    return;
  }
  // The full-rate link's bit must not leak into this copy: Torvi sees it only when the ratio is 1,
  // where its reports really do cover every sample.
  report.flags = static_cast<uint8_t>((report.flags & ~OisReport::kEverySample) |
                                      (ratio == 1 ? OisReport::kEverySample : 0));
  if (torvi_ != nullptr) {
    send(torvi_, report);
  }
  if (overrideMode != 0) {
    uint8_t record[1 + sizeof report];
    record[0] = kRecordOis;
    // Stamped again just before sending, so the host's copy carries a later time than the one sent
    // to Torvi.
    if (overrideMode == 2) {
      const uint64_t now = Kalp_get_current_timestamp();
      std::memcpy(reinterpret_cast<uint8_t*>(&report) + 34, &now, sizeof now);
    }
    std::memcpy(record + 1, &report, sizeof report);
    service_->sendRecord(Bytes(record, sizeof record), kReportMayHold);
  }
}

void VorpelKalpSensorFusionOIS::send(KalpServiceEntry* link, const OisReport& report) {
  // The report says its own length; a report that disagrees is a fault of this code.
  if (report.length != sizeof report) {
    Kalp_assert_fail_msg(__FILE_NAME__, __LINE__, "sizeof(T) == data.header.size");
  }
  Kalp_service_call_op288(link, 0, Bytes::Of(report), KalpClient(this));
}

}  // namespace lumo::wistra
