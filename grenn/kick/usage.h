// When GPU work ran and how much of the GPU it used: the pipes' start and end times in host time,
// and each kick slot's usage counter charged to the command that occupies the slot. The slot
// records are shared by every thread that submits, completes or releases commands, under the
// counter lock; the rest runs on the calling thread.
#pragma once

#include <cstdint>

namespace grenn {

/// A pipe's work has finished: its times go to the range record {u64* earliest start, u64*
/// latest end} and to the host record {u64* start, u64* end}. Pipes above 2 are ignored.
void ColthHALCommandBufferTimestampEnd(uint32_t tag, uint32_t pipe, uint32_t value, uint64_t range,
                                       uint64_t host);
/// Samples the usage counters of the unit's slots in the mask, taking the counter lock unless
/// the caller holds it.
void grenn_slot_sample(unsigned unit, uint32_t slot_mask);
/// The usage that the slots of the mask counted since the last call, which starts them again.
/// Takes the counter lock.
uint64_t grenn_slot_take_totals(unsigned unit, uint32_t slot_mask);
/// Samples the slots of the mask and takes what each counted since the last call, under one hold
/// of the counter lock; the slots outside the mask read 0.
void grenn_slot_sample_take(unsigned unit, uint32_t slot_mask, uint64_t (&totals)[4]);
/// A command takes the slot: its usage goes to `target` (a u64), its time counts from `now`.
/// With the counter lock held.
void grenn_slot_charge_from(unsigned unit, unsigned slot, uint64_t target, uint64_t now);
/// The command leaves its slot: charges its elapsed time and usage, and flags it to the
/// scheduler when it is over its budget.
void grenn_slot_release(unsigned unit, unsigned slot, uint64_t command);
/// The scheduler's request words, into which over-budget commands put their masks.
extern uint64_t grenn_budget_requests[2];

}  // namespace grenn
