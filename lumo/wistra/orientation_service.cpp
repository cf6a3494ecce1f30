// The orientation service's interface: look-ups, the host's configuration, its commands and
// descriptor, the endpoint's power, and what it tells the host, "ttw" and the motion service.

#include "lumo/wistra/orientation_service.h"

#include "lumo/abi/samples.h"
#include "lumo/kalp/kalp.h"
#include "lumo/wistra/compact_log.h"

namespace lumo::wistra {
namespace {

using namespace orientation;

constexpr uint32_t kSensorPage = 0xFF00;
constexpr uint32_t kAccelInstance = 3;
constexpr uint32_t kGyroInstance = 9;

/// The operation by which the motion service hears of a new orientation: byte 0 is the code.
constexpr uint32_t kNotifyWistra = 2;

/// Sensor page, usage 0x8A, report 2: one 8-bit array value 0..7 over vendor usages 0x64..0x6A,
/// then a 64-bit value.
constexpr uint8_t kDescriptor[] = {
    0x05, 0x20, 0x09, 0x8A, 0xA1, 0x01, 0x85, 0x02, 0x06, 0x0C, 0xFF, 0x19, 0x64, 0x2A, 0x6A, 0x00,
    0x15, 0x00, 0x26, 0x07, 0x00, 0x95, 0x01, 0x75, 0x08, 0x81, 0x00, 0x06, 0x00, 0xFF, 0x0A, 0x23,
    0x00, 0xA1, 0x00, 0x06, 0x15, 0xFF, 0x09, 0x02, 0x95, 0x01, 0x75, 0x40, 0x81, 0x02, 0xC0, 0xC0};
static_assert(sizeof kDescriptor == 48);

}  // namespace

// Each look-up may come back null; the pointer is kept as it is and tested before each use here,
// so a missing service costs only its own part. Both queues are attached to the loop before the
// data callbacks that push into them are registered, so no sample is pushed into a queue that has
// no handler yet.
void OrientationService::systemReady(RunLoop& loop) {
  wistra_ = Kalp_service_find_by_name("wistra");
  if (wistra_ == nullptr) {
    VORPEL_LOG("[Orientation] Could not find wistra");
  }
  ttw_ = Kalp_service_find_by_name("ttw");
  if (ttw_ == nullptr) {
    VORPEL_LOG("[Orientation] Could not find ttw");
  }
  accelerometer_ = sensors_.find(kSensorPage, kAccelInstance);
  gyro_ = sensors_.find(kSensorPage, kGyroInstance);
  accelQueue_.attach(loop, Bind<&OrientationService::onAccelerometer>(this));
  gyroQueue_.attach(loop, Bind<&OrientationService::onGyro>(this));
  activity_.attachTo(loop, Bind<&OrientationService::onActivity>(this));
  activity_.enable();
  if (gyro_ != nullptr) {
    sensors_.registerDataCallback(gyro_, Bind<&SensorQueue<32>::push>(&gyroQueue_));
  }
  if (accelerometer_ != nullptr) {
    sensors_.registerDataCallback(accelerometer_, Bind<&SensorQueue<32>::push>(&accelQueue_));
  }
}

KalpStatus OrientationService::setProperty(uint32_t id, Bytes value, KalpClient client) {
  // An enable request of any size other than four bytes goes to the base class too, so value.as
  // below reads exactly the bytes that arrived.
  if (id != kEnableProperty || value.size() != sizeof(uint32_t)) {
    return KalpService::setProperty(id, value, client);
  }
  // The accelerometer runs while the host wants orientation; the gyro may help only once the host
  // has said what kind of device this is.
  const bool on = value.as<uint32_t>() != 0;
  if (on) {
    VORPEL_LOG("[Orientation] AP wants orientation on");
    // With form factor 0 the accelerometer still starts below, but enabled_ stays false. A later
    // kConfigure only stores the form factor; enabled_ is worked out again at the next enable
    // request or endpoint wake.
    enabled_ = formFactor_ != 0;
  } else {
    VORPEL_LOG("[Orientation] AP wants orientation off");
    enabled_ = false;
    setGyro(false);
    clearGyroState();
  }
  // Only a change of state touches the sensor, so a repeated request keeps the samples gathered so
  // far. Without an accelerometer accelOn_ stays false.
  if (on != accelOn_ && accelerometer_ != nullptr) {
    accelOn_ = on;
    sensors_.setInterval(accelerometer_, on ? kIntervalUs : 0);
    if (!on) {
      // Queue, window and previous timestamp go together. If one stayed, the first decision after
      // the next start would mix samples from before and after the pause.
      accelQueue_.clear();
      accel_.Clear();
      previousAccel_ = 0;
    }
  }
  return KALP_ST_OK;
}

KalpStatus OrientationService::getInfo(Reply& out) {
  return out.append(Bytes(kDescriptor, sizeof kDescriptor), KALP_ST_NO_MEMORY);
}

KalpStatus OrientationService::processCommand(uint32_t op, Bytes in, Reply& out) {
  if (op != kCommandOperation || in.empty()) {
    return KalpService::processCommand(op, in, out);
  }
  switch (in[0]) {
    case kGetOrientation:
      // When the report does not fit, the reply stays empty and the status is still OK, so a
      // caller must look at the reply's length as well.
      if (out.room() >= sizeof report_) {
        VORPEL_LOG("[Orientation] Sending cached orientation %u", report_.code);
        return out.put(report_);
      }
      return KALP_ST_OK;
    case kConfigure: {
      // The structure is read from the start of the message, command byte included, so this size
      // covers the whole message and must be checked before the read.
      KALP_CHECK(in.size() >= sizeof(ConfigureCommand), KALP_ST_BAD_ARGUMENT);
      const auto command = in.as<ConfigureCommand>();
      formFactor_ = command.formFactor;
      seenCover_ = command.seenCover != 0;
      VORPEL_LOG("[Orientation] Config form factor %u, seen cover %u", formFactor_,
                 seenCover_ ? 1u : 0u);
      return KALP_ST_OK;
    }
    case kKeyboard: {
      KALP_CHECK(in.size() >= sizeof(KeyboardCommand), KALP_ST_BAD_ARGUMENT);
      keyboard_ = in.as<KeyboardCommand>().attached != 0;
      VORPEL_LOG("[Orientation] Keyboard state %u from AP", keyboard_ ? 1u : 0u);
      return KALP_ST_OK;
    }
    default:
      return KALP_ST_ERROR;
  }
}

// The gyro stops on both transitions, while the accelerometer's interval and accelOn_ stay as the
// host set them.
void OrientationService::endpointState(Endpoint&, bool awake) {
  VORPEL_LOG("[Orientation] Turning off gyro on endpoint power state change");
  setGyro(false);
  if (awake) {
    VORPEL_LOG("[Orientation] endpoint wake; resending %u", report_.code);
    // Only a decided orientation is worth resending.
    if (report_.timestamp != 0) {
      sendReport();
    }
    enabled_ = formFactor_ != 0;
  } else {
    VORPEL_LOG("[Orientation] endpoint off");
    enabled_ = false;
  }
}

void OrientationService::onActivity() {
  uint8_t value[120];
  activity_.readInto(value);
  // The activity record follows 8 bytes of the channel's value; its byte 9 says "moving".
  constexpr size_t kMoving = 8 + 9;
  // Only bit 0 counts, and it is stored as 0 or 2: a byte of 3 gives 2, a byte of 4 gives 0.
  const auto gross = static_cast<uint8_t>((value[kMoving] & 1) * 2);
  if (gross != grossState_) {
    VORPEL_LOG("[Orientation] Activity (%u), Orientation (%u)", gross, report_.code);
    grossState_ = gross;
    notifyTtw();
  }
}

void OrientationService::sendReport() {
  // The event carries the report's own timestamp, not the present time, so a resend at wake
  // repeats the time of the report it holds.
  Kalp_service_send_event(entry(), kReportMayHold, report_.timestamp, Bytes::Of(report_));
}

void OrientationService::notifyTtw() {
  if (ttw_ == nullptr) {
    return;
  }
  VORPEL_LOG("[Orientation] TTW Gross,%u, Face,%u, Vertical,%u", grossState_, faceState_,
             verticalState_);
  // The bytes have no tags, so their order is the contract with "ttw". The property id is the one
  // that setProperty receives here with a four-byte value.
  const uint8_t state[3] = {grossState_, faceState_, verticalState_};
  const KalpStatus status =
      Kalp_service_set_property(ttw_, kEnableProperty, Bytes(state, sizeof state), entry());
  if (status != KALP_ST_OK) {
    VORPEL_LOG("[Orientation] notifyTTW failed %d", status);
  }
}

void OrientationService::notifyWistra() {
  if (wistra_ == nullptr) {
    return;
  }
  const KalpStatus status =
      Kalp_service_call(wistra_, kNotifyWistra, Bytes::Of(report_.code), nullptr, entry());
  if (status != KALP_ST_OK) {
    VORPEL_LOG("[Orientation] notify wistra failed %d", status);
  }
}

void OrientationService::setGyro(bool on) {
  // Callers need not know the present state, as a repeated request does nothing. Without a gyro
  // gyroOn_ stays false.
  if (on == gyroOn_ || gyro_ == nullptr) {
    return;
  }
  gyroOn_ = on;
  sensors_.setInterval(gyro_, on ? kIntervalUs : 0);
  if (!on) {
    // Samples left in the queue would otherwise count as the start of the next run. The interval
    // is zeroed first, because a sample that came between the two steps in the other order would
    // stay queued.
    gyroQueue_.clear();
  }
}

}  // namespace lumo::wistra
