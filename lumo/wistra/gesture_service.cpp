// The gesture service's interface: its descriptor, commands, schedule and reports.

#include "lumo/wistra/gesture_service.h"

#include <algorithm>
#include <cmath>

#include "lumo/abi/samples.h"
#include "lumo/kalp/kalp.h"
#include "lumo/motion/units.h"
#include "lumo/wistra/compact_log.h"

namespace lumo::wistra {
namespace {

using namespace gesture;

constexpr uint32_t kSensorPage = 0xFF00;
constexpr uint32_t kAccelInstance = 3;
constexpr uint64_t kPauseUs = 999'999;
/// The reason with which "wakehint" wakes the host for a confirmed gesture: the report's id.
constexpr uint32_t kWakeReason = Report::kReportId;

/// Vendor page 0xFF0C, usage 3: 16 bytes of 0..255.
constexpr uint8_t kDescriptor[] = {0x06, 0x0C, 0xFF, 0x09, 0x03, 0xA1, 0x01, 0x85, 0x00, 0x15, 0x00,
                                   0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x10, 0x81, 0x02, 0xC0};
static_assert(sizeof kDescriptor == 21);

}  // namespace

void GestureService::systemReady(RunLoop& loop) {
  accelQueue_.attach(loop, Bind<&GestureService::onAccelerometer>(this));
  accelerometer_ = sensors_.find(kSensorPage, kAccelInstance);
  if (accelerometer_ != nullptr) {
    sensors_.registerDataCallback(accelerometer_, Bind<&SensorQueue<32>::push>(&accelQueue_));
  }
}

KalpStatus GestureService::setProperty(uint32_t id, Bytes value, KalpClient client) {
  if (id != kReportsProperty || value.size() != sizeof(uint32_t)) {
    return KalpService::setProperty(id, value, client);
  }
  const uint32_t level = value.as<uint32_t>();
  KALP_CHECK(level <= kEvery, KALP_ST_BAD_ARGUMENT);
  hostWants_ = level == kEvery;
  const bool on = level != kOff;
  if (on != accelOn_ && accelerometer_ != nullptr) {
    accelOn_ = on;
    sensors_.setInterval(accelerometer_, on ? kIntervalUs : 0);
    if (!on) {
      accelQueue_.clear();
      detector_.Clear();
    }
  }
  return KALP_ST_OK;
}

KalpStatus GestureService::getInfo(Reply& out) {
  return out.append(Bytes(kDescriptor, sizeof kDescriptor), KALP_ST_NO_MEMORY);
}

KalpStatus GestureService::processCommand(uint32_t op, Bytes in, Reply& out) {
  if (op != kCommandOperation || in.empty()) {
    return KalpService::processCommand(op, in, out);
  }
  if (in[0] >= std::size(kCommandLengths) || in.size() != kCommandLengths[in[0]]) {
    return KALP_ST_UNSUPPORTED;
  }
  bool accepted;
  switch (in[0]) {
    case kControlMode: {
      const auto command = in.as<ControlModeCommand>();
      VORPEL_LOG("[Gesture] Received Control Mode,%d,Options,%d", command.mode, command.options);
      detector_.setGestureMode((command.options & 1) != 0);
      const uint64_t now = Kalp_get_current_timestamp();
      if (command.mode == kModeClear) {
        detector_.Clear();
      } else if (command.mode == kModeRestart && command.options == 0 &&
                 now - lastSample_ > kPauseUs) {
        detector_.Clear();
        lastSample_ = now;
      }
      accepted = true;
      break;
    }
    case kSchedule:
      accepted = schedule(in.as<ScheduleCommand>());
      break;
    default:
      return KALP_ST_UNSUPPORTED;
  }
  if (out.room() >= sizeof(uint32_t)) {
    return out.put(uint32_t{accepted ? 1u : 0u});
  }
  return KALP_ST_OK;
}

bool GestureService::schedule(const ScheduleCommand& command) {
  if (command.value == 0) {
    scheduled_ = 0;
    return true;
  }
  if (scheduled_ == kScheduleEntries) {
    return false;
  }
  const uint64_t after =
      scheduled_ != 0 ? schedule_[scheduled_ - 1].due : Kalp_get_current_timestamp();
  schedule_[scheduled_++] = {.due = after + command.delay, .value = command.value};
  return true;
}

void GestureService::onAccelerometer() {
  accelQueue_.drain([&](const QueuedSample& sample) {
    lastSample_ = sample.timestamp;
    detector_.Feed(sample.value, sample.timestamp);
    if (scheduled_ != 0 && schedule_[0].due <= sample.timestamp) {
      const uint8_t value = schedule_[0].value;
      std::copy(schedule_ + 1, schedule_ + scheduled_, schedule_);
      --scheduled_;
      report({.reportId = Report::kReportId, .code = value}, sample.timestamp);
    }
  });
}

void GestureService::OnNotification(void* self,
                                    const VorpelGesturePreDetector::sNotification& notice) {
  auto& service = *static_cast<GestureService*>(self);
  service.report({.reportId = Report::kReportId,
                  .code = notice.code,
                  .startPose = notice.startPose,
                  .endPose = notice.endPose,
                  .mode = notice.mode},
                 notice.timestamp);
}

void GestureService::report(Report report, uint64_t timestamp) {
  report.hostWants = hostWants_ ? 1 : 0;
  const motion::sVec3 view = detector_.viewGravity();
  const float tilt = motion::ToDegrees(std::atan2(std::hypot(view.x, view.y), -view.z));
  if (detector_.state() == 2 && tilt < 30) {
    if (std::fabs(view.y) >= std::fabs(view.x)) {
      report.direction = view.y < 0 ? 1 : 2;
    } else {
      report.direction = view.x < 0 ? 3 : 4;
    }
  }
  if (report.code == lastCode_ && report.mode == 0) {
    return;
  }
  lastCode_ = report.code;
  if (report.code == kGestureConfirmed) {
    wakeHost();
  }
  if (hostWants_ || report.code == kGestureConfirmed) {
    Kalp_service_send_event(entry(), kReportMayHold, timestamp, Bytes::Of(report));
  }
}

void GestureService::wakeHost() {
  if (wakehint_ == nullptr) {
    wakehint_ = Kalp_service_find_by_name("wakehint");
  }
  if (wakehint_ != nullptr) {
    Kalp_service_call(wakehint_, KALP_OP_SET_VALUE, Bytes::Of(kWakeReason), nullptr, entry());
  }
}

}  // namespace lumo::wistra
