// From the reset entry to the bootstrap.
//
// The reset code runs at the load address with the MMU off. It gets to the link address by turning
// the MMU on and trapping: whether the next fetch faults or finds the undefined instruction, the
// core lands in the boot vectors.

#include "arch/arm64/assembly.inc"
#include "ulmex/kernel/arm64/vectors.inc"

#define CURRENT_EL3 (3 << 2)
#define SPSR_EL1H_MASKED 0x3c5
#define CPACR_SIMD_ON 0x300000
#define SCTLR_ALIGNMENT (1 << 1)
#define SCTLR_DATA_CACHE_BIT 2
#define SCTLR_ON 0x881005  // MMU, both caches, write implies never-execute, PAN left alone
#define BACKTRACE_END_MARK 0x7777777777777700

loader_argument .req x19
came_from_el3 .req x20
image_start .req x21
data_slide .req x22  // how far the data lies from its link offset
resuming .req x23

// The first page is also the vector table until the MMU is on.
BEGIN_FUNCTION ulx_start_anywhere, .ulx.reset
  b reset
  .rept 15
  STUB_VECTOR
  .endr

  .balign 0x80
reset:
  mov loader_argument, x0
  mrs x0, CurrentEL
  cmp x0, #CURRENT_EL3
  cset came_from_el3, eq
  b.ne 1f
  adr x0, 1f
  msr elr_el3, x0
  mov x0, #SPSR_EL1H_MASKED
  msr spsr_el3, x0
  eret

1:
  msr daifset, #3
  msr spsel, #1
  adr image_start, ulx_start_anywhere
  msr vbar_el1, image_start
  mov x0, #CPACR_SIMD_ON
  msr cpacr_el1, x0
  msr tpidrro_el0, xzr  // no thread yet
  msr pan, #0
  isb

  // The kernel is for one processor.
  mrs x0, mpidr_el1
  tst x0, #0xff
  b.ne _ulx_arch_dead_loop

  mrs x0, sctlr_el1
  tbz x0, #SCTLR_DATA_CACHE_BIT, 2f
  bic x0, x0, #(1 << SCTLR_DATA_CACHE_BIT)
  msr sctlr_el1, x0
  isb
  bl empty_data_cache
2:
  ic iallu
  dsb sy
  isb

  LOAD_ADDRESS x0, _ulx_data_load_address
  ldp w0, w1, [x0]  // only 4-byte aligned
  orr data_slide, x0, x1, lsl #32
  cbz data_slide, 3f
  adrp x0, _ulx_data_start
  sub data_slide, data_slide, x0
3:
  LOAD_ADDRESS x0, _ulx_exc_stack_end
  add sp, x0, data_slide
  mov x0, image_start
  mov x1, data_slide
  bl ulx_reset_prepare_mmu
  and resuming, x0, #1

  ldr x0, =ulx_boot_vectors
  msr vbar_el1, x0
  tlbi vmalle1
  dsb sy
  isb
  mrs x0, sctlr_el1
  ldr x1, =SCTLR_ON
  orr x0, x0, x1
  bic x0, x0, #SCTLR_ALIGNMENT
  msr sctlr_el1, x0
  isb
  udf #0

// Empties every data cache by set and way. Unlike the C++ routine it needs no stack, whose lines a
// cache that has just been turned off could overwrite. What EL3 left there is not written back.
empty_data_cache:
  mrs x0, clidr_el1
  ubfx x1, x0, #24, #3  // levels up to the point of coherency
  mov x2, #0
next_level:
  cmp x2, x1
  b.hs 3f
  add x3, x2, x2, lsl #1
  lsr x3, x0, x3
  tst x3, #0b110  // does this level hold data?
  b.eq 2f
  lsl x3, x2, #1
  msr csselr_el1, x3
  isb
  mrs x4, ccsidr_el1
  and x5, x4, #7
  add x5, x5, #4        // the set's shift
  ubfx x6, x4, #3, #10  // the last way
  clz w7, w6            // the way's shift
next_way:
  ubfx x8, x4, #13, #15  // the last set
next_set:
  lsl x9, x6, x7
  lsl x10, x8, x5
  orr x9, x9, x10
  orr x9, x9, x3
  cbnz came_from_el3, 1f
  dc csw, x9
1:
  dc isw, x9
  subs x8, x8, #1
  b.pl next_set
  subs x6, x6, #1
  b.pl next_way
  dsb sy
2:
  add x2, x2, #1
  b next_level
3:
  ret
  .ltorg
END_FUNCTION ulx_start_anywhere

// The link script puts the image descriptor between these two sections.
  .section .ulx.boot_vectors.low, "ax", %progbits
  .balign 0x800
ulx_boot_vectors:
  .rept 4
  STUB_VECTOR
  .endr
  .balign 0x80
  b ulx_start_at_link_address

  .section .ulx.boot_vectors.high, "ax", %progbits
  .rept 11
  STUB_VECTOR
  .endr

BEGIN_FUNCTION ulx_start_at_link_address
  LOAD_ADDRESS x0, _ulx_irq_stack_end
  mov sp, x0
  cbz resuming, 1f
  LOAD_ADDRESS x0, arm_resume_address
  ldr x0, [x0]
  br x0

1:
  LOAD_ADDRESS x0, _ulx_arch_vectors
  msr vbar_el1, x0
  msr spsel, #0
  LOAD_ADDRESS x0, _ulx_init_stack_end
  mov sp, x0
  ldr x29, =BACKTRACE_END_MARK
  mov x30, #0
  mov x0, image_start
  mov x1, data_slide
  mov x2, loader_argument
  b _ulx_arm_start_bootstrap_area
END_FUNCTION ulx_start_at_link_address

BEGIN_FUNCTION _ulx_arch_dead_loop
  dsb sy
  isb
1:
  wfi
  b 1b
END_FUNCTION _ulx_arch_dead_loop
