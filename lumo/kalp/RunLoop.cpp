// Run loops are the kernel's work loops. A source is a work item whose callback runs its action;
// a timer source is one whose software timer only signals it.

#include "lumo/kalp/RunLoop.h"

#include <new>

#include "base/bits.h"
#include "lumo/kalp/log.h"
#include "ulmex/kernel/config.h"
#include "ulmex/kernel/interrupt.h"
#include "ulmex/kernel/pulse.h"
#include "ulmex/kernel/timebase.h"
#include "ulmex/kernel/vm.h"

namespace lumo {
namespace {

// Every loop of the image, so that the kernel's own loops are never taken for one of ours.
constexpr size_t kMaxLoops = 8;
constinit RunLoop* loops[kMaxLoops] = {};
constinit size_t loop_count = 0;
constinit RunLoop* main_loop = nullptr;

// A loop that has not run its pulse item within a period stops the firmware. Which loops are
// watched is up to their creators; "main" is, once the boot passes are done.
constexpr int64_t kPulsePeriodUs = 100'000;

int RunSource(void* user) {
  auto* source = static_cast<RunLoopEventSource*>(user);
  if (source->action) {
    source->action();
  }
  return 0;
}

void SignalTimerSource(void* user) {
  RunLoopEventSource_signal(*static_cast<TimerEventSource*>(user));
}

}  // namespace

void RunLoop_init(RunLoop& loop, const ThreadSettings& settings, void* stack) {
  // The first call sets the watchdog up; the later ones leave it running as it is.
  ULX_pulse_init(kPulsePeriodUs, nullptr);
  KALP_ASSERT(loop_count < kMaxLoops);
  loops[loop_count++] = &loop;
  KALP_ASSERT_OK(
      ULX_workloop_create(&loop, settings.name, stack, settings.stackSize, settings.priority));
}

RunLoop& RunLoop_create(const ThreadSettings& settings, void* stack) {
  auto* loop = new (std::nothrow) RunLoop;
  KALP_ASSERT(loop != nullptr);
  // Such a stack is seen again in the middle of a window of its own, with nothing mapped below
  // it: an overrun faults at once, in the loop that overran, instead of overwriting what lies
  // before the stack. The rest of the window is reserved and left empty.
  if (stack != nullptr && base::IsAligned(reinterpret_cast<uintptr_t>(stack), ULX_PAGE_SIZE)) {
    KALP_ASSERT_OK(ulx_stack_relocate(&stack, settings.stackSize));
  }
  RunLoop_init(*loop, settings, stack);
  return *loop;
}

RunLoop& RunLoop_main() {
  KALP_ASSERT(main_loop != nullptr);
  return *main_loop;
}

void RunLoop_setMain(RunLoop& loop) { main_loop = &loop; }

RunLoop& RunLoop_current() {
  ULX_workloop* current = ULX_workloop_current();
  for (size_t i = 0; i < loop_count; ++i) {
    if (loops[i] == current) {
      return *loops[i];
    }
  }
  return RunLoop_main();
}

void RunLoop_addEventSource(RunLoop& loop, RunLoopEventSource& source) {
  KALP_ASSERT_OK(ulx_workloop_add_item(&loop, &source));
}

void RunLoop_removeEventSource(RunLoop& loop, RunLoopEventSource& source) {
  ULX_workloop_guard locked(&loop);
  if (source.loop == &loop) {
    ulx_workloop_remove_item(&source);
  }
}

void RunLoop_attach(RunLoop& loop, RunLoopEventSource& source, Callback<void()> action) {
  RunLoopEventSource_initCallback(source, action);
  RunLoop_addEventSource(loop, source);
  RunLoopEventSource_enable(source);
}

void RunLoop_runUntil(RunLoop& loop, const volatile bool* flag) {
  while (!*flag) {
    ULX_workloop_run_pending(&loop, true);
  }
}

void RunLoop_wake(RunLoop& loop) { ULX_semaphore_signal(&loop.semaphore); }

void RunLoopEventSource_initCallback(RunLoopEventSource& source, Callback<void()> action) {
  ULX_workloop_item_init(&source, RunSource, &source);
  ULX_workloop_item_enable(&source, false);
  source.action = action;
  source.signalTicks = 0;
}

void RunLoopEventSource_enable(RunLoopEventSource& source) {
  ULX_workloop_item_enable(&source, true);
}

void RunLoopEventSource_disable(RunLoopEventSource& source) {
  ULX_workloop_item_enable(&source, false);
}

void RunLoopEventSource_signal(RunLoopEventSource& source) {
  source.signalTicks = ulx_timebase_get_ticks();
  ulx_workitem_signal(&source);
}

void RunLoopEventSource_signalHook(void* source) {
  RunLoopEventSource_signal(*static_cast<RunLoopEventSource*>(source));
}

void TimerEventSource_init(TimerEventSource& source, Callback<void()> action) {
  RunLoopEventSource_initCallback(source, action);
  source.timer = {.callback = SignalTimerSource, .user = &source};
  source.interval = 0;
  source.periodic = false;
}

void TimerEventSource_arm(TimerEventSource& source) {
  RunLoopEventSource_enable(source);
  const auto interval = static_cast<int64_t>(source.interval);
  if (source.periodic) {
    ULX_timer_call_every(&source.timer, interval);
  } else {
    ULX_timer_call_after(&source.timer, interval);
  }
}

void TimerEventSource_start(TimerEventSource& source, uint64_t oneShotUs, uint64_t periodicUs) {
  source.periodic = periodicUs != 0;
  source.interval = source.periodic ? periodicUs : oneShotUs;
  TimerEventSource_arm(source);
}

void TimerEventSource_cancel(TimerEventSource& source) {
  ULX_timer_cancel(&source.timer);
  ULX_interrupt_guard masked;
  source.pending = false;
}

void TimerEventSource_stop(TimerEventSource& source) {
  TimerEventSource_cancel(source);
  RunLoopEventSource_disable(source);
}

}  // namespace lumo
