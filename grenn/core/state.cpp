#include "grenn/core/state.h"

#include "ulmex/kernel/timebase.h"

namespace grenn {

constinit State grenn_state{};

void grenn_state_reset(bool clear_all) {
  grenn_state.pb_slot_words.fill(~uint64_t{0});
  if (clear_all) {
    grenn_state.bound_buffers = {};
  }
}

uint64_t grenn_host_time() { return ulx_timebase_get_ticks() + grenn_state.time_offset; }

}  // namespace grenn
