/* An image on RTXC. It runs where it is loaded, and the heap follows it. */

#include "platform_build.h"

ENTRY(_start)

SECTIONS {
  /* Page 0 is unmapped once the MMU is on, so it holds nothing but the boot vectors. */
  .boot_vectors SYS_RAM_BASE : { KEEP(*(.boot_vectors)) }

  .text SYS_RAM_BASE + PAGE_SIZE : {
    __text_start = .;
    KEEP(*(.boot_stub))
    KEEP(*(.build_records))
    *(.relocated_vectors)
    *(.text .text.*)
  }

  .rodata : {
    __cstring_start = .;
    *(.rodata.str* .rodata.*.str*)
    __const_start = .;
    *(.rodata .rodata.* .data.rel.ro .data.rel.ro.* .got .got.plt)
  }
#include "arch/arm64/runtime.ld"
  __const_end = ADDR(.init_array) + SIZEOF(.init_array);

  .data : ALIGN(64) {
    __data_start = .;
    *(.data .data.*)
    __data_end = .;
  }
  _fwinfo : { KEEP(*(_fwinfo)) }
  .restart_counter : { *(.restart_counter) }

  .noinit (NOLOAD) : ALIGN(0x1000) {
    __noinit_start = .;
    *(.noinit)
    __noinit_end = .;
  }

  .bss (NOLOAD) : ALIGN(64) {
    __bss_start = .;
    *(.bss .bss.*)
    . = ALIGN(8);
    __common_start = .;
    *(COMMON)
    . = ALIGN(64);
    __common_end = .;
  }
}
