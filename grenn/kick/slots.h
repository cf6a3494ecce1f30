// The kick slots outside the normal dispatch: the slot tables, stop requests and their latency
// histograms, the release of a stopped or finished slot, the list of what runs on a DM, the
// vertex (TA) slot events and the pending-completion step that leads into the dispatcher. They run
// on grenn_interrupt, except the stop requests, which take the GPU register lock.
#pragma once

#include <cstdint>

#include "grenn/abi/commands.h"

namespace grenn {

/// One row per DM, in the dispatcher's pass order: row 0 DM 1, row 1 DM 0, row 2 DM 2. The
/// entries on the slots, their busy mask and start stamps are the DM pass's. Every power-up builds
/// the rows again, so a power-down's stop requests end with it.
struct SlotRow {
  uint32_t count;
  uint32_t valid;
  uint32_t preferred;
  uint32_t free;
  uint32_t stop_pending;
  uint32_t stop_requested;  // a power-down or sleep asked the whole DM to stop
  uint32_t dm_started;      // the DM was started by the power-up that built the row
  uint32_t started;         // clusters
  uint8_t queue_class[3];
  uint8_t cluster[3];
  uint32_t stops;
  uint32_t releases;
  uint32_t ta_events;
  uint32_t completions;
};
extern SlotRow grenn_slot_rows[3];

/// The two pending words of the vertex slots' classes: bit 14 pending, bit 15 waiting, bits 7-13
/// the channel, bits 0-6 the entry. All ones: none.
extern uint32_t grenn_pending_words[2];
/// Whether either pending word holds an entry with its pending bit set.
bool grenn_completion_pending();

/// Builds the slot tables from the GPU's clusters and the host's slot options: at start-up and at
/// every power-up.
void ColthSlotTablesInit();
/// The row of a DM.
SlotRow& grenn_slot_row(unsigned dm);
/// The slot tables, and the scheduler's masks cleared. At start-up, once the init data is read.
void ColthSchedulerInit();

/// Class 0: the vertex slots' events and sub-states; class 2: clears summary bit 33; class 3: the
/// pending-completion and dispatch step.
void ColthTaSlotEvents(uint32_t klass, bool scan_only);
void ColthDispatchPending();

/// Asks the running commands of the slots (of `owner`, or all when null) to stop.
void ColthStopSlots(unsigned dm, uint32_t slot_mask, uint64_t owner, uint32_t stop_value);
void ColthStopChannelSlots(unsigned dm, uint64_t owner, uint32_t slot_mask, uint32_t value);
void ColthStopSlotsAll(unsigned dm, uint64_t owner, uint32_t value);
/// Returns whether any slot of the mask was running.
bool ColthStopComputeSlots(uint32_t slot_mask);
/// Whether a slot of the queue class is running.
bool ColthSlotBusy(unsigned dm, unsigned queue_class);
/// Frees a slot whose command stopped or finished, handing its entry back to its channel.
void ColthReleaseSlot(unsigned row, unsigned slot);
/// The commands running on a DM, with their channels and, when asked, slots; returns the count.
unsigned ColthRunningCommands(unsigned dm, uint32_t* channels, uint64_t* commands, uint32_t* slots);

/// Programs the DM 1 kick registers for a resumed or partial pixel command.
void ColthPixelKickSetup(abi::PixelCommand& command, unsigned slot);
/// The render of a pixel command is over: its partial state is cleared.
void colth_render_over(abi::PixelCommand& command, unsigned slot);

}  // namespace grenn
