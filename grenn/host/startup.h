// The start-up steps that read the host's records: the init word and its record, the hardware
// settings, the version line and the GPU topology. All run once, on the boot thread.
#pragma once

#include <cstdint>

namespace grenn {

/// Blocks until the init word arrives; stops the firmware when it or its record is wrong.
void grenn_init_data_fetch();
void grenn_memory_regions_load();
/// Logs the version once per configuration block.
void grenn_version_announce();
void grenn_exception_hooks_register();
void grenn_topology_publish();
/// The coprocessor-version name of a core-variant index.
const char* grenn_core_name(unsigned variant);

/// The host's short commands on endpoint 33. Runs in the mailbox's interrupt context.
bool grenn_host_msg_handler(void* user, uint64_t message);

}  // namespace grenn
