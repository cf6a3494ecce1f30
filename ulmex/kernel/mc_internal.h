// What the two units of the shared-memory table share. Internal.
#pragma once

#include <cstdint>

#include "ulmex/kernel/interrupt.h"
#include "ulmex/kernel/mc.h"

/// Guards the table and the transient count, with interrupts masked.
extern ULX_spin_lock ulx_mc_lock;

/// The page attributes of a kind with its modifiers; 0 for a combination that has no meaning.
uint32_t ulx_mc_attributes_for(uint32_t kind);

/// Maps a claimed record's pages at its window, without access unless the kind is always
/// accessible, and gives the address.
ULX_status ulx_mc_map_remote(ULX_mc_mapping* mapping, void** out_address);

/// The host's own power callback: it runs before the others as (from, to), and after them as
/// (to, to).
void ulx_mc_follow_host_power(void* user, uint32_t from, uint32_t to);
