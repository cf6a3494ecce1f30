// The host's performance requests, which "pm_work" serves in order.
#pragma once

#include <cstdint>

#include "enrik/abi/messages.h"
#include "ulmex/kernel/status.h"

namespace enrik {

void SetUpPerformance();

/// For the mailbox's interrupt. ULX_ST_NOT_READY before set-up, or ULX_ST_FULL.
ULX_status QueueRequest(uint64_t payload);

// The rest is for perf/ itself.
void StartRequestQueue();
/// From any context: the state controller has finished a step.
void SignalLevelChange();
/// The caller holds the performance lock.
void enrik_set_mode(abi::Mode new_mode);
void AddPerformanceParameters();

}  // namespace enrik
