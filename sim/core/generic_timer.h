#pragma once

#include "sim/core/clock.h"
#include "sim/core/signal.h"

namespace sim {

/// One of a core's two generic timers. The board wires its line to an interrupt controller.
class GenericTimer {
 public:
  explicit GenericTimer(Clock& clock) : clock_(clock), expiry_(clock, [this] { Update(); }) {}

  uint32_t control() const { return control_ | (IsExpired() ? kExpired : 0); }
  uint64_t deadline() const { return deadline_; }
  uint32_t ticks_left() const { return static_cast<uint32_t>(deadline_ - clock_.Ticks()); }

  void SetControl(uint32_t bits);
  void SetDeadline(uint64_t tick);
  void SetTicksLeft(int32_t ticks);

  Signal line;

 private:
  static constexpr uint32_t kEnable = 1;
  static constexpr uint32_t kMaskInterrupt = 2;
  static constexpr uint32_t kExpired = 4;

  bool IsExpired() const { return (control_ & kEnable) != 0 && clock_.Ticks() >= deadline_; }
  void Update();

  Clock& clock_;
  Timer expiry_;
  uint32_t control_ = 0;
  uint64_t deadline_ = 0;
};

}  // namespace sim
