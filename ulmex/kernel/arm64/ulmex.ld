/* The link script of every Ulmex image. It is preprocessed; an image may define:
 *
 *   IMAGE_BASE            the link address, if not 0
 *   IMAGE_TEXT_SECTIONS   a quoted file name: output sections of its own that precede the code,
 *   IMAGE_RODATA_SECTIONS   ... follow the read-only data,
 *   IMAGE_DATA_SECTIONS     ... the stacks,
 *   IMAGE_LAST_SECTIONS     ... or everything, for what is not loaded or lies elsewhere
 *   DATA_COPY_IN_TEXT     the file holds .data at the end of the text, as __data_copy, for the
 *                         image's copy_init_data hook to put in place
 *
 * An image may be loaded at any page-aligned physical address outside its own link range, or at
 * its link address. The boot map takes up the difference.
 */

#ifndef IMAGE_BASE
#define IMAGE_BASE 0
#endif
#define OFFSET(symbol) (ABSOLUTE(symbol) - IMAGE_BASE)

ENTRY(ulx_start_anywhere)

PHDRS {
  text PT_LOAD FLAGS(5);
  data PT_LOAD FLAGS(6);
#ifdef DATA_COPY_IN_TEXT
  copied PT_LOAD FLAGS(6);
  zeroed PT_LOAD FLAGS(6);
#define COPIED :copied
#define ZEROED :zeroed
#else
#define COPIED
#define ZEROED
#endif
}

SECTIONS {
  . = IMAGE_BASE;
  _ulx_text_start = .;

  /* The first page, which is unmapped after start-up if it lies at 0. */
  .reset : { KEEP(*(.ulx.reset)) . = ALIGN(PAGE_SIZE); } :text

  /* The second page: the boot vectors, with the image descriptor inside one of their slots. */
  .boot_vectors : {
    KEEP(*(.ulx.boot_vectors.low))
    _ulx_image_descriptor = .;
    BYTE(0x75) BYTE(0x75) BYTE(0x69) BYTE(0x64) /* "uuid" */
    LONG(4)
    LONG(OFFSET(_ulx_kernel_version))
    LONG(OFFSET(ULX_client_version_string))
    KEEP(*(.ulx.build_id))
    LONG(OFFSET(ADDR(_ulx_patchbay)))
    LONG(SIZEOF(_ulx_patchbay))
    QUAD(0)
    LONG(OFFSET(_ulx_data_start))
    LONG(0)
    _ulx_data_load_address = .;
    QUAD(0)
    QUAD(_ulx_kernel_version)
    QUAD(ULX_client_version_string)
    KEEP(*(.ulx.boot_vectors.high))
  }
  ASSERT(OFFSET(_ulx_image_descriptor) == PAGE_SIZE + 0x204, "the image descriptor has moved")
  ASSERT(OFFSET(_ulx_data_load_address) == PAGE_SIZE + 0x204 + 56, "the descriptor's size changed")

  /* First, so that they can claim functions of the kernel. */
#ifdef IMAGE_TEXT_SECTIONS
#include IMAGE_TEXT_SECTIONS
#endif
  .text : { KEEP(*(.ulx.vectors)) *(.text .text.*) } :text

  .rodata : { *(.rodata .rodata.* .data.rel.ro .data.rel.ro.* .got .got.plt) } :text
  _ulx_mtab : { *(_ulx_mtab) }
  _ulx_threads : ALIGN(8) { KEEP(*(_ulx_threads)) }
#ifdef IMAGE_RODATA_SECTIONS
#include IMAGE_RODATA_SECTIONS
#endif
#include "arch/arm64/runtime.ld"

#ifdef DATA_COPY_IN_TEXT
  . = ALIGN(64);
  __data_copy = .;
  . += SIZEOF(.data);
#endif
  _ulx_text_size = OFFSET(.);

  /* What the start-up needs before it can copy anything; the loader always puts this in place. */
  . = ALIGN(PAGE_SIZE);
  _ulx_data_start = .;
  _ulx_init_stack : { KEEP(*(.ulx.init_stack)) _ulx_init_stack_end = .; } :data
  _ulx_irq_stack : { KEEP(*(.ulx.irq_stack)) _ulx_irq_stack_end = .; }
  _ulx_exc_stack : { KEEP(*(.ulx.exc_stack)) _ulx_exc_stack_end = .; }
  _ulx_power : { KEEP(*(.ulx.power)) }
  .client_version : { KEEP(*(.ulx.client_version)) }
  _ulx_patchbay : SUBALIGN(1) { KEEP(*(SORT_BY_NAME(.ulx.patchbay.*))) }
#ifdef IMAGE_DATA_SECTIONS
#include IMAGE_DATA_SECTIONS
#endif

#ifdef DATA_COPY_IN_TEXT
  .data ALIGN(64) : AT(__data_copy) { *(.data .data.*) } COPIED
#else
  .data ALIGN(64) : { *(.data .data.*) } :data
#endif

  /* Heap and tables need no clearing, and so are no part of the zero-fill section. */
  _ulx_heap ALIGN(PAGE_SIZE) (NOLOAD) : AT(ADDR(_ulx_heap)) { *(.bss._ulx_heap) } ZEROED
  _ulx_page_tables (NOLOAD) : ALIGN(PAGE_SIZE) { KEEP(*(.bss._ulx_page_tables)) }
  .bss (NOLOAD) : ALIGN(64) { *(.bss .bss.* COMMON) . = ALIGN(64); }

  /* The boot map: the top table, a path to the image and one to the load address, and a last-level
   * table for each stretch of the image that one can map. */
  _ulx_boot_pages = (PAGE_SIZE == 4096 ? 8 : 6) + OFFSET(.) / (PAGE_SIZE / 8 * PAGE_SIZE);
  _ulx_boot (NOLOAD) : ALIGN(PAGE_SIZE) { . += PAGE_SIZE * _ulx_boot_pages; }
  _ulx_data_size = ABSOLUTE(.) - ABSOLUTE(_ulx_data_start);
  _ulx_runtime_size = OFFSET(.);

  _ulx_initialised_start = ADDR(.data);
  _ulx_initialised_size = SIZEOF(.data);
  _ulx_zerofill_start = ADDR(.bss);
  _ulx_zerofill_size = SIZEOF(.bss);
  _ulx_page_tables_start = ADDR(_ulx_page_tables);
  _ulx_page_tables_size = SIZEOF(_ulx_page_tables);
  _ulx_boot_start = ADDR(_ulx_boot);
  _ulx_boot_size = SIZEOF(_ulx_boot);
  _ulx_linked_page_size = PAGE_SIZE;

  /* The formats of the structured log, which the host reads from the file. */
  .bruvo 0xfd000000 (INFO) : { KEEP(*(.bruvo.*)) }

#ifdef IMAGE_LAST_SECTIONS
#include IMAGE_LAST_SECTIONS
#endif
}
