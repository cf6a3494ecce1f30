// The GPU's register window, as far as the firmware's set-up and commands see it. It renders
// nothing: its registers read back what was written, and a command on the command register is
// done at once and kept in the model's record of what ran.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/core/device.h"
#include "sim/core/signal.h"

namespace sim {

class GrennGpu : public RegisterFile {
 public:
  GrennGpu();

  /// Every word written to the command register, in order.
  const std::vector<uint64_t>& commands() const { return commands_; }

  /// What the GPU forgets when its power goes.
  void LosePower();

  /// Sets interrupt status bits; the line is up while an enabled one is set.
  void RaiseStatus(uint64_t bits);
  uint64_t status() const { return status_; }

  Signal interrupt;

 private:
  void UpdateLine();

  std::vector<uint64_t> commands_;
  uint64_t status_ = 0;
};

}  // namespace sim
