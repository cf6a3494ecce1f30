// Unit tests that run on the real kernel.
//
//   ULMEX_TEST(Sampler, WakesOncePerPeriod) {
//     ULX_scheduler_pause(1000);  // the body is the thread "main"
//     EXPECT_EQ(...);
//   }
//
// Each body runs in a process of its own, so it finds the kernel, and every other static object,
// as after a reset, and need not clean up. Time is virtual. ULX_abort prints its message and ends
// the process; test for it with ULMEX_EXPECT_ABORT.

#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "sim/native/native_machine.h"
#include "ulmex/ulmex.h"

namespace ulmex::testing {

inline constexpr unsigned kMainPriority = 30;

/// Runs `body` as the thread "main" of a fresh kernel, and fails the test if the body does.
void RunOnKernel(const std::function<void()>& body);

/// Likewise, but the body is the boot context, before any thread exists.
void RunAsBootContext(const std::function<void()>& body);

/// Starts the kernel in this very process, for good, and makes the caller the thread "main". Later
/// calls do nothing.
void BootKernel();

/// The machine under the running kernel: map RAM and models on its bus.
sim::NativeMachine& Machine();

/// An input of the interrupt controller, for a model or the test to drive.
sim::Signal& InterruptLine(uint32_t line);

/// Runs `action` at once, as an interrupt handler.
void RunAsInterrupt(const std::function<void()>& action);

/// Starts a thread that runs `body`.
ULX_thread* Spawn(unsigned priority, std::function<void()> body, const char* name = "test");

}  // namespace ulmex::testing

#define ULMEX_TEST(Suite, Name)                                               \
  static void Suite##_##Name##_Body();                                        \
  TEST(Suite, Name) { ::ulmex::testing::RunOnKernel(Suite##_##Name##_Body); } \
  static void Suite##_##Name##_Body()

/// Expects the statement to stop the firmware with a message that matches the pattern.
#define ULMEX_EXPECT_ABORT(statement, pattern) \
  EXPECT_DEATH(                                \
      {                                        \
        ::ulmex::testing::BootKernel();        \
        statement;                             \
      },                                       \
      pattern)
