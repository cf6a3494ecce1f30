// Reset and vectors of the core probe. It relies on the simulator's RAM starting as zeros.

#include "arch/arm64/assembly.inc"

BEGIN_FUNCTION Reset, .text.reset
  mrs x19, CurrentEL
  cmp x19, #(3 << 2)
  b.ne 1f
  adr x0, 1f
  msr elr_el3, x0
  mov x0, #0x3c5  // EL1 on its own stack, everything masked
  msr spsr_el3, x0
  eret
1:
  mov x0, #(3 << 20)  // floating point on
  msr cpacr_el1, x0
  LOAD_ADDRESS x0, Vectors
  msr vbar_el1, x0
  LOAD_ADDRESS x0, handler_stack_top
  mov sp, x0
  msr spsel, #0
  LOAD_ADDRESS x0, thread_stack_top
  mov sp, x0
  lsr x0, x19, #2
  bl ProbeMain
  b .
END_FUNCTION Reset

// Calls ProbeException(kind), with whatever a C function may change kept on the handler's stack.
BEGIN_FUNCTION CallHandler
  .irp n, 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18
    str x\n, [sp, #-16]!
  .endr
  .irp n, 0,1,2,3,4,5,6,7,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    str q\n, [sp, #-16]!
  .endr
  bl ProbeException
  .irp n, 31,30,29,28,27,26,25,24,23,22,21,20,19,18,17,16,7,6,5,4,3,2,1,0
    ldr q\n, [sp], #16
  .endr
  .irp n, 18,17,16,15,14,13,12,11,10,9,8,7,6,5,4,3,2,1
    ldr x\n, [sp], #16
  .endr
  ldp x0, x30, [sp], #16
  eret
END_FUNCTION CallHandler

BEGIN_FUNCTION Vectors
  .irp kind, 0,1,2,3
    .balign 0x80
    stp x0, x30, [sp, #-16]!
    mov x0, #\kind
    b CallHandler
  .endr
  .balign 0x800
END_FUNCTION Vectors

// Guarded code: notes the SP and DAIF it was given, writes x1 to the page at x0, takes a
// supervisor call through the guarded vectors, and leaves with its own stack.
BEGIN_FUNCTION GuardedEntry
  mov x9, sp
  LOAD_ADDRESS x10, guarded_seen
  str x9, [x10]
  mrs x9, daif
  str x9, [x10, #8]
  str x1, [x0]
  svc #7
  LOAD_ADDRESS x9, guarded_stack
  add x9, x9, #1024
  mov sp, x9
  .inst 0x00201400
END_FUNCTION GuardedEntry

BEGIN_FUNCTION GuardedVectors
  .rept 16
    .balign 0x80
    LOAD_ADDRESS x9, guarded_exceptions
    ldr x10, [x9]
    add x10, x10, #1
    str x10, [x9]
    eret
  .endr
  .balign 0x800
END_FUNCTION GuardedVectors
