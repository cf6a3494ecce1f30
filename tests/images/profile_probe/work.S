// The probe's measured code, whose every instruction is counted in abi/cases.h.

#include "arch/arm64/assembly.inc"

// x0 rounds of two instructions, and the return.
BEGIN_FUNCTION Spin
1:
  subs x0, x0, #1
  b.ne 1b
  ret
END_FUNCTION Spin

BEGIN_FUNCTION Outer
  stp x29, x30, [sp, #-16]!
  mov x0, #100
  bl Spin
  mov x0, #100
  bl Spin
  ldp x29, x30, [sp], #16
  ret
END_FUNCTION Outer

// Spin returns straight to this function's caller.
BEGIN_FUNCTION TailCaller
  mov x0, #50
  b Spin
END_FUNCTION TailCaller

BEGIN_FUNCTION Trapping
  mov x8, #0
  svc #0
  ret
END_FUNCTION Trapping

// A supervisor call: with x8 = 0 it spins five rounds and returns; with x8 = 1 it switches tasks.
BEGIN_FUNCTION Trap
  cbnz x8, Switch
  mov x9, #5
1:
  subs x9, x9, #1
  b.ne 1b
  eret
END_FUNCTION Trap

// Keeps the running task's x19, x29, x30, SP, ELR and SPSR in its slot of `tasks` and resumes the
// other's, as a kernel's switch does.
BEGIN_FUNCTION Switch
  LOAD_ADDRESS x9, tasks
  ldr x10, [x9, #96]  // the running task, 0 or 1
  add x11, x9, x10, lsl #5
  add x11, x11, x10, lsl #4  // 48 bytes a slot
  mov x12, sp
  stp x19, x29, [x11]
  stp x30, x12, [x11, #16]
  mrs x12, elr_el1
  mrs x13, spsr_el1
  stp x12, x13, [x11, #32]
  eor x10, x10, #1
  str x10, [x9, #96]
  add x11, x9, x10, lsl #5
  add x11, x11, x10, lsl #4
  ldp x19, x29, [x11]
  ldp x30, x12, [x11, #16]
  mov sp, x12
  ldp x12, x13, [x11, #32]
  msr elr_el1, x12
  msr spsr_el1, x13
  eret
END_FUNCTION Switch

BEGIN_FUNCTION TaskA
  stp x19, x30, [sp, #-16]!
  mov x19, #3
1:
  mov x0, #10
  bl Spin
  mov x8, #1
  svc #0
  subs x19, x19, #1
  b.ne 1b
  ldp x19, x30, [sp], #16
  ret
END_FUNCTION TaskA

// Starts on the second stack at the first switch, and is left waiting after its third.
BEGIN_FUNCTION TaskB
  mov x19, #3
1:
  mov x0, #20
  bl Spin
  mov x8, #1
  svc #0
  subs x19, x19, #1
  b.ne 1b
  b .
END_FUNCTION TaskB

// TaskB's slot starts it at its entry on the second stack, with the present state; then TaskA runs
// on this stack.
BEGIN_FUNCTION RunSwitching
  stp x29, x30, [sp, #-16]!
  LOAD_ADDRESS x9, tasks
  LOAD_ADDRESS x10, second_stack_top
  LOAD_ADDRESS x11, TaskB
  mrs x12, daif
  mov x13, #0x5  // EL1 on its own stack
  orr x12, x12, x13
  str x10, [x9, #48 + 24]
  stp x11, x12, [x9, #48 + 32]
  str xzr, [x9, #96]
  bl TaskA
  ldp x29, x30, [sp], #16
  ret
END_FUNCTION RunSwitching

// The timer's interrupt: sets the next one and returns.
BEGIN_FUNCTION Tick
  stp x9, x10, [sp, #-16]!
  mov x9, #7
  msr cntp_tval_el0, x9
  LOAD_ADDRESS x9, ticks
  ldr x10, [x9]
  add x10, x10, #1
  str x10, [x9]
  ldp x9, x10, [sp], #16
  eret
END_FUNCTION Tick

  .section .bss.tasks, "aw", %nobits
  .balign 16
  .global tasks
tasks:
  .space 2 * 48 + 16
  .global ticks
ticks:
  .space 8
