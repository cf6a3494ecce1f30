// Switching tasks. A service that has readied a more urgent task, or made its caller wait, calls
// rtxc_switch like any function, so only what a call must keep is saved; an IRQ comes in through
// the image's vectors with every register, and SP, as they were, and saves them all. Either way
// the most urgent task resumes as it was left. Both run with IRQs masked, so neither nests.

#include "arch/arm64/assembly.inc"
#include "rtxc/arm64/context_layout.h"

#define HANDLER_STACK_BYTES 0x4000

#define MODE_EL1H 0x5
#define CONTEXT_CALLEE_SIMD (CONTEXT_Q0 + 8 * 16)  // q8 to q15, whose low halves a call keeps

// Applies stp or ldp to x18 to x29 in the context at x0: what a call keeps, besides x30 and SP.
.macro MOVE_X18_TO_X29 operation
  \operation x18, x19, [x0, #CONTEXT_X0 + 144]
  \operation x20, x21, [x0, #CONTEXT_X0 + 160]
  \operation x22, x23, [x0, #CONTEXT_X0 + 176]
  \operation x24, x25, [x0, #CONTEXT_X0 + 192]
  \operation x26, x27, [x0, #CONTEXT_X0 + 208]
  \operation x28, x29, [x0, #CONTEXT_X0 + 224]
.endm

// Leaves the context's address in x0 and the kernel's in x1.
.macro SAVE_CONTEXT
  stp x0, x1, [sp, #-16]!
  LOAD_ADDRESS x1, rtxc_kernel
  ldr x0, [x1, #KERNEL_RUNNING]
  stp x2, x3, [x0, #CONTEXT_X0 + 16]
  ldp x2, x3, [sp], #16
  stp x2, x3, [x0, #CONTEXT_X0]
  stp x4, x5, [x0, #CONTEXT_X0 + 32]
  stp x6, x7, [x0, #CONTEXT_X0 + 48]
  stp x8, x9, [x0, #CONTEXT_X0 + 64]
  stp x10, x11, [x0, #CONTEXT_X0 + 80]
  stp x12, x13, [x0, #CONTEXT_X0 + 96]
  stp x14, x15, [x0, #CONTEXT_X0 + 112]
  stp x16, x17, [x0, #CONTEXT_X0 + 128]
  MOVE_X18_TO_X29 stp
  mov x2, sp
  stp x30, x2, [x0, #CONTEXT_LR]
  mrs x2, elr_el1
  mrs x3, spsr_el1
  stp x2, x3, [x0, #CONTEXT_ELR]
  mrs x2, fpcr
  mrs x3, fpsr
  stp x2, x3, [x0, #CONTEXT_FPCR]
  add x2, x0, #CONTEXT_Q0
  MOVE_SIMD st1, x2
  str xzr, [x0, #CONTEXT_SAVED_BY_CALL]
.endm

// Of the context at x0. The interrupted code may have been between a load and a store exclusive:
// clearing the monitor makes it try again.
.macro RESUME_CONTEXT
  clrex
  add x2, x0, #CONTEXT_Q0
  MOVE_SIMD ld1, x2
  ldp x2, x3, [x0, #CONTEXT_FPCR]
  msr fpcr, x2
  msr fpsr, x3
  ldp x2, x3, [x0, #CONTEXT_ELR]
  msr elr_el1, x2
  msr spsr_el1, x3
  ldp x30, x2, [x0, #CONTEXT_LR]
  mov sp, x2
  MOVE_X18_TO_X29 ldp
  ldp x16, x17, [x0, #CONTEXT_X0 + 128]
  ldp x14, x15, [x0, #CONTEXT_X0 + 112]
  ldp x12, x13, [x0, #CONTEXT_X0 + 96]
  ldp x10, x11, [x0, #CONTEXT_X0 + 80]
  ldp x8, x9, [x0, #CONTEXT_X0 + 64]
  ldp x6, x7, [x0, #CONTEXT_X0 + 48]
  ldp x4, x5, [x0, #CONTEXT_X0 + 32]
  ldp x2, x3, [x0, #CONTEXT_X0 + 16]
  ldp x0, x1, [x0, #CONTEXT_X0]
  eret
.endm

// void rtxc_switch(), with IRQs masked: runs the head of the ready list and returns when the caller
// is that again. The caller's context keeps x18 to x30, SP, the low halves of v8 to v15 and the
// floating-point control and status; its ELR and SPSR make an IRQ's exit, too, resume it here.
// DAIF stays as it is when a task resumes here: it is inside a service, with IRQs masked, and puts
// its own mask back whole when that ends.
BEGIN_FUNCTION rtxc_switch
  LOAD_ADDRESS x1, rtxc_kernel
  ldp x0, x2, [x1, #KERNEL_RUNNING]  // and the head of the ready list, next to it
  MOVE_X18_TO_X29 stp
  mov x3, sp
  stp x30, x3, [x0, #CONTEXT_LR]
  mrs x4, daif
  add x4, x4, #MODE_EL1H  // the low bits of DAIF are 0
  stp x30, x4, [x0, #CONTEXT_ELR]
  mrs x5, fpcr
  mrs x6, fpsr
  stp x5, x6, [x0, #CONTEXT_FPCR]
  add x7, x0, #CONTEXT_CALLEE_SIMD
  st1 {v8.2d - v11.2d}, [x7], #64
  st1 {v12.2d - v15.2d}, [x7]
  str x3, [x0, #CONTEXT_SAVED_BY_CALL]  // SP is never 0
  str x2, [x1, #KERNEL_RUNNING]
  mov x0, x2
  ldr x3, [x0, #CONTEXT_SAVED_BY_CALL]
  cbz x3, 1f
  add x7, x0, #CONTEXT_CALLEE_SIMD
  ld1 {v8.2d - v11.2d}, [x7], #64
  ld1 {v12.2d - v15.2d}, [x7]
  ldp x5, x6, [x0, #CONTEXT_FPCR]
  msr fpcr, x5
  msr fpsr, x6
  ldp x30, x3, [x0, #CONTEXT_LR]
  mov sp, x3
  MOVE_X18_TO_X29 ldp
  ret
1:  // a task that an IRQ interrupted, or one that has not run yet
  RESUME_CONTEXT
END_FUNCTION rtxc_switch

// An IRQ: calls the image's `void* irqc(void* frame)`, which ends with KS_ISRexit.
BEGIN_FUNCTION rtxc_irq_entry
  SAVE_CONTEXT
  LOAD_ADDRESS x2, rtxc_handler_stack + HANDLER_STACK_BYTES
  mov sp, x2
  mov x29, #0
  msr fpcr, xzr
  adrp x19, isrcnt
  mov w2, #1
  strb w2, [x19, :lo12:isrcnt]
  bl irqc
  strb wzr, [x19, :lo12:isrcnt]
  RESUME_CONTEXT
END_FUNCTION rtxc_irq_entry

  .section .bss.rtxc_handler_stack, "aw", %nobits
  .balign 16
rtxc_handler_stack:
  .space HANDLER_STACK_BYTES
