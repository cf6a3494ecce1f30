// See "arch/timer.h".
#pragma once

#include <cstdint>

#include "arch/cpu.h"

namespace arch {

// Counts the physical timebase.
inline uint64_t ReadCounter() {
  InstructionBarrier();  // or the read may be made early
  return READ_SYSTEM_REGISTER(cntpct_el0);
}

// The register does not measure anything: it reports the frequency that earlier software stored in
// it.
inline uint32_t CounterFrequency() { return READ_SYSTEM_REGISTER(cntfrq_el0); }

// The prefix is pasted into the register names, so cntp gives cntp_ctl_el0. Each setter ends with
// a barrier so that later instructions see the timer's new state. TVAL is a signed 32-bit view of
// the deadline: setting 240 ticks at count 1000 puts the deadline at 1240, and reading it at 1300
// gives -60. The cast to uint32_t in SetTicksLeft keeps a negative count from extending its sign
// into the register's upper half.
#define ARCH_DEFINE_TIMER(Name, prefix)                                            \
  struct Name {                                                                    \
    static uint32_t Control() { return READ_SYSTEM_REGISTER(prefix##_ctl_el0); }   \
    static int32_t TicksLeft() { return READ_SYSTEM_REGISTER(prefix##_tval_el0); } \
    static uint64_t Deadline() { return READ_SYSTEM_REGISTER(prefix##_cval_el0); } \
    static void SetControl(uint32_t bits) {                                        \
      WRITE_SYSTEM_REGISTER(prefix##_ctl_el0, bits);                               \
      InstructionBarrier();                                                        \
    }                                                                              \
    static void SetTicksLeft(int32_t ticks) {                                      \
      WRITE_SYSTEM_REGISTER(prefix##_tval_el0, static_cast<uint32_t>(ticks));      \
      InstructionBarrier();                                                        \
    }                                                                              \
    static void SetDeadline(uint64_t tick) {                                       \
      WRITE_SYSTEM_REGISTER(prefix##_cval_el0, tick);                              \
      InstructionBarrier();                                                        \
    }                                                                              \
  }

ARCH_DEFINE_TIMER(PhysicalTimer, cntp);
ARCH_DEFINE_TIMER(VirtualTimer, cntv);

#undef ARCH_DEFINE_TIMER

}  // namespace arch
