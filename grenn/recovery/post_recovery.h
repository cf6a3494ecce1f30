// What grenn_interrupt puts right when it is resumed after a quiesce: the GPU has been reset, so
// the kicks that were on its slots are gone.
#pragma once

namespace grenn {

/// Runs on grenn_interrupt, in the resume step of its pause.
void grenn_post_recovery();

}  // namespace grenn
