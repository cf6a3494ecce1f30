/*
 * Keeps histogram counts in a table of slots that the host reads through routines registered with
 * the reporting endpoint. Registering allocates a slot's buckets, and a slot without buckets
 * counts as absent, so the recording calls change nothing for it. A histogram counts values or,
 * with two counters, the time that each state has held. Updates are made with interrupts off, as
 * they may come from any context.
 */
#include "enrik/report/histogram.h"

#include <algorithm>
#include <cstdio>

#include "enrik/report/channel.h"
#include "ulmex/ulmex.h"

namespace enrik {
namespace {

constexpr uint64_t kTicksPerUnit = 2048;

struct Bucket {
  uint64_t amount : 36;  // a count, or a time
  uint64_t entries : 28;
};

// The bucket in force, and the time up to which it has been credited.
struct Slot {
  /// Credits the time up to `now` to the current bucket.
  void Settle(uint64_t now) {
    if (since != 0 && now > since) {
      // What is less than a unit stays for the next time, or frequent reads would lose it all.
      const uint64_t units = (now - since) / kTicksPerUnit;
      // With `since` at 1000 and `now` at 6000, 5000 ticks make 2 units; `since` becomes 5096 and
      // 904 ticks wait.
      buckets[current].amount += units;
      since += units * kTicksPerUnit;
    }
  }

  std::span<Bucket> buckets;
  uint32_t current = 0;
  uint64_t since = 0;  // 0: no time is being counted
};

Slot slots[kHistogramSlots];

Slot* Find(HistogramShape shape) {
  return shape.slot() < kHistogramSlots && !slots[shape.slot()].buckets.empty()
             ? &slots[shape.slot()]
             : nullptr;
}

uint64_t Key(HistogramShape shape) { return ChannelKey("ENKHI%03u", shape.slot()); }

uint64_t enrik_histogram_read(void* slot, uint32_t bucket, uint64_t*) {
  return static_cast<Slot*>(slot)->buckets[bucket].amount;
}

uint64_t enrik_histogram_read_residency(void* user, uint32_t bucket, uint64_t* entries) {
  Slot& slot = *static_cast<Slot*>(user);
  const ULX_interrupt_guard guard;
  // The state in force has gained time since its last change, which must be credited before the
  // read or a long-held state would look idle.
  if (bucket == slot.current) {
    slot.Settle(ulx_timebase_get_ticks());
  }
  *entries = slot.buckets[bucket].entries;
  return slot.buckets[bucket].amount;
}

}  // namespace

void enrik_histogram_register(const Histogram& histogram, const char* group) {
  const HistogramShape shape = histogram.shape;
  // The slot field can hold up to 127, beyond the table. A second registration of a slot is
  // ignored.
  if (shape.slot() >= kHistogramSlots || Find(shape) != nullptr) {
    return;
  }
  auto* buckets = static_cast<Bucket*>(ulx_calloc(shape.buckets(), sizeof(Bucket)));
  if (buckets == nullptr) {
    return;
  }
  Slot& slot = slots[shape.slot()];
  // The read routines index the buckets unchecked, so these must be in place before the group is
  // added.
  slot.buckets = {buckets, shape.buckets()};
  ulx_zorvik_group_add(
      {.key = Key(shape),
       .name = histogram.name,
       .group = group,
       .unit = ULX_ZORVIK_UNIT_COUNT,
       .channels = shape.buckets(),
       .kind = shape.has_two_counters() ? ULX_ZORVIK_STATE_SET : ULX_ZORVIK_ARRAY,
       .routine = shape.has_two_counters() ? enrik_histogram_read_residency : enrik_histogram_read,
       .user = &slot});
  for (uint32_t bucket = 0; histogram.unit != nullptr && bucket < shape.buckets(); ++bucket) {
    char label[20];
    snprintf(label, sizeof label, "%4u%s", shape.UpperBound(bucket), histogram.unit);
    enrik_histogram_name_bucket(shape, bucket, label);
  }
}

void enrik_histogram_name_bucket(HistogramShape shape, uint32_t bucket, const char* name) {
  ulx_zorvik_set_name(Key(shape), bucket, name);
}

void enrik_histogram_clear(HistogramShape shape) {
  if (Slot* slot = Find(shape)) {
    const ULX_interrupt_guard guard;
    std::ranges::fill(slot->buckets, Bucket{});
  }
}

uint32_t enrik_histogram_record(const Histogram& histogram, uint64_t value) {
  const uint32_t index = enrik_histogram_bucket(histogram.shape, value);
  if (Slot* slot = Find(histogram.shape)) {
    const ULX_interrupt_guard guard;
    ++slot->buckets[index].amount;
    slot->buckets[index].entries += histogram.shape.has_two_counters();
  }
  return index;
}

void enrik_histogram_set_state(const Histogram& histogram, uint64_t value, uint64_t ticks) {
  Slot* slot = Find(histogram.shape);
  if (slot == nullptr || !histogram.shape.has_two_counters()) {
    return;
  }
  const uint32_t index = enrik_histogram_bucket(histogram.shape, value);
  const bool goes_on = ticks != kStopCounting && ticks != UINT64_MAX;
  const ULX_interrupt_guard guard;
  // The time so far belongs to the old bucket, so this comes before `current` changes. A stop
  // brings no time of its own and takes the clock's.
  slot->Settle(goes_on ? ticks : ulx_timebase_get_ticks());
  slot->buckets[index].entries += index != slot->current;
  slot->current = index;
  // While counting goes on, `since` stays as Settle left it, to keep the remainder.
  if (!goes_on || slot->since == 0) {
    slot->since = goes_on ? ticks : 0;
  }
}

}  // namespace enrik
