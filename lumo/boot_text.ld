/* The boot-time code, which may live in DRAM: the static constructors, `main` and the platform's
 * bring-up. Whole pages, so that it can be unmapped while nothing needs DRAM. */
__ETEXT : ALIGN(PAGE_SIZE) {
  __ETEXT_start = .;
  *(.text.startup .text.startup.*)
  . = ALIGN(PAGE_SIZE);
  __ETEXT_end = .;
} :text
