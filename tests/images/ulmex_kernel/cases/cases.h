// The cases of the kernel's test images, and what they share.

#pragma once

#include "tests/images/support/test_port.h"
#include "tests/images/ulmex_kernel/abi/cases.h"
#include "tests/images/ulmex_support/run_case.h"
#include "ulmex/ulmex.h"

namespace ulmex_kernel {

using ulmex_support::kMainPriority;
inline constexpr size_t kStackSize = 0x1000;

/// Starts a thread that runs `body`, which must outlive it.
template <class Body>
ULX_thread* Spawn(const char* name, unsigned priority, Body& body) {
  ULX_thread* thread = ULX_thread_create(
      name, [](void* argument) { (*static_cast<Body*>(argument))(); }, &body, nullptr, kStackSize,
      priority);
  TEST_CHECK(thread != ULX_THREAD_NONE);
  return thread;
}

void CheckStartUp();
void CheckMemory();
void FaultInResolver();
void InterruptInHandler();
void LeaveDeepStack();
void CheckScheduling();
void CheckInterruptLines();
void CheckRegisters();
void CheckContention();
void CheckSleep();
void RunBenchmarks();
void CheckServices();
void FillTheOutbox();
void GiveUp();
void GiveUpTwice();
void SmashTheStack();
void CallAMissingMethod();
void ReadNothing();
void WaitForTheHost();
void TalkOverTheConsole();

}  // namespace ulmex_kernel
