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

/* Only a template for errno's offset: runtime.cpp holds the storage. */
.tbss (NOLOAD) : { *(.tbss .tbss.*) }
ASSERT(SIZEOF(.tbss) <= 16, "thread-local variables other than errno are not supported")

/DISCARD/ : { *(.fini_array .fini_array.* .eh_frame .eh_frame_hdr .note .note.* .comment) }
