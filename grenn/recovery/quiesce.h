// The quiesce handshake: wait until the GPU has drained, park the other threads, report what
// faulted, hand control to the host and, when it gives it back, restart or resume. Runs on
// grenn_recovery only.
#pragma once

namespace grenn {

void ColthQuiesce();
/// Clears the hold words of a DM whose slots have drained, and asks for a quiesce pass if any.
void grenn_hold_release();
/// Whether any DM's hold word is set.
bool grenn_any_hold();
/// Whether a vertex slot is in a TA sub-state other than at rest.
bool grenn_vertex_busy();

}  // namespace grenn
