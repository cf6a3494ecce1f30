#include "grenn/core/state.h"

#include "ulmex/kernel/timebase.h"

namespace grenn {

constinit State grenn_state{};

uint64_t grenn_host_time() { return ulx_timebase_get_ticks() + grenn_state.time_offset; }

}  // namespace grenn
