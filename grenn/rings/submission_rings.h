// The twelve submission rings, one per priority group and DM, on which the host announces that a
// channel has new commands; and the dispatch and completion cycles that end a ring pass. Both run
// in the ring pass on grenn_background.
#pragma once

#include <cstdint>

namespace grenn {

/// Takes the rings' new records within the pass's budgets, most urgent group first. `snapshots`
/// holds the write index of each ring and `counters` the group byte counters at the pass's start.
/// Returns whether work was left for another pass.
bool colth_submission_rings(const uint32_t* snapshots, uint32_t counters);
/// Resolves and reclaims entries until no channel has work or something waits.
void colth_dispatch_cycles();
/// Reports the GPU busy or idle from what is in flight.
void colth_busy_report();

}  // namespace grenn
