// The quiesce handshake: wait until the GPU has drained, park the other threads, report what
// faulted, hand control to the host and, when it gives it back, restart or resume. Runs on
// grenn_recovery only.
#pragma once

namespace grenn {

void ColthQuiesce();
/// Clears the hold words of a DM whose slots have drained, and asks for a quiesce pass if any.
void grenn_hold_release();

}  // namespace grenn
