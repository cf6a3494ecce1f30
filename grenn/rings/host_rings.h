// The host's rings in the runtime block: twelve submission rings, one per priority group and DM,
// and the control ring. A pass runs on grenn_background with no lock held.
#pragma once

#include <cstdint>

namespace grenn {

/// One pass: the control ring always, the submission rings for `work` 0-2.
void ColthProcessHostRings(uint32_t work);
/// Whether any of the thirteen rings has records that the firmware has not read.
bool ColthHostRingsPending();

}  // namespace grenn
