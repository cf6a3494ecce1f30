// How the GPU's share is divided between the DMs: five sources (DM 0, DM 1 and the three DM 2
// sub-queues), each costed by the utilisation of the most urgent priority it has in flight; the
// cheapest wins the largest share. grenn_power and the queue passes call it.
#pragma once

#include <cstdint>

namespace grenn {

inline constexpr unsigned kArbitrationSources = 5;

struct ArbitrationRecord {
  uint16_t upper;
  uint8_t share;
  uint8_t priority;
};

struct Arbitration {
  uint32_t buckets[kArbitrationSources][4];  // utilisation by priority
  uint8_t last_priority[kArbitrationSources];
  ArbitrationRecord records[kArbitrationSources];
  uint32_t passes;
};

extern Arbitration grenn_arbitration;

/// Adds the kick slots' usage since the last pass to each source's bucket of the priority it
/// last had, starts the buckets again every sixth pass and, unless `no_program`, programs the
/// arbitration from the runtime block's in-flight words.
void colth_dm_share_update(uint32_t no_program);
/// The same accounting for the sources of one DM only, as its completed commands are counted
/// out, so that their usage goes to the priority that ran them.
void colth_dm_share_account(unsigned dm);
/// The utilisation in the buckets of sources `first` to `last`, over every priority.
uint64_t colth_dm_utilisation(unsigned first, unsigned last);
/// Programs the arbitration registers from the five per-priority in-flight words.
void colth_dm_share_program(const uint64_t (&words)[kArbitrationSources]);

}  // namespace grenn
