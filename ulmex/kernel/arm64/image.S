// Values that only the linker knows, in a form that C++ can read.

  .section .rodata.ulx_image_layout, "a"
  .balign 8
  .global ulx_image_layout
ulx_image_layout:  // see ULX_image_layout
  .quad _ulx_text_start, _ulx_text_size
  .quad _ulx_data_start, _ulx_data_size
  .quad _ulx_initialised_start, _ulx_initialised_size
  .quad _ulx_zerofill_start, _ulx_zerofill_size
  .quad _ulx_page_tables_start, _ulx_page_tables_size
  .quad _ulx_boot_start, _ulx_boot_size

  .global ulx_linked_page_size
ulx_linked_page_size:
  .quad _ulx_linked_page_size

  .section .ulx.patchbay.107, "aw"
  .global _ulx_patch__ulx_runtime_size
_ulx_patch__ulx_runtime_size:
  .ascii "ZSTR"  // 'RTSZ'
  .long 4
  .long _ulx_runtime_size
