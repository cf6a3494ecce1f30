/*
 * Runs each task as a fiber, so that switching tasks is switching fibers. Interrupts are ordinary
 * calls that raise isrcnt around the handler and reschedule afterwards. When all else waits, the
 * idle task either waits for the attached machine's interrupt or, without one, makes the next tick
 * itself.
 */
#include <stdexcept>

#include "arch/native/fiber.h"
#include "arch/native/machine.h"
#include "rtxc/kernel.h"
#include "rtxc/native/interrupts.h"

namespace rtxc {
namespace {

using arch::native::Fiber;

constexpr uint64_t kMaxIdleTicks = 3'600'000;

void* (*machineIrqc)(void* frame) = nullptr;

void StartTask(void* context) {
  // The switch that first enters a fiber is made with IRQs masked, and no earlier mask exists here
  // to restore.
  arch::EnableIrqs();
  static_cast<Context*>(context)->entry();
}

}  // namespace

void Context::Release() {
  // A null entry marks an adopted fiber, which is not deleted. Clearing both fields makes a second
  // call do nothing.
  if (entry != nullptr) {
    delete fiber;
  }
  fiber = nullptr;
  entry = nullptr;
}

void PrepareContext(Context* context, void* /*stack*/, size_t /*stackSize*/, void (*entry)()) {
  context->Release();
  context->entry = entry;
  context->fiber = new Fiber(StartTask, context);
}

void AdoptContext(Context* context) { context->fiber = &Fiber::Current(); }

void SwitchTask() {
  // Must precede SwitchTo, which returns only when this fiber is resumed.
  kernel.running = kernel.ready.head;
  kernel.running->context.fiber->SwitchTo();
}

void AwaitInterrupt() {
  if (machineIrqc != nullptr) {
    arch::WaitForInterrupt();
    return;
  }
  // Without an alarm no tick could ready a task.
  if (kernel.alarms == nullptr || kernel.now > kMaxIdleTicks) {
    throw std::runtime_error("deadlock: every task waits for something that does not come");
  }
  native::Interrupt(KS_ISRtick);
}

namespace native {

void Interrupt(void (*handler)(void*), void* argument) {
  arch::IrqMask mask;
  ++isrcnt;
  handler(argument);
  // Until this is back at 0, Reschedule does nothing.
  --isrcnt;
  Reschedule();
}

void UseMachine(void* (*irqc)(void* frame)) {
  machineIrqc = irqc;
  // Without a frame irqc leaves the switch to us.
  const auto vector = [] { Interrupt([] { machineIrqc(nullptr); }); };
  arch::native::SetIrqVector(irqc != nullptr ? +vector : nullptr);
}

}  // namespace native
}  // namespace rtxc
