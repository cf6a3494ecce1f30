#include "lumo/wistra/elevation.h"

#include "lumo/motion/activity/records.h"
#include "lumo/wistra/VorpelKalpService.h"
#include "lumo/wistra/compact_log.h"
#include "lumo/wistra/pressure_component.h"

namespace lumo::wistra {
namespace {

using namespace motion::activity;

constexpr uint32_t kPressureType = 0x20;
constexpr uint32_t kPressureInstance = 0x31;
constexpr uint8_t kGateCommand = 39;
constexpr uint8_t kActivityTypeCommand = 15;

}  // namespace

void ElevationComponent::start(RunLoop& loop, VorpelKalpService& service) {
  service_ = &service;
  if (Kalp_service_find(kPressureType, kPressureInstance) == nullptr) {
    return;  // without a barometer there is nothing to track
  }
  pressure_.attachTo(loop, Bind<&ElevationComponent::onPressure>(this));
  activity_.attachTo(loop, Bind<&ElevationComponent::onActivity>(this));
  steps_.attachTo(loop, Bind<&ElevationComponent::onStepRecord>(this));
  gate_.attachTo(loop, Bind<&ElevationComponent::onGate>(this));
  Vorpel_add_watcher(summaryListeners_, loop, Bind<&ElevationComponent::onSummaryListeners>(this));
  activity_.enable();
  started_ = true;
  tracker_.Start();
}

void ElevationComponent::command(Bytes record) {
  if (!started_ || record.empty()) {
    return;
  }
  switch (record[0]) {
    case motion::kConfigure:
      tracker_.Configure(record.as<uint8_t>(28) != 0, record.as<uint8_t>(48) != 0);
      break;
    case kActivityTypeCommand:
      tracker_.SetActivityType(record.as<uint8_t>(1), record.as<uint32_t>(5));
      break;
    case kGateCommand:
      gate_.enableOrDisable(record.as<uint8_t>(1) == 0);
      break;
    default:
      break;
  }
}

void ElevationComponent::onPressure() {
  Vorpel_pressure_events().drain(pressurePosition_, [&](const PressureStoreSample& sample) {
    tracker_.Pressure(sample.pressure, sample.temperature, sample.timestamp);
  });
}

void ElevationComponent::onActivity() {
  const auto value = activity_.read<sActivityValue>();
  tracker_.Activity(value.record.activityClass, value.record.windowTime);
}

void ElevationComponent::onStepRecord() { tracker_.StepRecord(steps_.read<sStepRecord>()); }

void ElevationComponent::onSummaryListeners() { tracker_.SummaryListenersChanged(); }

uint64_t ElevationComponent::Now() { return Kalp_get_current_timestamp(); }

bool ElevationComponent::HostAwake() { return service_->hostState() == kAwake; }

void ElevationComponent::SendRecord(const void* record, size_t size) {
  service_->sendRecord(Bytes(record, size));
}

void ElevationComponent::RequestWake(uint8_t reason) { service_->requestHostWake(reason); }

bool ElevationComponent::AlarmArmed(uint32_t trigger) {
  const AlarmTable& alarms = service_->alarms();
  return trigger == 20 ? alarms.flag20 : (trigger == 21 ? alarms.flag21 : false);
}

bool ElevationComponent::SummaryListened() { return Vorpel_count_enabled(summaryListeners_) != 0; }

void ElevationComponent::SetListening(bool on) {
  if (on) {
    pressurePosition_ = Vorpel_pressure_events().written();
  }
  pressure_.enableOrDisable(on);
  steps_.enableOrDisable(on);
}

void ElevationComponent::PublishFiltered(uint64_t time, float pressure) {
  filtered_.append({time, pressure});
}

void ElevationComponent::PublishSummary(const sElevationSummary& summary) {
  Vorpel_publish(Vorpel_channel(kStepContext), Bytes::Of(summary));
}

}  // namespace lumo::wistra
