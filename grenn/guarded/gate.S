// The gate into guarded mode, its two entry points and its vector table.
//
// The gate's instruction keeps the return address, DAIF and SP and jumps to the entry register;
// the exit instruction returns behind the gate with them restored. Guarded code runs on its own
// stack with everything masked; callee-saved registers pass through unchanged.

#include "arch/arm64/assembly.inc"
#include "grenn/guarded/stack.h"
#include "ulmex/kernel/arm64/vectors.inc"

#define OLBRIN_ENTER .inst 0x00201421
#define OLBRIN_EXIT .inst 0x00201400

// mmu_olbrin_enter(request): the request block's address is in x0.
BEGIN_FUNCTION mmu_olbrin_enter
  stp x29, x30, [sp, #-16]!
  OLBRIN_ENTER
  ldp x29, x30, [sp], #16
  ret
END_FUNCTION mmu_olbrin_enter

// The first guarded entry: takes the guarded stack and names the dispatcher as the entry.
BEGIN_FUNCTION ulx_mmu_olbrin_config, .olbrin.text
  LOAD_ADDRESS x9, grenn_olbrin_stack + GRENN_OLBRIN_STACK_BYTES
  mov sp, x9
  LOAD_ADDRESS x9, ulx_arch_olbrin_vector_abort
  msr s3_6_c15_c8_2, x9
  LOAD_ADDRESS x9, ulx_mmu_olbrin_dispatcher_entry
  msr s3_6_c15_c8_1, x9
  isb
  OLBRIN_EXIT
END_FUNCTION ulx_mmu_olbrin_config

BEGIN_FUNCTION ulx_mmu_olbrin_dispatcher_entry, .olbrin.text
  bl ulx_mmu_olbrin_dispatcher
  OLBRIN_EXIT
END_FUNCTION ulx_mmu_olbrin_dispatcher_entry

// Frames go on the current stack, which the vectors never check; interrupts cannot be taken.
  .section .olbrin.vectors, "ax", %progbits
  .balign 0x800
BEGIN_FUNCTION ulx_arch_olbrin_vectors, .olbrin.vectors
ulx_arch_olbrin_vector_el0_sync_exception:
  HANDLE_ON_STACK ulx_arch_synchronous
ulx_arch_olbrin_vector_el0_irq:
  STUB_VECTOR
ulx_arch_olbrin_vector_el0_fiq:
  STUB_VECTOR
  .balign 0x80
ulx_arch_olbrin_vector_el0_serror:
  HANDLE_ON_STACK ulx_arch_synchronous
  .balign 0x80
  .global ulx_arch_olbrin_vector_abort
ulx_arch_olbrin_vector_abort:
ulx_arch_olbrin_vector_el1_sync_exception:
  HANDLE_ON_STACK ulx_arch_synchronous
ulx_arch_olbrin_vector_el1_irq:
  STUB_VECTOR
ulx_arch_olbrin_vector_el1_fiq:
  STUB_VECTOR
  .balign 0x80
ulx_arch_olbrin_vector_el1_serror:
  HANDLE_ON_STACK ulx_arch_synchronous
  .rept 8
  STUB_VECTOR
  .endr
END_FUNCTION ulx_arch_olbrin_vectors
