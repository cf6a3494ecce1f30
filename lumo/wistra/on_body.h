// On-body detection in the motion service: the detector reads every 100 Hz window that the
// activity engine analyses, takes the host's parameter set from its channel, and after each
// analysed window publishes its decision to the on-body listeners.
#pragma once

#include "lumo/motion/activity/on_body.h"
#include "lumo/wistra/activity_engine.h"
#include "lumo/wistra/channels.h"
#include "lumo/wistra/component.h"

namespace lumo::wistra {

class OnBodyComponent final : public VorpelServiceComponent {
 public:
  explicit OnBodyComponent(ActivityEngineComponent& engine) : engine_(engine) {}
  void start(RunLoop& loop, VorpelKalpService& service) override;

  const motion::activity::VorpelOnBodyDetector& detector() const { return detector_; }

 private:
  void onParameters();
  void onWindow();

  ActivityEngineComponent& engine_;
  motion::activity::VorpelOnBodyDetector detector_;
  ValueListener<sizeof(motion::sOnBodyParameters)> parameters_{kOnBodyParameters};
  // The engine's step record follows every analysed window.
  SignalListener window_{kStepRecord};
  uint32_t decided_ = 0;
};

}  // namespace lumo::wistra
