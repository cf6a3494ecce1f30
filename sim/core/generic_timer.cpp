/*
 * Recomputes the interrupt line and the one pending expiry after each register write and at
 * expiry.
 */
#include "sim/core/generic_timer.h"

namespace sim {

void GenericTimer::SetControl(uint32_t bits) {
  control_ = bits & (kEnable | kMaskInterrupt);
  Update();
}

void GenericTimer::SetDeadline(uint64_t tick) {
  deadline_ = tick;
  Update();
}

void GenericTimer::SetTicksLeft(int32_t ticks) {
  SetDeadline(std::max<int64_t>(static_cast<int64_t>(clock_.Ticks()) + ticks, 0));
}

void GenericTimer::Update() {
  expiry_.Cancel();
  // The bound keeps the product below kNever; a later deadline gets no expiry.
  if ((control_ & kEnable) != 0 && !IsExpired() && deadline_ < kNever / kTick) {
    expiry_.StartAt(deadline_ * kTick);
  }
  line.Set(IsExpired() && (control_ & kMaskInterrupt) == 0);
}

}  // namespace sim
