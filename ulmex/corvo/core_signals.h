// What the wrapper's drivers read from the core's own system registers.
#pragma once

/// Whether the IRQ input is raised, masked or not.
bool ulx_core_irq_pending();

/// Whether the pending SError reports a lone error on an access to the host's memory.
bool ulx_core_has_remote_error();
void ulx_core_clear_remote_error();
