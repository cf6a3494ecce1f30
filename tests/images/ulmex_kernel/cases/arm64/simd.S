// void HoldSimdRegisters(const uint64_t from[64], uint64_t to[64], uint64_t spins)
// Loads all SIMD registers from `from`, spins, and stores them to `to`, so that whatever interrupts
// the spin must give them back as they were. The callee-saved halves are kept for the caller.

#include "arch/arm64/assembly.inc"

BEGIN_FUNCTION HoldSimdRegisters
  stp d8, d9, [sp, #-64]!
  stp d10, d11, [sp, #16]
  stp d12, d13, [sp, #32]
  stp d14, d15, [sp, #48]
  MOVE_SIMD ld1, x0
1:
  subs x2, x2, #1
  b.hi 1b
  MOVE_SIMD st1, x1
  ldp d14, d15, [sp, #48]
  ldp d12, d13, [sp, #32]
  ldp d10, d11, [sp, #16]
  ldp d8, d9, [sp], #64
  ret
END_FUNCTION HoldSimdRegisters
