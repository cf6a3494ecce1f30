// The exception vectors, and with them the context switch.
//
// An exception from a thread saves every register into the context record that TPIDRRO_EL0 points
// to, and returns into the one it points to by then. Any other exception uses a frame on the
// handler stack.

#include "arch/arm64/assembly.inc"
#include "ulmex/kernel/arm64/vectors.inc"

// ULX_register_frame
#define FRAME_FP 232
#define FRAME_LR 240
#define FRAME_PC 256
#define FRAME_CPACR 272
#define FRAME_FPCR 288
#define FRAME_SIMD 296
#define FRAME_BYTES 832

#define ESR_CLASS_SHIFT 26
#define CLASS_SUPERVISOR_CALL 0x15
#define SPSR_HANDLER_STACK_BIT 0

// Applies stp or ldp to x4 to x29 of the frame at x0.
.macro MOVE_GENERAL operation
  \operation x4, x5, [x0, #4 * 8]
  \operation x6, x7, [x0, #6 * 8]
  \operation x8, x9, [x0, #8 * 8]
  \operation x10, x11, [x0, #10 * 8]
  \operation x12, x13, [x0, #12 * 8]
  \operation x14, x15, [x0, #14 * 8]
  \operation x16, x17, [x0, #16 * 8]
  \operation x18, x19, [x0, #18 * 8]
  \operation x20, x21, [x0, #20 * 8]
  \operation x22, x23, [x0, #22 * 8]
  \operation x24, x25, [x0, #24 * 8]
  \operation x26, x27, [x0, #26 * 8]
  \operation x28, x29, [x0, #28 * 8]
.endm

// Saves everything but x0 to x3 into the frame at x0, with x2 as the stack pointer, and calls the
// handler in x1.
.macro SAVE_AND_CALL
  MOVE_GENERAL stp
  stp x30, x2, [x0, #FRAME_LR]
  mrs x2, elr_el1
  mrs x3, spsr_el1
  stp x2, x3, [x0, #FRAME_PC]
  mrs x4, cpacr_el1
  mrs x5, fpsr
  stp x4, x5, [x0, #FRAME_CPACR]
  mrs x4, fpcr
  str x4, [x0, #FRAME_FPCR]
  add x4, x0, #FRAME_SIMD
  MOVE_SIMD st1, x4

  // Two links for a backtrace to cross the exception: the interrupted instruction, and then the
  // frame's own fp and lr, which name the caller of a leaf function.
  add x3, x0, #FRAME_FP
  stp x3, x2, [sp, #-16]!
  mov x29, sp
  blr x1
  add sp, sp, #16
.endm

// Restores everything but x0 to x3 and the stack pointer from the frame at x0. Leaves that stack
// pointer in x2 and the processor state in x3.
.macro RESTORE_MOST
  add x4, x0, #FRAME_SIMD
  MOVE_SIMD ld1, x4
  ldp x4, x5, [x0, #FRAME_CPACR]
  ldr x6, [x0, #FRAME_FPCR]
  msr fpsr, x5
  msr fpcr, x6
  msr cpacr_el1, x4
  ldp x2, x3, [x0, #FRAME_PC]
  msr elr_el1, x2
  msr spsr_el1, x3
  ldp x30, x2, [x0, #FRAME_LR]
  MOVE_GENERAL ldp
.endm

.macro HANDLE_FROM_THREAD handler
  stp x0, x1, [sp, #-16]!
  LOAD_ADDRESS x1, \handler
  b ulx_arch_enter_from_thread
.endm

// Spins if the handler stack has overflowed: pushing a frame would only fault again, or do damage.
.macro CHECK_HANDLER_STACK
  msr tpidr_el1, x0
  LOAD_ADDRESS x0, _ulx_irq_stack
  cmp sp, x0
  b.lo .
  LOAD_ADDRESS x0, _ulx_irq_stack_end
  cmp sp, x0
  b.hi .
  mrs x0, tpidr_el1
.endm

  .section .ulx.vectors, "ax", %progbits
  .balign 0x800
// Moves to a slot of the table, which begins this section; the assembler refuses to go back, so a
// slot that outgrows its 0x80 bytes cannot push the next one out of place.
.macro SLOT offset
  .org \offset
.endm

BEGIN_FUNCTION _ulx_arch_vectors, .ulx.vectors
  // From a thread.
  SLOT 0x000
  HANDLE_FROM_THREAD ulx_arch_synchronous
  SLOT 0x080
  HANDLE_FROM_THREAD ulx_arch_irq
  SLOT 0x100
  HANDLE_FROM_THREAD _ulx_arch_fast_interrupt
  SLOT 0x180
  CHECK_HANDLER_STACK
  HANDLE_FROM_THREAD ulx_arch_synchronous

  // From a handler, where IRQs and FIQs are masked: one that unmasks them and is interrupted
  // waits for ever in the IRQ or FIQ slot, with the cause in x28 to x30.
  SLOT 0x200
  CHECK_HANDLER_STACK
  HANDLE_ON_STACK ulx_arch_synchronous
  SLOT 0x280
  STUB_VECTOR
  SLOT 0x300
  STUB_VECTOR
  SLOT 0x380
  CHECK_HANDLER_STACK
  HANDLE_ON_STACK ulx_arch_synchronous
  SLOT 0x400
END_FUNCTION _ulx_arch_vectors

// Nothing runs at EL0, so the rest of the table is free for code. Both entries expect the
// interrupted x0 and x1 on the stack and the handler in x1.

BEGIN_FUNCTION ulx_arch_enter_from_thread, .ulx.vectors
  mrs x0, tpidrro_el0
  cbz x0, ulx_arch_enter_on_stack  // the boot context
  stp x2, x3, [x0, #16]
  ldp x2, x3, [sp], #16
  stp x2, x3, [x0]
  mrs x2, sp_el0
  SAVE_AND_CALL

  mrs x0, tpidrro_el0
  RESTORE_MOST
  msr sp_el0, x2
  ldp x2, x3, [x0, #16]
  ldp x0, x1, [x0]
  eret
END_FUNCTION ulx_arch_enter_from_thread

BEGIN_FUNCTION ulx_arch_enter_on_stack, .ulx.vectors
  mov x0, sp
  sub sp, sp, #FRAME_BYTES
  stp x2, x3, [sp, #16]
  ldp x2, x3, [x0], #16
  stp x2, x3, [sp]
  mov x2, x0
  mrs x3, spsr_el1
  tbnz x3, #SPSR_HANDLER_STACK_BIT, 1f
  mrs x2, sp_el0
1:
  mov x0, sp
  SAVE_AND_CALL

  mov x0, sp
  RESTORE_MOST
  tbnz x3, #SPSR_HANDLER_STACK_BIT, 1f
  msr sp_el0, x2
1:
  ldp x2, x3, [sp, #16]
  ldp x0, x1, [sp]
  add sp, sp, #FRAME_BYTES + 16
  eret
END_FUNCTION ulx_arch_enter_on_stack

BEGIN_FUNCTION ulx_arch_synchronous
  mrs x1, esr_el1
  lsr w1, w1, #ESR_CLASS_SHIFT
  cmp w1, #CLASS_SUPERVISOR_CALL
  b.ne 1f
  b _ulx_arch_svc_handler
1:
  b _ulx_arch_exception
END_FUNCTION ulx_arch_synchronous
