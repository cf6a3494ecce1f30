// Firmware with no kernel whose costs are known, for judging a profile of it.

#include "arch/arm64/runtime.h"
#include "arch/arm64/system_registers.h"
#include "tests/images/profile_probe/abi/cases.h"
#include "tests/images/support/test_port.h"

extern "C" {
void Outer();
void TailCaller();
void Trapping();
void RunSwitching();
extern volatile uint64_t ticks;
}

namespace profile_probe {
namespace {

constexpr uint64_t kTimerEnabled = 1;

void Interrupted() {
  WRITE_SYSTEM_REGISTER(cntp_tval_el0, kTickTicks);
  WRITE_SYSTEM_REGISTER(cntp_ctl_el0, kTimerEnabled);
  asm volatile("msr daifclr, #2" ::: "memory");
  for (uint64_t round = 0; round < kInterruptedRounds; ++round) {
    Outer();
  }
  asm volatile("msr daifset, #2" ::: "memory");
  WRITE_SYSTEM_REGISTER(cntp_ctl_el0, 0);
  test_port::Report("ticks", ticks);
}

void Run(Case which) {
  switch (which) {
    case kCalls:
      Outer();
      return TailCaller();
    case kTrap:
      return Trapping();
    case kSwitch:
      return RunSwitching();
    case kInterrupted:
      return Interrupted();
  }
}

}  // namespace
}  // namespace profile_probe

extern "C" void ProbeMain() {
  profile_probe::Run(static_cast<profile_probe::Case>(test_port::Case()));
  test_port::Finish();
}

void* arch::AllocateForNew(size_t, size_t) { return nullptr; }

void arch::FreeForDelete(void*) {}

void arch::StopOnRuntimeError(const char* reason) { test_port::Fail("%s", reason); }
