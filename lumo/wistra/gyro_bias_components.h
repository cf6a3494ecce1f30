// The two gyro-bias components: each owns an embedded bias estimation and differs from the other
// only in the host's temperature model that it takes, a straight line (command 10) or a table of
// eight blended lines (command 22). Both pass the run flag, the configuration and the battery
// status on to their estimation.
#pragma once

#include <cstdint>

#include "lumo/wistra/bias_estimation.h"
#include "lumo/wistra/component.h"

namespace lumo::wistra {

class VorpelGyroBiasComponent final : public VorpelServiceComponent {
 public:
  enum Model : uint8_t { kLinearFit, kTable };

  explicit VorpelGyroBiasComponent(Model model) : model_(model) {}

  void start(RunLoop& loop, VorpelKalpService& service) override;
  void command(Bytes record) override;

 private:
  Model model_;
  VorpelEmbeddedBiasEstimation estimation_;
};

}  // namespace lumo::wistra
