// dravo's section of the crash log: the state of every endpoint and shim, as text.
#pragma once

#include <cstddef>

namespace dravo {

/// The text passes through the host's log buffer, so without that grant the section is empty.
size_t dravo_crashlog_writer(void* user, void* out, size_t room);

}  // namespace dravo
