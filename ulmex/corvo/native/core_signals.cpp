// A native program takes each interrupt by itself, and has no bus that could fail.

#include "ulmex/corvo/core_signals.h"

bool ulx_core_irq_pending() { return false; }
bool ulx_core_has_remote_error() { return false; }
void ulx_core_clear_remote_error() {}
