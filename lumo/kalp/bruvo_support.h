// lumo's side of the structured log: its start on endpoint 8, and its levels awake and asleep.
#pragma once

#include <cstdint>

#include "lumo/abi/status.h"

namespace lumo {

/// Blocks until the host has started endpoint 8 and granted the buffer. On "main", once.
void Kalp_bruvo_init();

/// Ends the boot's persistence once the host is awake; nothing while it sleeps. The persistence
/// source's callback, on "main".
void Kalp_bruvo_persistence_source(void* user);

/// A power callback of the host's state.
void Kalp_bruvo_power_transition(void* user, uint32_t from, uint32_t to);

/// The levels at and above which records go out; 3 <= awake <= asleep <= 7.
KalpStatus Kalp_bruvo_set_levels(uint8_t awake, uint8_t asleep);

/// The fill level at which the log's buffer goes to the host. False before the log is up.
bool Kalp_bruvo_flush_threshold(uint32_t& bytes);
/// Above the buffer's size: KALP_ST_ERROR. Flushes at once if the buffer is that full already.
KalpStatus Kalp_bruvo_set_flush_threshold(uint32_t bytes);
void Kalp_bruvo_levels(uint8_t& awake, uint8_t& asleep);

/// Takes a place in the four-entry table of crash-log clients; a fifth stops the firmware.
void Kalp_crashlog_register(void* object);

}  // namespace lumo
