// Murno, the power domain that supplies the GPU: its performance-state register, its energy
// counters and its sleep handshake, with the two small blocks beside it (the pre-inactive
// handshake and the sleep status).
#pragma once

#include <cstdint>

#include "sim/core/device.h"

namespace sim {

class GrennMurno : public RegisterFile {
 public:
  GrennMurno();

  /// The performance state last requested and reached; 0 is off.
  uint32_t state() const { return state_; }
  bool asleep() const { return asleep_; }
  /// Energy counted into both counters, in the counters' units, per tick of a state.
  void AddEnergy(uint64_t units);

  RegisterFile pre_inactive;
  RegisterFile sleep_status;

 private:
  uint32_t state_ = 0;
  bool asleep_ = false;
  uint64_t energy_[2] = {};
};

}  // namespace sim
