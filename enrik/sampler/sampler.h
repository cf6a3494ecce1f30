// The memory sampler: reads registers that the host has chosen, packs them into up to eight records
// and emits each record that has changed. Four slots can run at once, each with its own period.
#pragma once

#include <cstdint>

#include "ulmex/kernel/status.h"

namespace enrik {

void SetUpSampler();
bool HasSampler();

/// Builds a slot from the lists in the shared buffer. Returns the period in force, or
/// abi::sampler::kRefused. `mode` and `measure_latency` count for slot 0 only.
uint32_t StartSampler(uint32_t slot, uint32_t period_us, uint32_t mode, bool measure_latency);
ULX_status enrik_sampler_stop(uint32_t slot);

}  // namespace enrik
