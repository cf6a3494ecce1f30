#pragma once

#include "arch/native/machine.h"
#include "base/native/bus.h"
#include "sim/core/bus.h"
#include "sim/core/clock.h"
#include "sim/core/generic_timer.h"
#include "sim/core/signal.h"

namespace sim {

/// Stands where a Core would, under firmware that is compiled for the host: while one exists,
/// register accesses reach the models on its bus, and time is its clock's.
///
/// An address in RAM that is mapped on the bus converts to a pointer into that RAM, and back. Any
/// other address is taken to be a pointer already, so a test may pass its own variables.
class NativeMachine final : arch::native::Machine, base::port::Bus {
 public:
  NativeMachine();
  ~NativeMachine();

  /// Lets time pass from the test's side. No interrupt is taken meanwhile.
  void Advance(Time duration);

  Clock clock;
  sim::Bus bus;
  Signal irq;
  GenericTimer physical_timer{clock};
  GenericTimer virtual_timer{clock};

  /// Firmware that is still running at this moment has hung, and fails the test.
  Time deadline = 3600 * kSecond;

 private:
  uint64_t ReadCounter() override;
  uint32_t TimerControl(arch::native::TimerKind timer) override;
  void SetTimerControl(arch::native::TimerKind timer, uint32_t bits) override;
  uint64_t TimerDeadline(arch::native::TimerKind timer) override;
  void SetTimerDeadline(arch::native::TimerKind timer, uint64_t tick) override;
  bool IrqRaised() override { return irq.IsRaised(); }
  void WaitForInterrupt() override;

  uint64_t Load(uint64_t address, unsigned bytes) override;
  void Store(uint64_t address, unsigned bytes, uint64_t value) override;
  void* ToPointer(uint64_t address) override;
  uint64_t ToAddress(const void* pointer) override;

  GenericTimer& Select(arch::native::TimerKind timer);
};

}  // namespace sim
