// The dispatcher: which entry runs on which kick slot, and the in-order retirement of entries
// with their stamps. Runs on grenn_interrupt.
#pragma once

#include <cstdint>

#include "grenn/abi/commands.h"
#include "grenn/scheduler/channel_mask.h"
#include "grenn/scheduler/scheduler.h"

namespace grenn {

/// One pass over the three DMs for one priority. Returns 1 when more urgent work became ready
/// meanwhile, and the caller starts again from priority 0; else 0.
uint32_t colth_dispatch_pass(unsigned priority, const ChannelSet& filter,
                             const uint32_t (&snapshot)[3]);
/// Mode 0 retires normally, 1 hands the entry back to its channel, any other only frees the slot.
/// Returns 0 when a normal retire became a restart.
uint32_t colth_slot_retire(DmPass& pass, unsigned slot, uint32_t mode);
/// Completes an entry in its channel's order, writing its stamp.
void colth_queue_entry_complete(abi::QueueEntry& entry, uint64_t stamp_address, uint32_t value);
void colth_queue_entry_handback(abi::QueueEntry& entry);
/// Whether a dispatcher pass could do anything: a slot is busy, or a channel is ready to issue,
/// has entries in flight or is marked resumed.
bool colth_dispatch_wanted();
/// Frees a slot: its channel may use it again.
void colth_slot_free(DmPass& pass, unsigned slot, abi::QueueEntry& entry);

}  // namespace grenn
