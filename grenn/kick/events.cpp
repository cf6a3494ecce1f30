/*
 * Tracks events per kick slot in the saved interrupt status. A named event has a summary bit in
 * the status and one bit per slot in a sub-status word; other masks live in the status alone.
 * Signalling sets the slot's bit before the summary, and consuming drops the summary once no
 * slot's bit is left.
 */
#include "grenn/kick/events.h"

#include <iterator>

#include "grenn/gpu/interrupts.h"
#include "grenn/hardware/gpu_registers.h"

namespace grenn {
namespace {

constexpr int kNoWord = -1;

/// The slot word of a named event: the sub-status word of the interrupt source whose status bit
/// the event's value is.
int slot_word_of(uint64_t event) {
  // The zero test also keeps __builtin_ctzll from being called with zero, which is undefined.
  if (event == 0 || (event & (event - 1)) != 0) {
    return kNoWord;
  }
  const unsigned source = static_cast<unsigned>(__builtin_ctzll(event));
  for (unsigned i = 0; i < std::size(gpu::kSubStatus); ++i) {
    if (gpu::kSubStatus[i].source == source) {
      return static_cast<int>(i);
    }
  }
  return kNoWord;
}

uint64_t& pending() { return grenn_saved_status.status; }

}  // namespace

bool colth_event_present(uint64_t event, unsigned slot) {
  const int word = slot_word_of(event);
  if (word == kNoWord) {
    // Here the slot number picks a bit of the mask: event 0x6 can be present only for slots 1 and
    // 2.
    return (__atomic_load_n(&pending(), __ATOMIC_ACQUIRE) & event & (uint64_t{1} << slot)) != 0;
  }
  const uint32_t bits = __atomic_load_n(&grenn_saved_status.sub_status[word], __ATOMIC_ACQUIRE);
  return ((bits >> slot) & 1) != 0;
}

void colth_event_consume(uint64_t event, unsigned slot) {
  const int word = slot_word_of(event);
  if (word == kNoWord) {
    __atomic_fetch_and(&pending(), ~event, __ATOMIC_ACQ_REL);
    return;
  }
  uint32_t& bits = grenn_saved_status.sub_status[word];
  // With slots 0 and 2 set, consuming slot 0 leaves 0b100 and the summary stays; consuming slot 2
  // then leaves zero and clears it.
  if (__atomic_and_fetch(&bits, ~(1u << slot), __ATOMIC_ACQ_REL) == 0) {
    __atomic_fetch_and(&pending(), ~event, __ATOMIC_ACQ_REL);
  }
}

void colth_event_signal(uint64_t event, unsigned slot) {
  const int word = slot_word_of(event);
  if (word != kNoWord) {
    __atomic_fetch_or(&grenn_saved_status.sub_status[word], 1u << slot, __ATOMIC_ACQ_REL);
  }
  __atomic_fetch_or(&pending(), event, __ATOMIC_ACQ_REL);
}

}  // namespace grenn
