/*
 * Holds the one shared state object, constant-initialised before any constructor runs, with its
 * binding reset and the host clock derived from it.
 */
#include "grenn/core/state.h"

#include <cstring>

#include "ulmex/kernel/timebase.h"

namespace grenn {

constinit State grenn_state{};

void grenn_state_reset(bool clear_all) {
  std::memset(grenn_state.binding_words, 0xff, sizeof grenn_state.binding_words);
  if (clear_all) {
    grenn_state.bound_buffers = {};
  }
}

uint64_t grenn_host_time() { return ulx_timebase_get_ticks() + grenn_state.time_offset; }

}  // namespace grenn
