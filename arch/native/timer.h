// See "arch/timer.h".
#pragma once

#include <cstdint>

#include "arch/native/machine.h"

namespace arch {

uint64_t ReadCounter();
inline uint32_t CounterFrequency() { return 24'000'000; }

template <native::TimerKind kKind>
struct NativeTimer {
  static uint32_t Control() { return native::AttachedMachine().TimerControl(kKind); }
  // The unsigned difference wraps and then reads as signed: a deadline of 100 at count 150 gives
  // -50.
  static int32_t TicksLeft() { return static_cast<int32_t>(Deadline() - Now()); }
  static uint64_t Deadline() { return native::AttachedMachine().TimerDeadline(kKind); }
  static void SetControl(uint32_t bits) { native::AttachedMachine().SetTimerControl(kKind, bits); }
  // Negative ticks wrap to a deadline in the past: -10 at count 1000 gives 990.
  static void SetTicksLeft(int32_t ticks) { SetDeadline(Now() + ticks); }
  static void SetDeadline(uint64_t tick) {
    native::AttachedMachine().SetTimerDeadline(kKind, tick);
  }

 private:
  // Asks the machine directly, because arch::ReadCounter would also take pending IRQs.
  static uint64_t Now() { return native::AttachedMachine().ReadCounter(); }
};

using PhysicalTimer = NativeTimer<native::TimerKind::kPhysical>;
using VirtualTimer = NativeTimer<native::TimerKind::kVirtual>;

}  // namespace arch
