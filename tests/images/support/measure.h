// Reports what a piece of code costs, in instructions per round with the loop's own taken off.
#pragma once

#include "arch/cpu.h"
#include "tests/images/support/test_port.h"

namespace test_port {

inline constexpr uint64_t kMeasuredRounds = 1000;

template <class Body>
[[gnu::noinline]] uint64_t CountInstructions(Body body) {
  const uint64_t start = Instructions();
  for (uint64_t round = 0; round < kMeasuredRounds; ++round) {
    body();
    arch::CompilerBarrier();
  }
  return Instructions() - start;
}

template <class Body>
void Measure(const char* name, Body body) {
  const uint64_t overhead = CountInstructions([] {});
  Report(name, (CountInstructions(body) - overhead + kMeasuredRounds / 2) / kMeasuredRounds);
}

}  // namespace test_port
