// The image's first instructions: the boot vectors, the cold start, and the two halves of a suspend.

#include "arch/arm64/assembly.inc"

#define CURRENT_EL3 (3 << 2)
#define EL1H_ALL_MASKED 0x3C5
#define SCTLR_DATA_CACHE (1 << 2)
#define CPACR_NO_FP_TRAPS 0x300000
#define BOOT_MAIR 0xF0F404FF
#define BOOT_TCR 0x804327

// The no-init area, which no start clears.
#define SAVED_REGISTERS 0x0000
#define SAVED_SP 248
#define SAVED_FLOATING_POINT 0x0100
#define SAVED_SYSTEM_REGISTERS 0x0800
#define STACK_EL0 0x2000
#define STACK_EL0_SIZE 0x2000
#define STACK_EL1_SIZE 0x4000

// The host starts the core at the first entry. Until BSP_init() installs the real table, a
// synchronous exception starts the image again and any other stops it.
  .section .boot_vectors, "ax", %progbits
  .global _start
_start:
  .irp entry, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
    .balign 0x80
    .if \entry == 0 || \entry == 4
      b boot_synchronous
    .else
      b .
    .endif
  .endr

// The three values are for a debugger that stops at reset.
BEGIN_FUNCTION boot_synchronous, .boot_stub
  mrs x0, esr_el1
  mrs x1, CurrentEL
  mrs x2, far_el1
  b reset
END_FUNCTION boot_synchronous

BEGIN_FUNCTION reset
  mrs x0, CurrentEL
  cmp x0, #CURRENT_EL3
  b.ne 1f
  adr x0, 1f
  msr elr_el3, x0
  mov x0, #EL1H_ALL_MASKED
  msr spsr_el3, x0
  eret
1:
  msr daifset, #3
  mrs x0, sctlr_el1
  bic x0, x0, #SCTLR_DATA_CACHE
  msr sctlr_el1, x0
  dsb sy
  isb
  ic iallu

  mov x0, #CPACR_NO_FP_TRAPS
  msr cpacr_el1, x0
  isb
  ldr x0, =BOOT_MAIR
  msr mair_el1, x0
  ldr x0, =BOOT_TCR
  mrs x1, id_aa64mmfr0_el1
  bfi x0, x1, #32, #3  // IPS = PARange
  msr tcr_el1, x0

  // A cold start makes the lower half of the EL1 stack the boot context's for good, so a warm one
  // borrows the upper half.
  LOAD_ADDRESS x1, stack_el1 + STACK_EL1_SIZE / 2
  LOAD_ADDRESS x30, cstartup
  LOAD_ADDRESS x0, bsp_warm_resume_register
  ldr x0, [x0]
  ldr w0, [x0]
  cbz w0, 2f
  LOAD_ADDRESS x0, suspended
  ldr x0, [x0]
  cbz x0, 2f
  add x1, x1, #STACK_EL1_SIZE / 2
  LOAD_ADDRESS x30, restore_context
2:
  msr spsel, #1
  mov sp, x1
  LOAD_ADDRESS x1, stack_el0 + STACK_EL0_SIZE
  msr sp_el0, x1
  mov x29, #0  // ends the frame chain
  adr x0, reset
  b low_level_init
END_FUNCTION reset

// Stores or loads, through x0, the registers that a context consists of.
.macro TRANSFER_REGISTERS pair
  \pair x2, x3, [x0, #0]
  \pair x4, x5, [x0, #16]
  \pair x6, x7, [x0, #32]
  \pair x8, x9, [x0, #48]
  \pair x10, x11, [x0, #64]
  \pair x12, x13, [x0, #80]
  \pair x14, x15, [x0, #96]
  \pair x16, x17, [x0, #112]
  \pair x18, x19, [x0, #128]
  \pair x20, x21, [x0, #144]
  \pair x22, x23, [x0, #160]
  \pair x24, x25, [x0, #176]
  \pair x26, x27, [x0, #192]
  \pair x28, x29, [x0, #208]
  \pair x30, xzr, [x0, #224]
  \pair d8, d9, [x0, #SAVED_FLOATING_POINT]
  \pair d10, d11, [x0, #SAVED_FLOATING_POINT + 16]
  \pair d12, d13, [x0, #SAVED_FLOATING_POINT + 32]
  \pair d14, d15, [x0, #SAVED_FLOATING_POINT + 48]
.endm
#define SAVED_FP_CONTROL (SAVED_FLOATING_POINT + 64)
#define SAVED_THREAD_POINTER (SAVED_FLOATING_POINT + 80)

BEGIN_FUNCTION suspend
  LOAD_ADDRESS x0, noinit_area + SAVED_REGISTERS
  TRANSFER_REGISTERS stp
  mov x1, sp
  str x1, [x0, #SAVED_SP]
  mrs x1, fpcr
  mrs x2, fpsr
  stp x1, x2, [x0, #SAVED_FP_CONTROL]
  mrs x1, tpidr_el0
  str x1, [x0, #SAVED_THREAD_POINTER]

  add x0, x0, #SAVED_SYSTEM_REGISTERS
  mrs x1, sctlr_el1
  mrs x2, actlr_el1
  stp w1, w2, [x0]
  mrs x1, cpacr_el1
  stp w1, wzr, [x0, #8]
  mrs x1, tcr_el1
  mrs x2, mair_el1
  stp x1, x2, [x0, #16]
  mrs x1, ttbr0_el1
  mrs x2, ttbr1_el1
  stp x1, x2, [x0, #32]
  mrs x1, vbar_el1
  str x1, [x0, #48]
  mov x0, #1
  ret
END_FUNCTION suspend

BEGIN_FUNCTION restore_context
  LOAD_ADDRESS x0, noinit_area + SAVED_SYSTEM_REGISTERS
  ldp w1, w2, [x0]
  ldr w3, [x0, #8]
  ldp x4, x5, [x0, #16]
  ldp x6, x7, [x0, #32]
  ldr x8, [x0, #48]
  msr vbar_el1, x8
  msr ttbr0_el1, x6
  msr ttbr1_el1, x7
  msr tcr_el1, x4
  msr mair_el1, x5
  msr cpacr_el1, x3
  msr actlr_el1, x2
  tlbi vmalle1  // the core may have been restarted without losing power
  dsb sy
  isb
  msr sctlr_el1, x1
  isb

  LOAD_ADDRESS x0, noinit_area + SAVED_REGISTERS
  ldp x1, x2, [x0, #SAVED_FP_CONTROL]
  msr fpcr, x1
  msr fpsr, x2
  ldr x1, [x0, #SAVED_THREAD_POINTER]
  msr tpidr_el0, x1
  ldr x1, [x0, #SAVED_SP]
  mov sp, x1
  TRANSFER_REGISTERS ldp
  cbz x30, .
  mov x0, #0
  ret
END_FUNCTION restore_context

  .section .noinit, "aw", %nobits
  .balign 0x1000
  .global stack_el0, stack_el1
noinit_area:
  .space STACK_EL0
stack_el0:
  .space STACK_EL0_SIZE
stack_el1:
  .space STACK_EL1_SIZE

  .comm suspended, 8, 8

// The first cold start makes it 0.
  .section .restart_counter, "aw", %progbits
  .balign 8
  .global bsp_restart_cntr
bsp_restart_cntr:
  .quad -1
