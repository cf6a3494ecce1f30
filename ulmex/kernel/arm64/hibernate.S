// Saving the processor's state for when the core loses it: in a hibernation or a deep wait.

#include "arch/arm64/assembly.inc"
#include "ulmex/kernel/arm64/vectors.inc"

#define RETENTION_SAVE_AREA s3_1_c15_c0_1
#define RETENTION_ACKNOWLEDGE s3_0_c15_c6_0
#define RETENTION_BYTES 0xb0

// Applies stp or ldp to the registers that a call preserves, advancing `pointer` by 96 bytes.
.macro MOVE_PRESERVED operation, pointer
  \operation x19, x20, [\pointer], #16
  \operation x21, x22, [\pointer], #16
  \operation x23, x24, [\pointer], #16
  \operation x25, x26, [\pointer], #16
  \operation x27, x28, [\pointer], #16
  \operation x29, x30, [\pointer], #16
.endm

.macro FOR_SYSTEM_REGISTERS action
  .irp name, vbar_el1, ttbr0_el1, ttbr1_el1, tcr_el1, mair_el1, cpacr_el1, actlr_el1, sctlr_el1, \
             spsr_el1, tpidrro_el0, tpidr_el0
  \action \name
  .endr
.endm

.macro SAVE_SYSTEM_REGISTER name
  mrs x3, \name
  str x3, [x2], #8
.endm

.macro RESTORE_SYSTEM_REGISTER name
  ldr x3, [x2], #8
  msr \name, x3
.endm

// The kernel's entry, which only passes the call on with every register as it found it.
BEGIN_FUNCTION _ulx_arch_hibernate
  b _arm_arch_hibernate
END_FUNCTION _ulx_arch_hibernate

// Called from a thread. The context holds the system registers, both stack pointers, the interrupt
// masks and the preserved registers, in that order.
BEGIN_FUNCTION _arm_arch_hibernate
  mov x2, x0
  FOR_SYSTEM_REGISTERS SAVE_SYSTEM_REGISTER
  mov x3, sp
  msr spsel, #1
  mov x4, sp
  msr spsel, #0
  stp x3, x4, [x2], #16
  SAVE_SYSTEM_REGISTER daif
  MOVE_PRESERVED stp, x2

  cbz x1, 1f
  mov x2, x1
  MOVE_SIMD st1, x2
  SAVE_SYSTEM_REGISTER fpcr
  SAVE_SYSTEM_REGISTER fpsr
1:
  b ulx_arch_note_hibernation
END_FUNCTION _arm_arch_hibernate

// Entered from the reset code on the handler stack, with the MMU on.
BEGIN_FUNCTION _arm_arch_resume
  LOAD_ADDRESS x2, arm_hb_context_addr
  ldr x2, [x2]
  cbz x2, .
  FOR_SYSTEM_REGISTERS RESTORE_SYSTEM_REGISTER
  isb
  tlbi vmalle1
  dsb sy
  isb
  mov x19, x2
  bl ulx_arch_note_resume

  cbz x0, 1f
  mov x2, x0
  MOVE_SIMD ld1, x2
  RESTORE_SYSTEM_REGISTER fpcr
  RESTORE_SYSTEM_REGISTER fpsr
1:
  mov x2, x19
  ldp x3, x4, [x2], #16
  mov sp, x4
  msr spsel, #0
  mov sp, x3
  RESTORE_SYSTEM_REGISTER daif
  MOVE_PRESERVED ldp, x2
  mov w0, #0
  ret
END_FUNCTION _arm_arch_resume

// A core that has dropped its registers comes out of the wait with all of them zero.
BEGIN_FUNCTION __ulx_arch_wait_for_interrupt_retention
  mov x1, sp
  sub sp, sp, #RETENTION_BYTES
  mov x2, sp
  msr RETENTION_SAVE_AREA, x2
  MOVE_PRESERVED stp, x2
  mrs x3, fpcr
  stp x1, x3, [x2], #16
  st1 {v8.1d - v11.1d}, [x2], #32
  st1 {v12.1d - v15.1d}, [x2]
  mov x19, x30
  bl ulx_arch_prepare_retention
  mov x30, x19
  ldr x19, [sp]

  mov x0, #1
  dsb sy
  wfi
  cbz x0, 1f
  add sp, sp, #RETENTION_BYTES
  mov w0, #0
  ret

1:
  mrs x2, RETENTION_SAVE_AREA
  MOVE_PRESERVED ldp, x2
  ldp x1, x3, [x2], #16
  ld1 {v8.1d - v11.1d}, [x2], #32
  ld1 {v12.1d - v15.1d}, [x2]
  mov sp, x1
  msr fpcr, x3
  mrs x3, RETENTION_ACKNOWLEDGE
  msr RETENTION_ACKNOWLEDGE, x3
  mov w0, #1
  ret
END_FUNCTION __ulx_arch_wait_for_interrupt_retention
