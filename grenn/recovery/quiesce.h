// The quiesce handshake: wait until the GPU has drained, park the other threads, report what
// faulted, hand control to the host and, when it gives it back, restart or resume. Runs on
// grenn_recovery only.
#pragma once

#include <cstdint>

#include "grenn/abi/status.h"

namespace grenn {

/// The queue classes of each DM.
inline constexpr uint32_t kClassesOfDm[3] = {1, 2, 3};
/// The hold word of a DM's queue class, which is also its progress record.
abi::HoldRecord& grenn_hold_of(unsigned dm, unsigned queue_class);
/// The running slots of a DM's queue class, as a mask.
uint32_t grenn_running_slots(unsigned dm, unsigned queue_class);

void ColthQuiesce();
/// Clears the hold words of a DM whose slots have drained, and asks for a quiesce pass if any.
void grenn_hold_release();
/// Whether any DM's hold word is set.
bool grenn_any_hold();
/// Whether a vertex slot is in a TA sub-state other than at rest.
bool grenn_vertex_busy();

}  // namespace grenn
