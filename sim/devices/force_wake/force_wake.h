#pragma once

#include <array>

#include "sim/core/bus.h"
#include "sim/core/clock.h"
#include "sim/core/signal.h"

namespace sim {

/// A register of keep-awake requests, and the status register of one target, which wakes a while
/// after its request.
class ForceWake {
 public:
  struct Wiring {
    uint64_t request_address;
    uint64_t status_address;
    uint32_t target_request;  // masks in the two registers
    uint32_t target_awake;
  };

  ForceWake(Clock& clock, Bus& bus, const Wiring& wiring);

  /// The request line with this bit of the register.
  Signal& request(uint32_t mask);

  Time wake_latency = 300 * kMicrosecond;
  /// The target never wakes.
  bool stuck = false;

 private:
  RegisterFile request_register_;
  RegisterFile status_register_;
  std::array<Signal, 32> lines_;
  Timer wake_timer_;
};

}  // namespace sim
