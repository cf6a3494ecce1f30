// The GPU's initialisation: the host's register sequence and the firmware's fixed set-up, the
// register poll with its time limit, and the copy of the host's configuration words. They run on
// the thread that powers the GPU up, with the GPU powered and the scheduler idle.
#pragma once

#include <cstdint>

#include "base/registers.h"
#include "grenn/abi/config.h"

namespace grenn {

/// The GPU register window.
base::RegisterBlock grenn_gpu();
/// A register block by its region slot (a PIO bank).
base::RegisterBlock grenn_block(unsigned slot);

void ColthAInitSequence();

/// Waits until (register AND mask) equals expected. Past `max_us` it either stops the firmware or
/// logs once and waits on without a limit, giving up only when recovery aborts.
void colthPioPoll(unsigned bank, uint32_t offset, uint32_t expected, uint32_t mask, uint32_t max_us,
                  const char* name);

/// Takes the configuration words when a copy is due.
void ColthConfigCopy();

/// The gating units' registers from the configuration.
void grenn_gating_load();
/// Where the host's grouping request lies: a word of its configuration block; set at start-up.
void grenn_gating_attach(const abi::ConfigBlock& config);
/// Shares the units out again when the host's grouping request has changed.
void grenn_gating_rebalance();
/// Gives the units that the configuration selects a mode and their delays.
void grenn_gating_set_mode(uint32_t mode);
/// The progress check's gating chores: explicit values the host has set, a new mode, the grouping.
void grenn_gating_tick();
/// The 30-lane counter selection.
void colth_counter_select_program();

}  // namespace grenn
