// The events that waiting streams look for: the pending-event mask is the saved interrupt status,
// and the seven named events have a word with a bit per kick slot, the sub-status words. GPU
// interrupt processing sets them; a stream consumes them. Both run on grenn_interrupt, but every
// change is atomic, as the status read ORs into the same words.
#pragma once

#include <cstdint>

namespace grenn {

/// Whether `event` is present for the slot.
bool colth_event_present(uint64_t event, unsigned slot);
/// Takes the slot's share of the event.
void colth_event_consume(uint64_t event, unsigned slot);
/// Sets the event for the slot, as a kick that needs no hardware run does.
void colth_event_signal(uint64_t event, unsigned slot);

}  // namespace grenn
