/* The service registry, a data section of its own. */
_kalp_service : ALIGN(8) { KEEP(*(_kalp_service)) } :data
