// Busy-waits on GPU registers. Every wait ends when its condition holds or when the recovery abort
// flag is set; a bounded one also gives up after its time, and the GPU's request interface can be
// forced so that a stuck request goes through.
#pragma once

#include <cstdint>

#include "grenn/core/state.h"
#include "grenn/gpu/init_sequence.h"
#include "grenn/hardware/gpu_registers.h"
#include "ulmex/kernel/timebase.h"

namespace grenn {

/// Spins until `done()` or the abort flag. Returns whether `done()` held.
template <typename Done>
bool grenn_spin(Done done) {
  while (!done()) {
    if (grenn_recovery_aborting()) {
      return false;
    }
  }
  return true;
}

/// Spins for at most `us` microseconds. Returns whether `done()` held.
template <typename Done>
bool grenn_spin_for(Done done, uint32_t us) {
  const uint64_t start = ulx_timebase_get_ticks();
  const uint64_t limit = ulx_timebase_us_to_ticks(us);
  while (!done()) {
    if (grenn_recovery_aborting() || ulx_timebase_get_ticks() - start >= limit) {
      return false;
    }
  }
  return true;
}

/// Forces the request interface through, waits for `done()` or the abort flag, and lets go.
template <typename Done>
void grenn_force_request(Done done) {
  const base::RegisterBlock gpu = grenn_gpu();
  gpu.Write(gpu::kForce, gpu::kForceValue);
  gpu.Write(gpu::kForceLatch, (gpu.Read(gpu::kForceLatch) & ~uint64_t{0xff}) | 1);
  grenn_spin(done);
  gpu.Write(gpu::kForce, gpu::kForceValue);
  gpu.Write(gpu::kForceLatch, gpu.Read(gpu::kForceLatch) & ~uint64_t{0xff});
}

/// A bounded wait that forces the request interface when its time runs out.
template <typename Done>
void grenn_wait_or_force(Done done, uint32_t us) {
  if (!grenn_spin_for(done, us) && !grenn_recovery_aborting()) {
    grenn_force_request(done);
  }
}

}  // namespace grenn
