// The GPU's register window, as far as the firmware's set-up and commands see it. It renders
// nothing: its registers read back what was written, and a command on the command register is
// done at once and kept in the model's record of what ran.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/core/device.h"

namespace sim {

class GrennGpu : public RegisterFile {
 public:
  GrennGpu();

  /// Every word written to the command register, in order.
  const std::vector<uint64_t>& commands() const { return commands_; }

  /// What the GPU forgets when its power goes.
  void LosePower();

 private:
  std::vector<uint64_t> commands_;
};

}  // namespace sim
