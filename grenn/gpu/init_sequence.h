// The GPU's initialisation: the host's register sequence and the firmware's fixed set-up, the
// register poll with its time limit, and the copy of the host's configuration words. They run on
// the thread that powers the GPU up, with the GPU powered and the scheduler idle.
#pragma once

#include <cstdint>

#include "base/registers.h"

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
/// The 30-lane counter selection.
void colth_counter_select_program();

}  // namespace grenn
