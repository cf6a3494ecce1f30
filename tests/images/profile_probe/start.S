// Reset and vectors of the profile probe. It runs at EL1 on its own stack, with the MMU off.

#include "arch/arm64/assembly.inc"

// The simulator starts it at EL1 on its own stack, with everything masked.
BEGIN_FUNCTION Reset, .text.reset
  mov x0, #(3 << 20)  // floating point on
  msr cpacr_el1, x0
  LOAD_ADDRESS x0, Vectors
  msr vbar_el1, x0
  LOAD_ADDRESS x0, main_stack_top
  mov sp, x0
  bl ProbeMain
  b .
END_FUNCTION Reset

// Only the current level's own-stack entries are used: the supervisor call and the IRQ.
BEGIN_FUNCTION Vectors
  .balign 0x800
  .rept 4
    .balign 0x80
    b .
  .endr
  .balign 0x80
  b Trap
  .balign 0x80
  b Tick
  .rept 10
    .balign 0x80
    b .
  .endr
END_FUNCTION Vectors
