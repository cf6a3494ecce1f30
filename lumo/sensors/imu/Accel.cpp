#include "lumo/sensors/imu/Accel.h"

#include <cstdio>
#include <cstdlib>

#include "lumo/kalp/kalp.h"
#include "lumo/kalp/ping_pong.h"

namespace lumo {
namespace {

enum Property : uint32_t {
  kMotionDetection = 9,  // {threshold, duration}
  kExternalRecordSize = 81,
  kMotionConfiguration = 85,  // {mode, threshold, duration}
  kControllerValue = 208,
  kLatencyLimit = 225,  // µs; 0: none
  kUnsupported226 = 226,
  kGyroRateCalibration = 25,
};

/// Latencies below this are not worth a line.
constexpr uint32_t kLatencyWorthLogging = 1001;

struct MotionConfiguration {
  uint32_t mode;
  uint32_t threshold;
  uint32_t duration;
};

}  // namespace

KalpStatus Accel::getProperty(uint32_t id, Reply& out, KalpClient client) {
  switch (id) {
    case kExternalRecordSize:
      return out.put(static_cast<uint32_t>(sizeof(ExternalAccelRecord)));
    case kMotionConfiguration:
      KALP_CHECK(out.room() >= 20, KALP_ST_BAD_ARGUMENT);
      if (motion_.mode > kMotionThreshold) {
        return KALP_ST_UNSUPPORTED;
      }
      return out.put(MotionConfiguration{motion_.mode, motion_.threshold, motion_.duration});
    case kControllerValue:
      return controller_.getControllerValue(id, out);
    case kLatencyLimit:
      return out.put(latencyLimit_);
    case kUnsupported226:
      return KALP_ST_UNSUPPORTED;
    default:
      return OrvakImuSensor::getProperty(id, out, client);
  }
}

KalpStatus Accel::setProperty(uint32_t id, Bytes value, KalpClient client) {
  if (id != sensor::kTestLock && testLocked()) {
    return KALP_FAILURE(KALP_ST_NOT_READY);
  }
  switch (id) {
    case sensor::kInterval:
      KALP_TRY(OrvakImuSensor::setProperty(id, value, client));
      reevaluateMotion();
      return KALP_ST_OK;
    case kMotionDetection: {
      KALP_CHECK(value.holds<uint64_t>(), KALP_ST_BAD_ARGUMENT);
      const MotionConfiguration configuration{kMotionThreshold, value.as<uint32_t>(),
                                              value.as<uint32_t>(4)};
      return configureMotion(Bytes::Of(configuration), client.identity());
    }
    case kMotionConfiguration:
      return configureMotion(value, client.identity());
    case kControllerValue:
      return controller_.setControllerValue(id, value);
    case kLatencyLimit:
      KALP_CHECK(value.holds<uint32_t>(), KALP_ST_BAD_ARGUMENT);
      latencyLimit_ = value.as<uint32_t>();
      latencyMax_ = latencyReported_ = 0;
      return KALP_ST_OK;
    case kUnsupported226:
      return KALP_ST_UNSUPPORTED;
    default:
      return OrvakImuSensor::setProperty(id, value, client);
  }
}

KalpStatus Accel::configureMotion(Bytes value, const void* writer) {
  KALP_CHECK(value.holds<MotionConfiguration>(), KALP_ST_BAD_ARGUMENT);
  const auto configuration = value.as<MotionConfiguration>();
  switch (configuration.mode) {
    case kMotionOff:
      motion_.mode = kMotionOff;
      motion_.duration = 0;
      motion_.samples = motion_.raw = 0;
      break;
    case kMotionThreshold:
      KALP_CHECK(motion_.mode <= kMotionThreshold, KALP_ST_REFUSED);
      motion_.mode = kMotionThreshold;
      controller_.setValue(kClientMotionThreshold, configuration.threshold, writer);
      controller_.setValue(kClientMotionDuration, configuration.duration, writer);
      motion_.start = 0;
      motion_.threshold = controller_.minimumOf(kClientMotionThreshold, false);
      motion_.duration = controller_.minimumOf(kClientMotionDuration, false);
      motion_.samples = motion_.raw = 0;
      break;
    default:
      return KALP_ST_UNSUPPORTED;
  }
  reevaluateMotion();
  return setClientInterval(0, nullptr);
}

// A threshold of 0 would call every sample motion: it turns detection off.
void Accel::reevaluateMotion() {
  if (motion_.threshold == 0) {
    motion_.mode = kMotionOff;
  }
}

KalpStatus Accel::setPropertyByName(const char*, Bytes, KalpClient client) {
  for (const KalpBufferNode* node : external_) {
    if (node != nullptr && node == client.identity()) {
      return KALP_ST_OK;
    }
  }
  return KALP_ST_NOT_FOUND;
}

KalpStatus Accel::bufferAttached(KalpBufferNode& node) {
  for (KalpBufferNode*& slot : external_) {
    if (slot == nullptr) {
      slot = &node;
      externalPingPong_ += node.kind == kBufferKindPingPong;
      return KALP_ST_OK;
    }
  }
  Kalp_assert_fail_msg("Accel", __LINE__, "External client table full \n");
}

void Accel::bufferDetached(KalpBufferNode& node) {
  for (KalpBufferNode*& slot : external_) {
    if (slot == &node) {
      slot = nullptr;
      externalPingPong_ -= node.kind == kBufferKindPingPong;
      controller_.detach(&node);
      return;
    }
  }
}

bool Accel::describeClientExtra(const SensorClient& entry, uint32_t (&extra)[2]) const {
  extra[0] = entry.motionThreshold;
  extra[1] = entry.motionDuration;
  return entry.motionThreshold != 0 || entry.motionDuration != 0;
}

void Accel::sampleInput(const std::array<int32_t, 3>& raw, int32_t temperature, uint64_t recordTime,
                        bool lastInBurst) {
  const uint64_t t = recordTime - timestampOffset();
  if (gate(t)) {
    const bool due = claimDueClients(t);
    if (externalPingPong_ != 0 || softwareMotionActive() || due) {
      const Vector values = convert(raw, 1000);
      if (due) {
        sampleOutput(kRecordAccel, t, temperature, values, 0);
      }
      if (externalPingPong_ != 0) {
        writeExternal(values, temperature);
      }
      if (motion_.mode == kMotionThreshold) {
        detectMotion(t, temperature, values);
      }
    }
  }
  if (lastInBurst) {
    watchLatency(t);
  }
}

void Accel::writeExternal(const Vector& values, int32_t temperature) {
  const ExternalAccelRecord record{
      .type = kRecordAccelUnfiltered,
      .noDeadline = INT64_MAX,
      .sample = {.sequence = static_cast<uint16_t>(rawSamples()),
                 .isEvent = 0,
                 .x = values[0],
                 .y = values[1],
                 .z = values[2],
                 .temperature = temperature},
  };
  for (KalpBufferNode* node : external_) {
    if (node != nullptr && node->kind == kBufferKindPingPong) {
      PingPongBuffer_write(node, Kalp_get_current_timestamp(), Bytes::Of(record));
    }
  }
}

void Accel::detectMotion(uint64_t t, int32_t temperature, const Vector& values) {
  ++motion_.raw;
  const auto below = [&](int32_t v) {
    return static_cast<uint32_t>(std::abs(v)) < motion_.threshold;
  };
  if (below(values[0]) && below(values[1]) && below(values[2])) {
    motion_.start = 0;
    return;
  }
  if (motion_.start == 0) {
    motion_.start = t;
  }
  if (t - motion_.start > motion_.duration) {
    ++motion_.samples;
    sampleOutput(kRecordAccel, t, temperature, values, 1);
  }
}

void Accel::watchLatency(uint64_t t) {
  const uint64_t now = Kalp_get_current_timestamp();
  const auto latency = static_cast<uint32_t>(now > t ? now - t : 0);
  latencyMax_ = std::max(latencyMax_, latency);
  if (latencyMax_ > latencyReported_) {
    if (latencyMax_ >= kLatencyWorthLogging) {
      KALP_LOG("Accel latency increased from %d to %d", static_cast<int>(latencyReported_),
               static_cast<int>(latencyMax_));
    }
    latencyReported_ = latencyMax_;
  }
  if (latencyLimit_ != 0 && latencyLimit_ < latencyMax_) {
    Kalp_assert_fail_msg("Accel", __LINE__, "latency too large");
  }
}

void Accel::printComponentCheck(uint32_t type, DumpBuffer& report) {
  OrvakImuSensor::printComponentCheck(type, report);
  if (type != 3 || componentCheck() == nullptr) {
    return;
  }
  char text[96];
  std::snprintf(text, sizeof text, "motion-det: %u hw=%u thr=%u time=%u smpl=%u raw=%u",
                static_cast<unsigned>(motion_.mode), static_cast<unsigned>(motion_.hardware),
                static_cast<unsigned>(motion_.threshold), static_cast<unsigned>(motion_.duration),
                static_cast<unsigned>(motion_.samples), static_cast<unsigned>(motion_.raw));
  dump_push_string(report, text);
}

KalpStatus Gyro::setProperty(uint32_t id, Bytes value, KalpClient client) {
  if (id != sensor::kTestLock && testLocked()) {
    return KALP_FAILURE(KALP_ST_NOT_READY);
  }
  switch (id) {
    case kControllerValue:
      KALP_CHECK(value.holds<uint32_t>(), KALP_ST_BAD_ARGUMENT);
      setHold(1, value.as<uint32_t>() != 0);
      return KALP_ST_OK;
    case kGyroRateCalibration:
      return KALP_ST_OK;
    default:
      return OrvakImuSensor::setProperty(id, value, client);
  }
}

void Gyro::setHold(uint32_t bits, bool on) {
  const uint32_t before = holdMask_;
  holdMask_ = on ? holdMask_ | bits : holdMask_ & ~bits;
  if ((before == 0) != (holdMask_ == 0) && holdCallback_) {
    holdCallback_(holdMask_ != 0);
  }
}

void Gyro::sampleInput(const std::array<int32_t, 3>& raw, int32_t temperature,
                       uint64_t recordTime) {
  const uint64_t t = recordTime - timestampOffset();
  if (gate(t) && claimDueClients(t)) {
    sampleOutput(kRecordGyro, t, temperature, convert(raw, 1), 0);
  }
}

}  // namespace lumo
