// Idle accounting of the three DMs and the whole GPU, its report to the host each progress tick,
// and the preparation before the GPU goes idle for a power-down.
#pragma once

#include <cstdint>

namespace grenn {

/// A DM (0-2) or the whole GPU (3): totals, as the host reads them.
struct IdleRecord {
  uint64_t idle_total;
  uint64_t idle_start;
  uint64_t window_start;
  uint32_t idle;
  uint32_t reserved;
};
static_assert(sizeof(IdleRecord) == 32);

inline constexpr unsigned kWholeGpu = 3;

void grenn_util_init(uint64_t host_record);
/// Every progress tick: the busy share of each record in a statistics record.
void grenn_util_report();
void grenn_dm_mark_idle(unsigned dm);
void grenn_dm_end_idle(unsigned dm);
/// Ends the idle periods of the DMs with commands in flight, and asks for a scheduling pass when
/// any has some.
void ColthIdleEnd();
/// Marks every DM idle, exports the accounting, flushes the GPU's caches and parks the sampler.
void ColthPrepareIdle();
/// Stops the sampler thread and waits until it has parked. Not with the sampler lock held.
void grenn_sampler_park();

}  // namespace grenn
