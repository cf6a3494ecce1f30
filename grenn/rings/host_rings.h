// The host's rings in the runtime block: twelve submission rings, one per priority group and DM,
// and the control ring. A pass runs on grenn_background with no lock held.
#pragma once

#include <cstdint>

namespace grenn {

/// One pass: the control ring always, the submission rings for `work` 0-2.
void ColthProcessHostRings(uint32_t work);
/// Whether any of the thirteen rings has records that the firmware has not read.
bool ColthHostRingsPending();
/// Invalidates a ring's records that are new since the last pass, in two pieces when they wrap,
/// and notes the snapshot as cleaned.
void colth_ring_invalidate_new(unsigned ring, uint32_t snapshot);

}  // namespace grenn
