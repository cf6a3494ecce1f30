// The two ways into the kernel. The image's vectors jump here with every register, and SP, as they
// were at the exception. Both save the running task's whole context and resume the most urgent
// task's. Handlers run with IRQs masked, so neither entry nests.

#include "arch/arm64/assembly.inc"
#include "rtxc/arm64/context_layout.h"

#define HANDLER_STACK_BYTES 0x4000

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
  stp x18, x19, [x0, #CONTEXT_X0 + 144]
  stp x20, x21, [x0, #CONTEXT_X0 + 160]
  stp x22, x23, [x0, #CONTEXT_X0 + 176]
  stp x24, x25, [x0, #CONTEXT_X0 + 192]
  stp x26, x27, [x0, #CONTEXT_X0 + 208]
  stp x28, x29, [x0, #CONTEXT_X0 + 224]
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
.endm

// Of the context at x0.
.macro RESUME_CONTEXT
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
  ldp x28, x29, [x0, #CONTEXT_X0 + 224]
  ldp x26, x27, [x0, #CONTEXT_X0 + 208]
  ldp x24, x25, [x0, #CONTEXT_X0 + 192]
  ldp x22, x23, [x0, #CONTEXT_X0 + 176]
  ldp x20, x21, [x0, #CONTEXT_X0 + 160]
  ldp x18, x19, [x0, #CONTEXT_X0 + 144]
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

// SVC RTXC_SWITCH_SVC. The service has done its work already; only the switch is left, and as no
// other code runs meanwhile, isrcnt stays as it is.
BEGIN_FUNCTION RTXCHandler
  SAVE_CONTEXT
  ldr x0, [x1, #KERNEL_READY]
  str x0, [x1, #KERNEL_RUNNING]
  RESUME_CONTEXT
END_FUNCTION RTXCHandler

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
