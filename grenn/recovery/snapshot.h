// The status snapshot of a resuming quiesce, for the host. On grenn_recovery.
#pragma once

#include <cstdint>

#include "grenn/abi/handoff.h"

namespace grenn {

/// Writes the snapshot into the configuration block; returns the stamp index word of the
/// faulting command, all ones when no running command was found faulting.
uint32_t grenn_status_snapshot(const abi::QuiesceBlock& q, bool page_fault);

}  // namespace grenn
