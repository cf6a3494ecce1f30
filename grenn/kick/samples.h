// Counter samples at kick boundaries: the control streams' sample points, and the software
// samples that the firmware writes into the runtime block's sample ring. Sample points run on the
// interpreter's thread; software samples hold the sampler lock.
#pragma once

#include <atomic>
#include <cstdint>

namespace grenn {

/// A sample point of a control stream around a kick: `start` or end, on a DM and slot, with the
/// host's two tag words and its kick record.
void colth_counter_sample_point(bool start, unsigned dm, unsigned slot, uint32_t w1, uint32_t w2,
                                uint64_t kick);
/// One software sample into the runtime block's ring: `a` is the DM, 2 for a kick sample that
/// carries a command; op 1 kick start, 2 kick end, 3 periodic; c, e and f are tags kept in the
/// record.
void grenn_counter_sample(uint32_t a, uint32_t op, uint32_t c, uint32_t e, uint32_t f,
                          uint64_t command);

/// Reads the extended counter blocks whose first value is non-zero, eight u32 values each, into
/// `out`; returns their length in 8-byte units.
uint32_t grenn_extended_blocks(uint32_t* out);
/// A counter of types 5-8, summed over the four counter banks; 0 for other types.
uint64_t grenn_bank_counters(uint32_t type);
/// The trigger-count registers for n counters, and the trigger presets.
void grenn_trigger_counts(uint32_t n);
void grenn_trigger_presets();
/// Programs the per-kick counter filter registers from a kick's command record, by its kind.
void grenn_counter_filter_update(uint64_t command);

/// Set while the sampler thread is to go on sampling; cleared by whatever stops it.
extern std::atomic<uint32_t> grenn_sampling_active;

/// grenn_sampler's bit 0: periodic samples one after another while sampling stays active, until
/// a pause or a stop arrives.
uint32_t grenn_sampler_tick(uint32_t argument, uint32_t* local);

}  // namespace grenn
