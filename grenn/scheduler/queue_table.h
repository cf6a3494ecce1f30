// Queues and processes: which channels compete together, with what weight. A channel binds a
// queue-table slot (its status block's) and a process entry (its owner's) when its first command
// arrives and leaves them when it drains. Runs in the ring pass on grenn_background.
#pragma once

#include <cstdint>

#include "grenn/abi/commands.h"

namespace grenn {

/// (Re)initialises the tables and the runtime block's scheduler area; `full` also resets the
/// status block of every bound slot.
void colth_scheduler_reset(uint32_t full);
/// Binds channel `number` of DM `dm` into its queue and process, and into the channel sets.
void colth_queue_bind(abi::Channel& channel, unsigned number, unsigned dm);
/// Releases a queue-table slot and, with its last queue, its process entry.
void colth_queue_release(abi::QueueStatus& block);
/// Every eighth progress tick: usage cleared, shares recomputed after a change, queues that no
/// channel has kicked for a while released, and the priority-blocked channels free again.
void colth_queue_table_sweep();
/// Recomputes every bound queue's share.
void colth_shares_recompute();
/// The share of one queue.
uint32_t colth_share(const abi::QueueStatus& block);
/// Control messages: a queue released by the host, a queue's multiplier changed.
void colth_queue_release_message(const uint8_t* record);
void colth_queue_multiplier_message(const uint8_t* record);

}  // namespace grenn
