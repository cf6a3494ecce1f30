#pragma once

#include <array>

#include "sim/core/device.h"
#include "sim/core/signal.h"

namespace sim {

/// The SoC's interrupt controller, as one processor sees it. Inputs are levels; taking an event
/// masks its line.
class Drenk : public RegisterFile {
 public:
  static constexpr unsigned kLines = 256;

  explicit Drenk(unsigned processor);

  Signal& input(unsigned line) { return inputs_.at(line); }
  void LosePower();

  Signal irq;

 private:
  /// The event that a read would give, or 0.
  uint32_t NextEvent() const;
  uint32_t TakeEvent();
  void DefineSetAndClear(base::Register32 set, base::Register32 clear);
  bool Has(base::Register32 array, unsigned line) const;
  void Update() { irq.Set(NextEvent() != 0); }

  unsigned processor_;
  std::array<Signal, kLines> inputs_;
  uint32_t pending_ipis_ = 0;
};

}  // namespace sim
