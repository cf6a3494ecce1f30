// Elevation and floors as a motion component: it feeds the barometer's events and the activity
// engine's step and activity records to the tracker, and carries the tracker's results onto their
// channels and to the host.
#pragma once

#include <cstdint>

#include "lumo/motion/activity/elevation_tracker.h"
#include "lumo/wistra/channels.h"
#include "lumo/wistra/component.h"
#include "lumo/wistra/sample_store.h"

namespace lumo::wistra {

class ElevationComponent final : public VorpelServiceComponent,
                                 private motion::activity::ElevationPort {
 public:
  ElevationComponent() : tracker_(*this) {}
  void start(RunLoop& loop, VorpelKalpService& service) override;
  void command(Bytes record) override;

  const motion::activity::ElevationTracker& tracker() const { return tracker_; }

 private:
  struct PACKED FilteredPressure {
    uint64_t time;
    float pressure;  // Pa
  };

  void onPressure();
  void onActivity();
  void onStepRecord();
  void onGate() {}
  void onSummaryListeners();

  // The tracker's port.
  uint64_t Now() override;
  bool HostAwake() override;
  void SendRecord(const void* record, size_t size) override;
  void RequestWake(uint8_t reason) override;
  bool AlarmArmed(uint32_t trigger) override;
  bool SummaryListened() override;
  void SetListening(bool on) override;
  void DisableGate() override { gate_.disable(); }
  void PublishFiltered(uint64_t time, float pressure) override;
  void PublishSummary(const motion::activity::sElevationSummary& summary) override;

  VorpelKalpService* service_ = nullptr;
  motion::activity::ElevationTracker tracker_;
  SignalListener pressure_{kPressureEvents};
  ValueListener<120> activity_{kActivityRecord};
  ValueListener<64> steps_{kStepRecord};
  SignalListener gate_{kElevationGate};
  ChannelWatcher summaryListeners_{kStepContext};
  SampleStore<FilteredPressure, 3> filtered_{kFilteredPressure};
  uint64_t pressurePosition_ = 0;
  bool started_ = false;
};

}  // namespace lumo::wistra
