// Offering entries to the dispatcher and reclaiming them once completed. Selection runs in the
// dispatcher on grenn_interrupt, the complete pass in the ring pass on grenn_background.
#pragma once

#include <cstdint>

#include "grenn/abi/commands.h"
#include "grenn/scheduler/channel_mask.h"

namespace grenn {

/// The first entry that a channel of `channels` can issue on DM `dm`, or null.
abi::QueueEntry* colth_select_for_dm(const ChannelSet& channels, unsigned dm);
/// Reclaims the completed entries of the channels of a priority, class and DM; returns whether
/// it completed any.
uint32_t colth_complete_pass(unsigned priority, unsigned klass, unsigned dm);

}  // namespace grenn
