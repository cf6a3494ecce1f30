// The service's bring-up, its properties and descriptor, the host's wake, the accelerometer's
// history and the flush of the compact log.

#include "lumo/wistra/VorpelKalpService.h"

#include <cstring>

#include "lumo/abi/samples.h"
#include "lumo/kalp/threads.h"
#include "lumo/kalp/trace.h"
#include "lumo/motion/motion_fsm.h"
#include "lumo/wistra/compact_log.h"

namespace lumo::wistra {
namespace {

// Pages and instances name the sensors for findSensors, which uses instance 3 as the accelerometer
// and instance 9 as the gyro.
constexpr uint32_t kSensorPage = 0xFF00;
constexpr uint32_t kAccelInstance = 3;
constexpr uint32_t kGyroInstance = 9;
// 10,000 µs between samples makes 100 samples a second.
constexpr uint32_t kAccelIntervalUs = 10000;
constexpr double kQ16 = 65536.0;

/// Vendor page 0xFF0C, usage 1, one application collection of five 8-bit inputs.
constexpr uint8_t kDescriptor[] = {0x06, 0x0C, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x00, 0x15, 0x00,
                                   0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x05, 0x81, 0x02, 0xC0};

/// The code with which the host is rung, by the reason that a component gives.
constexpr uint16_t kWakeCodes[] = {5, 34, 34, 6, 34, 5, 34, 34, 26};
// Reasons outside 1 to 9 get this code, which the table also holds for reasons 2, 3, 5, 7 and 8.
constexpr uint16_t kOtherWakeCode = 34;

/// The motion machines' changes of state, in the compact log and as trace points.
void LogTransition(uint8_t machine, uint8_t event, uint8_t from, uint8_t to) {
  VORPEL_LOG("[FSM] %u,event,%u,transition,from,%u,to,%u", machine, event, from, to);
  trace_point(kTracePointLevel, kTracePointCategory(machine), 0, {event, from, to});
}

}  // namespace

// A LogLevel of -1 stands for "not configured yet": while it lasts, reporting() is false and
// flushLog passes deliver as false.
VorpelKalpService::VorpelKalpService() : sideband_(*this) {
  configuration_.command = motion::kConfigure;
  configuration_.LogLevel = -1;
  configuration_.proactiveMinGap = 900;
}

// The order matters: the run loop must exist before registerSources attaches to it, and the
// components start once the sources are in place. A failed sensor lookup ends the bring-up early,
// so no source is attached, no component starts and ready() stays false.
void VorpelKalpService::systemReady(RunLoop& loop) {
  mainWorkLoop = &loop;
  Vorpel_log_take_motion_library();
  motion::MotionFsm_setObserver(LogTransition);
  runLoop_ = &RunLoop_create(threads::kWistra);
  if (!findSensors()) {
    return;
  }
  // A missing peer is logged and the bring-up goes on, so users of basebandPeer() must expect
  // null.
  basebandPeer_ = Kalp_service_find_by_name("qvt");
  if (basebandPeer_ == nullptr) {
    VORPEL_LOG("Cannot find jastel.");
  }
  registerSources(loop);
  startComponents();
  // Set last, so a component that asks ready() from within its own start gets false.
  status_ |= kReady;
}

// The accelerometer must be found and must accept the data callback. The gyro need only be found:
// broadcastHook compares its entry with the sender of a rate change.
bool VorpelKalpService::findSensors() {
  accelerometer_ = sensors_.find(kSensorPage, kAccelInstance);
  if (accelerometer_ == nullptr ||
      sensors_.registerDataCallback(
          accelerometer_, Bind<&VorpelKalpService::onAccelerometer>(this)) != KALP_ST_OK) {
    return false;
  }
  gyro_ = sensors_.find(kSensorPage, kGyroInstance);
  return gyro_ != nullptr;
}

// Attaching decides the loop on which a handler runs: dispatchCommands and onActivityClass go to
// runLoop_, beside the components. Enabling is a separate step, and activity_, stepCount_,
// oneByteState_, stepHistory_ and onBody_ are only attached here.
void VorpelKalpService::registerSources(RunLoop& loop) {
  wakeListener_.attachTo(loop, Bind<&VorpelKalpService::drainWakeRequests>(this));
  wakeListener_.enable();
  Vorpel_add_watcher(accelWatcher_, loop, Bind<&VorpelKalpService::onAccelDemand>(this));
  RunLoop_attach(*runLoop_, queue_.source, Bind<&VorpelKalpService::dispatchCommands>(this));
  activity_.attachTo(loop, Bind<&VorpelKalpService::onActivity>(this));
  stepCount_.attachTo(loop, Bind<&VorpelKalpService::onStepCount>(this));
  oneByteState_.attachTo(loop, Bind<&VorpelKalpService::onOneByteState>(this));
  stepHistory_.attachTo(loop, Bind<&VorpelKalpService::onStepContext>(this));
  RunLoop_attach(loop, logFlush_, Bind<&VorpelKalpService::flushLog>(this));
  // The log gets its signal after logFlush_ has a handler, so that a signal has somewhere to go.
  Vorpel_log_set_signal(&logFlush_);
  if (KalpServiceEntry* baseband = Kalp_service_find_by_name("baseband")) {
    const KalpStatus status = Kalp_service_register_data_callback(
        baseband, Bind<&VorpelKalpService::onSpeedPacket>(this), KalpClient(this));
    if (status != KALP_ST_OK) {
      VORPEL_LOG("Baseband service registration failed: 0x%08x", status);
    }
  }
  activityClass_.attachTo(*runLoop_, Bind<&VorpelKalpService::onActivityClass>(this));
  activityClass_.enable();
  sideband_.start();
  threeWords_.attachTo(loop, Bind<&VorpelKalpService::onThreeWords>(this));
  threeWords_.enable();
  compassCalibration_.attachTo(loop, Bind<&VorpelKalpService::onCompassCalibration>(this));
  compassCalibration_.enable();
  onBody_.attachTo(loop, Bind<&VorpelKalpService::onOnBody>(this));
  deviceMotionDemand_.registerCallback({});
}

void VorpelKalpService::startComponents() {
  for (VorpelServiceComponent* component : Vorpel_components()) {
    component->start(*runLoop_, *this);
  }
}

// Only 212 and 213 can be read back; setProperty hands 214 to 216 to their channels without
// keeping a copy.
KalpStatus VorpelKalpService::getProperty(uint32_t id, Reply& out, KalpClient) {
  switch (id) {
    case motion::kFlag212:
      return out.put(property212, KALP_ST_TOO_LARGE);
    case motion::kValue213:
      return out.put(property213, KALP_ST_TOO_LARGE);
    default:
      return KALP_ST_UNSUPPORTED;
  }
}

KalpStatus VorpelKalpService::setProperty(uint32_t id, Bytes value, KalpClient) {
  // The word properties need exactly four bytes, checked before anything is stored or published. A
  // flag is compared with 0 rather than cast, so 256 becomes 1, where a cast to a byte would give
  // 0.
  const bool word = value.size() == sizeof(uint32_t);
  switch (id) {
    case motion::kFlag212:
      KALP_CHECK(word, KALP_ST_BAD_ARGUMENT);
      property212 = value.as<uint32_t>() != 0 ? 1 : 0;
      publishProperties212And213();
      return KALP_ST_OK;
    case motion::kValue213:
      KALP_CHECK(word, KALP_ST_BAD_ARGUMENT);
      property213 = value.as<uint32_t>();
      publishProperties212And213();
      return KALP_ST_OK;
    case motion::kPassThrough214:
      // Listeners keep 17 bytes; a shorter value reaches them zero-filled.
      Vorpel_publish(Vorpel_channel(kProperty214), value);
      return KALP_ST_OK;
    case motion::kFlag215:
    case motion::kFlag216: {
      KALP_CHECK(word, KALP_ST_BAD_ARGUMENT);
      const uint8_t flag = value.as<uint32_t>() != 0 ? 1 : 0;
      Vorpel_publish(Vorpel_channel(id == motion::kFlag215 ? kProperty215 : kProperty216),
                     Bytes::Of(flag));
      return KALP_ST_OK;
    }
    default:
      return KALP_ST_UNSUPPORTED;
  }
}

// A change to either property sends both. The packed layout has the flag at byte 0 and the value
// at bytes 4 to 7; the three bytes between are zero.
void VorpelKalpService::publishProperties212And213() {
  struct PACKED {
    uint8_t flag;
    uint8_t reserved[3];
    uint32_t value;
  } properties{property212, {}, property213};
  Vorpel_publish(Vorpel_channel(kProperties212And213), Bytes::Of(properties));
}

KalpStatus VorpelKalpService::getInfo(Reply& out) {
  out.clear();
  return out.append(Bytes(kDescriptor, sizeof kDescriptor), KALP_ST_TOO_LARGE);
}

KalpStatus VorpelKalpService::stream(uint32_t argument, Bytes buffer, KalpClient,
                                     const StreamCompletion* completion) {
  return sideband_.configure(argument, buffer, completion);
}

// The state is stored before the signals go out because the handlers test it: flushLog and the
// alarms' drainPending return at once unless it is kAwake.
void VorpelKalpService::endpointState(Endpoint&, bool awake) {
  hostState_ = awake ? kAwake : kAsleep;
  if (awake) {
    RunLoopEventSource_signal(logFlush_);
    if (awakeSignal_ != nullptr) {
      RunLoopEventSource_signal(*awakeSignal_);
    }
  }
}

void VorpelKalpService::broadcastHook(uint32_t code, Bytes data, KalpClient sender) {
  if (code != KalpBroadcast::kRateChanged || gyro_ == nullptr || sender.identity() != gyro_) {
    return;
  }
  // The gyro announces its rate in Hz.
  const uint32_t hz = data.as<uint32_t>();
  Vorpel_publish(Vorpel_channel(kGyroRate), Bytes::Of(hz));
}

void VorpelKalpService::sendRecord(Bytes record, uint32_t flags) {
  Kalp_service_send_event(entry(), flags, Kalp_get_current_timestamp(), record);
}

// Handing the reason to "main" keeps the test and the change of hostState_ in wake() on one loop.
// Before systemReady there is no loop to compare with, and the call goes straight through.
void VorpelKalpService::requestHostWake(uint8_t reason) {
  RunLoop& current = RunLoop_current();
  if (mainWorkLoop == nullptr || &current == mainWorkLoop) {
    wake(reason);
    return;
  }
  wakeRequests.append(reason);
}

void VorpelKalpService::drainWakeRequests() {
  wakeRequests.drain(wakeReadCount, [this](uint8_t reason) { wake(reason); });
}

// One request is enough for a sleeping host: later reasons are dropped until endpointState reports
// sleep again. As hostState_ starts at kAwake, no wake record goes out before the first such
// report.
void VorpelKalpService::wake(uint8_t reason) {
  if (hostState_ == kWakeRequested || hostState_ == kAwake) {
    return;
  }
  VORPEL_LOG("Waking AP.  reason=%d", reason);
  hostState_ = kWakeRequested;
  // Reasons count from 1 and the table from 0: reason 4 reads kWakeCodes[3], which is 6, and
  // reason 9 reads the last entry, 26. Reasons 0 and 10 both give 34.
  const uint16_t code = reason >= 1 && reason <= 9 ? kWakeCodes[reason - 1] : kOtherWakeCode;
  const uint8_t record[8] = {motion::kRecordWake, reason};
  sendRecord(Bytes(record, sizeof record), kReportWake | kReportWakeCode(code));
}

void VorpelKalpService::onAccelerometer(const Publication& publication) {
  if (publication.header.type != kRecordAccel || !publication.payload.holds<AxisRecord>()) {
    return;
  }
  const auto record = publication.payload.as<AxisRecord>();
  if (record.sample.isEvent != 0) {
    return;
  }
  // The raw axes are 16.16 fixed point, so -65536 becomes -1.0 g. The timestamp comes from the
  // record's header, not from the time of arrival.
  accelStore_.append({.x = static_cast<float>(record.sample.x / kQ16),
                      .y = static_cast<float>(record.sample.y / kQ16),
                      .z = static_cast<float>(record.sample.z / kQ16),
                      .timestamp = record.header.timestamp});
}

// The sensor's rate follows the number of enabled listeners on the sample channel; with none left
// the interval is set to 0.
void VorpelKalpService::onAccelDemand() {
  sensors_.setInterval(accelerometer_,
                       Vorpel_count_enabled(accelWatcher_) != 0 ? kAccelIntervalUs : 0);
}

// Returning early leaves the ring untouched; endpointState signals this source again when the host
// wakes, so the flush is only put off.
void VorpelKalpService::flushLog() {
  if (hostState_ != kAwake) {
    return;
  }
  const bool deliver = configuration_.LogLevel != -1;
  Vorpel_log_with_ring([&](motion::CompactLogRing& ring) {
    ring.flush(deliver, [&](const motion::LogPacket& packet) {
      sendRecord(Bytes::Of(packet), kReportMayHold);
    });
  });
}

void VorpelKalpService::onSpeedPacket(const Publication& publication) {
  sideband_.onSpeedPacket(publication.payload);
}

}  // namespace lumo::wistra
