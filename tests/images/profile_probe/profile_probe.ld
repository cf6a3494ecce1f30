ENTRY(Reset)

SECTIONS {
  . = 0;
  .text : { KEEP(*(.text.reset)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
#include "arch/arm64/runtime.ld"
  .data : ALIGN(PAGE_SIZE) { *(.got .got.*) *(.data .data.*) }
  .bss : { *(.bss .bss.* COMMON) }
  .stacks (NOLOAD) : ALIGN(16) {
    . += 16K;
    main_stack_top = .;
    . += 16K;
    second_stack_top = .;
  }
}
