/* The guarded code: grenn's own and the kernel's table edits, base switch and translator
 * handshakes, which it claims before the kernel's text takes them. Page-aligned, so that its pages
 * can be given a type of their own. */
.olbrin_text : ALIGN(PAGE_SIZE) {
  _grenn_olbrin_text_start = .;
  KEEP(*(.olbrin.vectors))
  *(.olbrin.text .olbrin.text.*)
  *mmu.cpp.obj(.text .text.*)
  *region_base.cpp.obj(.text .text.*)
  *translator.cpp.obj(.text .text.*)
  . = ALIGN(PAGE_SIZE);
  _grenn_olbrin_text_end = .;
} :text
