/*
 * Runs host-compiled firmware against the simulated bus, timers and clock. Virtual time moves only
 * through Advance, which loads, stores, counter reads and waits all call, so each of them also
 * checks the deadline. Pending interrupts are offered to the firmware after each load and store.
 */
#include "sim/native/native_machine.h"

#include "sim/core/error.h"

namespace sim {

using arch::native::TimerKind;

NativeMachine::NativeMachine() {
  arch::native::AttachMachine(this);
  base::port::AttachBus(this);
}

NativeMachine::~NativeMachine() {
  base::port::AttachBus(nullptr);
  arch::native::AttachMachine(nullptr);
}

void NativeMachine::Advance(Time duration) {
  clock.AdvanceTo(clock.Now() + duration);
  if (clock.Now() > deadline) {
    Fail("the firmware was still running after {:g} s of virtual time", ToSeconds(clock.Now()));
  }
}

uint64_t NativeMachine::ReadCounter() {
  // Each read costs time, so a loop that polls the counter still gets ahead.
  Advance(kTick / 4);
  return clock.Ticks();
}

GenericTimer& NativeMachine::Select(TimerKind timer) {
  return timer == TimerKind::kPhysical ? physical_timer : virtual_timer;
}

uint32_t NativeMachine::TimerControl(TimerKind timer) { return Select(timer).control(); }
uint64_t NativeMachine::TimerDeadline(TimerKind timer) { return Select(timer).deadline(); }

void NativeMachine::SetTimerControl(TimerKind timer, uint32_t bits) {
  Select(timer).SetControl(bits);
}

void NativeMachine::SetTimerDeadline(TimerKind timer, uint64_t tick) {
  Select(timer).SetDeadline(tick);
}

void NativeMachine::WaitForInterrupt() {
  while (!irq.IsRaised()) {
    if (clock.NextEvent() == kNever) {
      Fail("the firmware waits for an interrupt that nothing will raise");
    }
    // An event already due gives a step of zero instead of a negative one: next 40, now 50, 40 -
    // min(40, 50) = 0.
    Advance(clock.NextEvent() - std::min(clock.NextEvent(), clock.Now()));
  }
}

uint64_t NativeMachine::Load(uint64_t address, unsigned bytes) {
  Advance(kTick);
  const uint64_t value = bus.Read(address, bytes);
  // The value is read before any handler runs, so a handler cannot alter what this load returns.
  arch::native::TakePendingIrqs();
  return value;
}

void NativeMachine::Store(uint64_t address, unsigned bytes, uint64_t value) {
  bus.Write(address, bytes, value);
  Advance(kTick);
  arch::native::TakePendingIrqs();
}

void* NativeMachine::ToPointer(uint64_t address) {
  const sim::Bus::Window* window = bus.FindWindow(address);
  return window != nullptr ? window->data + (address - window->base)
                           : reinterpret_cast<void*>(address);
}

uint64_t NativeMachine::ToAddress(const void* pointer) {
  const auto value = reinterpret_cast<uint64_t>(pointer);
  for (const auto& [base, window] : bus.windows()) {
    // A pointer below the window wraps to a huge unsigned offset, so one comparison checks both
    // ends.
    if (const uint64_t offset = value - reinterpret_cast<uint64_t>(window.data);
        offset < window.size) {
      return base + offset;
    }
  }
  return value;
}

}  // namespace sim
