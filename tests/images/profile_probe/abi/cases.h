// What the profile probe can be asked to run. Each case's costs are known to the instruction, from
// the assembly in work.S, so that a profile of it can be judged.
#pragma once

#include <cstdint>

namespace profile_probe {

enum Case : uint32_t {
  kCalls,        // Outer, which calls Spin(100) twice, then TailCaller, which jumps to Spin(50)
  kTrap,         // Trapping, which takes a supervisor call that Trap serves
  kSwitch,       // TaskA and TaskB take turns on two stacks, each calling Spin between switches
  kInterrupted,  // Outer a thousand times, under a timer interrupt every few hundred instructions
};

/// Spin(n) runs 2n + 1 instructions.
constexpr uint64_t SpinCost(uint64_t rounds) { return 2 * rounds + 1; }

inline constexpr uint64_t kOuterSelf = 7;       // besides its two calls of Spin(100)
inline constexpr uint64_t kTailCallerSelf = 2;  // before its jump to Spin(50)
inline constexpr uint64_t kTrappingSelf = 3;
inline constexpr uint64_t kTrapCost = 13;     // the handler of Trapping's call, past its vector
inline constexpr uint64_t kSwitchRounds = 3;  // of each task
inline constexpr uint64_t kTaskASpin = 10, kTaskBSpin = 20;
inline constexpr uint64_t kInterruptedRounds = 1000;
inline constexpr uint64_t kTickTicks = 7;  // between timer interrupts, 20 instructions each

}  // namespace profile_probe
