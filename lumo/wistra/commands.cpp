// The host's motion commands: checked and queued on the endpoint's loop, then handled on "wistra"
// and handed to every component.

#include <cstring>

#include "lumo/kalp/KalpService.h"
#include "lumo/wistra/VorpelKalpService.h"
#include "lumo/wistra/compact_log.h"
#include "ulmex/kernel/parameters.h"

namespace lumo::wistra {
namespace {

/// The length of each command, by number from 1; 0 is never accepted.
constexpr uint16_t kCommandLengths[motion::kLastCommand] = {
    5,   3,  16, 4, 24, 54,  0, 0, 3, 28, 3, 81, 14, 16, 9, 56,  // 1-16
    8,   13, 6,  1, 2,  282, 1, 1, 2, 2,  0, 2,  0,  13, 0, 93,  // 17-32
    1,   3,  29, 2, 29, 9,   2, 5, 2, 12, 2, 2,  2,  4,  0, 0,   // 33-48
    0,   0,  0,  0, 0,  0,   0, 0, 0, 0,  0, 0,  0,  0,  0, 3,   // 49-64
    200,                                                         // 65
};

constexpr char kVersionText[] = "slatto9plumo:OrvakKalpFirmwareBuilder-1.0.0";

uint16_t CommandLength(uint8_t number) {
  return number >= 1 && number <= motion::kLastCommand ? kCommandLengths[number - 1] : 0;
}

}  // namespace

KalpStatus VorpelKalpService::processCommand(uint32_t op, Bytes in, Reply& out) {
  // Only the bytes that came are read; the rest of the two words show as zero.
  VORPEL_LOG("VorpelKalpService::processCommand(%d, ..., %d, ..., *%d) [%08x %08x]", op,
             static_cast<uint32_t>(in.size()), static_cast<uint32_t>(out.capacity()),
             in.as<uint32_t>(0), in.as<uint32_t>(4));
  if (op != motion::kCommandOperation) {
    return KALP_ST_UNSUPPORTED;
  }
  if (!ready()) {
    VORPEL_LOG("VorpelKalpService::processCommand() called when not ready.");
    return KALP_ST_NOT_READY;
  }
  if (in.empty() || CommandLength(in[0]) == 0 || in.size() != CommandLength(in[0])) {
    VORPEL_LOG("Received bad command. inBufferSize=%u", static_cast<uint32_t>(in.size()));
    return KALP_ST_UNSUPPORTED;
  }
  {
    ULX_lock_guard locked(&queue_.lock);
    if (queue_.count == kQueueSlots) {
      VORPEL_LOG("Command buffer full.");
      return KALP_ST_BUSY;
    }
    const size_t slot = (queue_.head + queue_.count) % kQueueSlots;
    in.copyTo(queue_.slots[slot], kSlotBytes);
    queue_.lengths[slot] = static_cast<uint16_t>(in.size());
    ++queue_.count;
  }
  RunLoopEventSource_signal(queue_.source);
  out.clear();
  return KALP_ST_OK;
}

void VorpelKalpService::dispatchCommands() {
  for (;;) {
    uint8_t record[kSlotBytes];
    size_t length = 0;
    {
      ULX_lock_guard locked(&queue_.lock);
      if (queue_.count == 0) {
        return;
      }
      std::memcpy(record, queue_.slots[queue_.head], kSlotBytes);
      length = queue_.lengths[queue_.head];
      queue_.head = static_cast<uint16_t>((queue_.head + 1) % kQueueSlots);
      --queue_.count;
    }
    const Bytes command(record, length);
    handleCommand(command);
    for (VorpelServiceComponent* component : Vorpel_components()) {
      component->command(command);
    }
  }
}

void VorpelKalpService::handleCommand(Bytes record) {
  switch (record[0]) {
    case motion::kPing:
      ping(record);
      break;
    case motion::kOverrideGpio:
      sideband_.overrideGpio(record[1], record[2]);
      break;
    case motion::kSetAlarm:
      setAlarm(record);
      break;
    case motion::kConfigure:
      configure(record);
      break;
    case motion::kOnBodyParameters:
      VORPEL_LOG("OnBodyDetectionParams");
      Vorpel_publish(Vorpel_channel(kOnBodyParameters), record.from(4).first(77));
      break;
    case motion::kPressureBiasFit: {
      const auto fit = record.as<motion::PressureBiasFitCommand>();
      VORPEL_LOG(
          "PressureBiasFit fMedianTemperatureOffsetCoefficient=%f, "
          "fPressureMedToc_FactoryTemp=%f",
          fit.coefficient, fit.offset);
      Vorpel_publish(Vorpel_channel(kPressureBiasFit), record);
      break;
    }
    case motion::kStateRecord:
      record.copyTo(stateRecord, sizeof stateRecord);
      sentFlags |= kStateRecordValid;
      break;
    case motion::kDeviceMotionCommand:
      Vorpel_publish(Vorpel_channel(kDeviceMotionCommand), record);
      break;
    default:
      break;
  }
}

void VorpelKalpService::ping(Bytes record) {
  const uint32_t value = record.as<uint32_t>(1);
  VORPEL_LOG("Ping %d", value);
  uint8_t reply[8] = {motion::kRecordPing};
  std::memcpy(reply + 1, &value, sizeof value);
  sendRecord(Bytes(reply, sizeof reply));
}

void VorpelKalpService::setAlarm(Bytes record) {
  const auto alarm = record.as<motion::SetAlarmCommand>();
  VORPEL_LOG("SetAlarm clear=%d, trigger=%d, duration=%llu", alarm.clear, alarm.trigger,
             static_cast<unsigned long long>(alarm.duration));
  if (alarm.trigger >= motion::kAlarmTriggers) {
    VORPEL_LOG("Invalid trigger: %d", alarm.trigger);
    return;
  }
  const bool arm = alarm.clear == 0;
  alarms_.durations[alarm.trigger] = arm ? alarm.duration : AlarmTable::kDisarmed;
  if (alarm.trigger == 21) {
    alarms_.flag21 = arm;
  } else if (alarm.trigger == 20) {
    alarms_.flag20 = arm;
  }
}

void VorpelKalpService::configure(Bytes record) {
  const auto c = record.as<motion::Configuration>();
  VORPEL_LOG(
      "Configure enableStepCounting=%u enableActivity=%u activityForceCodeTransition=%u "
      "stepCountingForceCodeTransition=%u enableThreshold=%u enableOnBodyDetection=%u "
      "stickyISP=%u ISPMode=%u LogLevel=%d sendState=%u consumeBasebandSpeedInActivity=%u",
      c.enableStepCounting, c.enableActivity, c.activityForceCodeTransition,
      c.stepCountingForceCodeTransition, c.enableThreshold, c.enableOnBodyDetection, c.stickyISP,
      c.ISPMode, c.LogLevel, c.sendState, c.consumeBasebandSpeedInActivity);
  VORPEL_LOG(
      "Configure fallStatsMode=%u fallStatsSensorRecordingActive=%u simulateEvent=%u "
      "userStudyPressureDataCollection=%u detectorEnabled=%u lastReplyLumoTimestamp=%llu",
      c.fallStatsMode, c.fallStatsSensorRecordingActive, c.simulateEvent,
      c.userStudyPressureDataCollection, c.detectorEnabled,
      static_cast<unsigned long long>(c.lastReplyLumoTimestamp));
  VORPEL_LOG(
      "Configure ignoreDynamicBias=%d gyroCoexDuringBasebandFirmwareLoad=%u "
      "gateDynamicBiasOnChargerStatus=%u supportsOISImprovements=%d gyroCoexDuringTopSpeakerUse=%d "
      "compassCoexDuringBasebandUse=%d",
      c.ignoreDynamicBias, c.gyroCoexDuringBasebandFirmwareLoad, c.gateDynamicBiasOnChargerStatus,
      c.supportsOISImprovements, c.gyroCoexDuringTopSpeakerUse, c.compassCoexDuringBasebandUse);
  if (c.enableThreshold != 0) {
    VORPEL_LOG("Bad configuration.");
    const uint8_t refused[8] = {motion::kRecordRefused};
    sendRecord(Bytes(refused, sizeof refused));
    return;
  }
  activity_.enableOrDisable(c.enableActivity != 0);
  stepCount_.enableOrDisable(c.enableStepCounting != 0);
  oneByteState_.enableOrDisable(c.enableStepCounting != 0);
  stepHistory_.enableOrDisable(c.enableStepCounting != 0);
  onBody_.enableOrDisable(c.enableOnBodyDetection != 0);
  if (configuration_.enableActivity == 0 && c.enableActivity != 0) {
    sentFlags &= ~kSentActivity;
  }
  if (configuration_.enableStepCounting == 0 && c.enableStepCounting != 0) {
    sentFlags &= ~kSentStepCount;
  }
  if (configuration_.enableOnBodyDetection == 0 && c.enableOnBodyDetection != 0) {
    sentFlags &= ~kSentOnBody;
  }
  Vorpel_log_set_level(c.LogLevel);
  configuration_ = c;
  configuration_.sendState = 0;
  if (c.sendState != 0) {
    sendState();
  }
  Vorpel_publish(Vorpel_channel(kConfiguration), record);
}

void VorpelKalpService::sendState() {
  sendVersion();
  if ((sentFlags & kSentActivity) != 0) {
    uint8_t value[120];
    activity_.readInto(value);
    sendActivity(value);
  }
  if ((sentFlags & kSentStepCount) != 0) {
    uint8_t value[64];
    stepCount_.readInto(value);
    sendStepCount(value);
    sendOneByteState(oneByteState_.read<uint8_t>());
  }
  if ((sentFlags & kStateRecordValid) != 0) {
    sendStateRecord();
  }
  if ((sentFlags & kSentOnBody) != 0) {
    uint8_t value[8];
    onBody_.readInto(value);
    sendOnBody(value);
  }
}

void VorpelKalpService::sendVersion() {
  struct PACKED {
    uint8_t record;
    ULX_build_id build;
    char version[111];
  } record{};
  record.record = motion::kRecordBuildVersion;
  record.build = ULX_image_build_id;
  std::memcpy(record.version, kVersionText, sizeof kVersionText);
  static_assert(sizeof record == 128);
  sendRecord(Bytes::Of(record));
}

}  // namespace lumo::wistra
