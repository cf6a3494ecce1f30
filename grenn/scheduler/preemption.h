// Preemption: when a command goes in flight, running work of less urgent channels is asked to
// stop, so that the GPU takes the urgent one first; the stopped entries go back to their channels
// and are issued again. Runs in the DM operations' submit, on grenn_background.
#pragma once

#include <cstdint>

#include "grenn/abi/commands.h"

namespace grenn {

/// Whether the work of `channel` running on `dm` should give way: 2 when more urgent work is in
/// flight on the DM, 1 when another channel of its priority waits ready, else 0.
uint32_t ColthASchedulerContextSwitchRequired(unsigned dm, unsigned channel);
/// For every DM that slices its time: running work that should give way is stopped. Under the GPU
/// register lock.
void colth_time_slices_check();

/// `flag` is 1 for DM 0 and DM 2, and for DM 1 unless the channel's kicks are resumed.
void colth_preempt_check(uint32_t flag, abi::Channel& channel, unsigned dm);

}  // namespace grenn
