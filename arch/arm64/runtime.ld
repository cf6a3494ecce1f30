/* What the C and C++ runtime needs of a link script. Include it among the read-only sections. */

.init_array : ALIGN(8) {
  __preinit_array_start = .;
  KEEP(*(.preinit_array))
  __preinit_array_end = .;
  __init_array_start = .;
  KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
  KEEP(*(.init_array))
  __init_array_end = .;
}

/* Only a template for offsets: runtime.cpp holds the storage, which starts as zeros. So whoever
 * uses rand seeds it first. */
.tdata : { *(.tdata .tdata.*) }
.tbss (NOLOAD) : { *(.tbss .tbss.*) }
ASSERT(SIZEOF(.tdata) + SIZEOF(.tbss) <= 16, "no thread-local variables but errno and rand's state")

/DISCARD/ : { *(.fini_array .fini_array.* .eh_frame .eh_frame_hdr .note .note.* .comment) }
