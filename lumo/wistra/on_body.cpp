/*
 * Registers the on-body detector as a consumer of the activity engine and publishes its decision
 * on each step-record notice, provided that the detector's processed count has moved since the
 * last one.
 */
#include "lumo/wistra/on_body.h"

#include "lumo/wistra/compact_log.h"

namespace lumo::wistra {

void OnBodyComponent::start(RunLoop& loop, VorpelKalpService& /*service*/) {
  window_.attachTo(loop, Bind<&OnBodyComponent::onWindow>(this));
  parameters_.attachTo(loop, Bind<&OnBodyComponent::onParameters>(this));
  engine_.engine().AddConsumer(detector_);
  detector_.Clear();
  window_.enable();
  parameters_.enable();
}

void OnBodyComponent::onParameters() {
  detector_.SetParameters(parameters_.read<motion::sOnBodyParameters>());
}

void OnBodyComponent::onWindow() {
  // Session mode analyses half windows on the same spectra: decide once per new window.
  if (detector_.processed() == decided_) {
    // A count still at 0 stops here too, because decided_ starts at 0.
    return;
  }
  decided_ = detector_.processed();
  const auto decision = detector_.Decide();
  if (decision.saturated) {
    VORPEL_LOG("Accel saturation detected, forcing OnBody.");
  }
  Vorpel_publish(Vorpel_channel(kOnBodyState), Bytes::Of(decision.value));
}

}  // namespace lumo::wistra
