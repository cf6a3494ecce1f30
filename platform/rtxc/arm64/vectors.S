// The vector table of the running image. Interrupts go to the kernel with every register as the
// exception left it; anything else ends the firmware.

#include "arch/arm64/assembly.inc"

// See "vrm/bsp/exceptions.h".
#define TYPE_SYNCHRONOUS 0
#define TYPE_FIQ 2
#define TYPE_SERROR 3
#define FRAME_LINK 0
#define FRAME_LR 16
#define FRAME_ESR 32
#define FRAME_ELR 48
#define FRAME_X0 64
#define FRAME_SIZE 304

.macro FATAL type
  sub sp, sp, #FRAME_SIZE
  stp x0, x1, [sp, #FRAME_X0]
  mov x0, #\type
  b fatal_exception
.endm

.macro AARCH64_VECTORS
  .balign 0x80
  FATAL TYPE_SYNCHRONOUS
  .balign 0x80
  b rtxc_irq_entry
  .balign 0x80
  FATAL TYPE_FIQ
  .balign 0x80
  FATAL TYPE_SERROR
.endm

  .section .relocated_vectors, "ax", %progbits
  .balign 0x800
BEGIN_FUNCTION relocated_vectors, .relocated_vectors
  AARCH64_VECTORS  // this level, on SP_EL0
  AARCH64_VECTORS  // this level, on SP_EL1
  AARCH64_VECTORS  // a lower level
  .rept 4          // a lower level in AArch32, which nothing here runs
    .balign 0x80
    brk #0xFFF
  .endr
  .balign 0x80
END_FUNCTION relocated_vectors

// Completes the frame, which holds x0 and x1 already. x0 is the type.
BEGIN_FUNCTION fatal_exception
  add x1, sp, #FRAME_X0
  stp x2, x3, [x1, #16]
  stp x4, x5, [x1, #32]
  stp x6, x7, [x1, #48]
  stp x8, x9, [x1, #64]
  stp x10, x11, [x1, #80]
  stp x12, x13, [x1, #96]
  stp x14, x15, [x1, #112]
  stp x16, x17, [x1, #128]
  stp x18, x19, [x1, #144]
  stp x20, x21, [x1, #160]
  stp x22, x23, [x1, #176]
  stp x24, x25, [x1, #192]
  stp x26, x27, [x1, #208]
  stp x28, x29, [x1, #224]
  adr x1, 1f
  stp x1, xzr, [sp, #FRAME_LINK]
  sub x1, sp, #16
  stp x30, x1, [sp, #FRAME_LR]
  mrs x1, esr_el1
  mrs x2, far_el1
  stp x1, x2, [sp, #FRAME_ESR]
  mrs x1, elr_el1
  mrs x2, spsr_el1
  stp x1, x2, [sp, #FRAME_ELR]
  mov x1, sp
  bl CommonCExceptionHandler
1:
  b 1b
END_FUNCTION fatal_exception
