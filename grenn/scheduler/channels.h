// A channel's commands become queue entries: the intake reads the host's ring of command pointers,
// barriers link an entry to the entry of another channel that it waits for, and the resolve step
// hands entries whose barriers are met to their DM. Runs in the ring pass on grenn_background.
#pragma once

#include <cstdint>

#include "grenn/abi/commands.h"

namespace grenn {

/// A channel whose write index moved: intake, then resolve unless a barrier blocks it.
void colth_channel_update(abi::Channel& channel, unsigned number, unsigned dm);
/// Returns 1, with the awaited channel in `awaited`, when a barrier on an absent channel stops
/// the ring; else 0.
uint32_t colth_channel_intake(abi::Channel& channel, unsigned number, unsigned dm,
                              uint32_t* awaited);
/// Both return false, with nothing bound or appended, for a command that they refuse.
bool colth_channel_bind(abi::Channel& channel, unsigned dm, unsigned entry, unsigned number);
bool colth_queue_entry_append(uint8_t* command, unsigned stamp_index, uint32_t stamp_value,
                              abi::Channel& channel, unsigned dm, uint32_t ring_index);
void colth_channel_resolve(unsigned dm, unsigned number);
/// Whether every polled barrier counted for an entry is reached.
uint32_t colth_barrier_poll(abi::Channel& channel, uint32_t ring_index, uint32_t barriers);

}  // namespace grenn
