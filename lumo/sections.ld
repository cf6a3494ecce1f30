/* The service registry, a data section of its own. */
_kalp_service : ALIGN(8) { KEEP(*(_kalp_service)) } :data

/* A second segment that may live in DRAM. Nothing is put there in this image; what is must fill
 * whole pages. */
__EDATA : {
  __EDATA_start = .;
  KEEP(*(.lumo.dram_data))
  __EDATA_end = .;
} :data
ASSERT(__EDATA_start == __EDATA_end || (__EDATA_start % PAGE_SIZE == 0 && __EDATA_end % PAGE_SIZE == 0),
       "the second DRAM segment fills whole pages")
