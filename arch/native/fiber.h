// The native context switch: what a kernel calls where an image would swap registers.
#pragma once

#include <ucontext.h>

#include <cstddef>

namespace arch::native {

/// A thread of control with a stack of its own, which is far larger than the firmware's because
/// instrumented code needs that.
///
/// An exception that leaves a fiber (a fatal stop, a missed deadline) ends it and is thrown again
/// in the test's own context, from the SwitchTo that left that.
class Fiber {
 public:
  /// `entry` starts at the first switch to this fiber, and must not return.
  Fiber(void (*entry)(void*), void* argument);
  Fiber(const Fiber&) = delete;
  Fiber& operator=(const Fiber&) = delete;
  /// Drops the stack without unwinding it. Not for the running fiber.
  ~Fiber();

  /// The context that the program started in.
  static Fiber& Main();
  static Fiber& Current();

  /// Suspends the running fiber until another switches back to it.
  void SwitchTo();

 private:
  Fiber() = default;
  static void Start();
  static void FinishSwitch(void* saved_fake_stack);

  void (*entry_)(void*) = nullptr;
  void* argument_ = nullptr;
  const void* stack_ = nullptr;
  size_t stack_bytes_ = 0;
  ucontext_t context_{};
};

}  // namespace arch::native
