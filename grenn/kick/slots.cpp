/*
 * Tracks the kicks in the GPU slots of the three DMs, asks running ones to stop and frees their
 * slots. A stop ranks the busy slots, frees those the GPU can give up at once and sends a stop
 * request to the rest, whose queue entries are marked. A DM's state lies in three places that have
 * to agree: the scheduler's pass, the slot row here and the host's slot record.
 * ColthSlotTablesInit fills the rows and the passes' slot masks, which the ranking and stop paths
 * then read.
 */
#include "grenn/kick/slots.h"

#include "grenn/abi/status.h"
#include "grenn/core/events.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/service_thread.h"
#include "grenn/core/state.h"
#include "grenn/gpu/capture.h"
#include "grenn/gpu/init_sequence.h"
#include "grenn/hardware/gpu_registers.h"
#include "grenn/kick/events.h"
#include "grenn/kick/kick_steps.h"
#include "grenn/kick/ranges.h"
#include "grenn/kick/usage.h"
#include "grenn/scheduler/dispatcher.h"
#include "grenn/scheduler/scheduler.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/lock.h"
#include "ulmex/kernel/timebase.h"

namespace grenn {

SlotRow grenn_slot_rows[3];
// ~0 stands for no pending word. It has bit 14 set too, so it has to be ruled out before that bit
// is tested.
uint32_t grenn_pending_words[2] = {~0u, ~0u};

bool grenn_completion_pending() {
  constexpr uint32_t kPending = 1u << 14;
  for (const uint32_t word : grenn_pending_words) {
    if (word != ~0u && (word & kPending) != 0) {
      return true;
    }
  }
  return false;
}

namespace {

// Rows are not in DM order: DM 0 uses row 1 and DM 1 row 0. ColthReleaseSlot indexes passes and
// rows with the same number, so this map has to agree with kPassOfDm.
constexpr unsigned kRowOfDm[3] = {1, 0, 2};
constexpr uint32_t kStopProbe = 2;
constexpr uint32_t kProbeBusy = 7u << 16;
constexpr uint32_t kComputeStopValue = 9;
constexpr uint32_t kStopTrace[3] = {17, 19, 21};
constexpr uint32_t kReleasedTrace[2] = {37, 38};  // DM 0, DM 1
constexpr uint32_t kNotStoppable = 3;             // a DM 1 slot's state
constexpr uint32_t kBins[5] = {500, 1000, 2000, 4000, 10000};
constexpr uint32_t kStopLatency[4] = {1476, 2324, 1588, 704};
constexpr unsigned kHistogramBins = 6;
constexpr uint32_t kStopRequested = 1u << 1;  // of an entry's flags
constexpr uint32_t kClusters = 0x401c;        // of PIO bank 0

Scheduler& s() { return grenn_scheduler; }
DmPass& pass_of(unsigned dm) { return s().passes[kPassOfDm[dm]]; }
base::RegisterBlock window() { return grenn_gpu(); }

/// The host's record of a slot, as the three DMs keep it: its stop value and its owner.
template <typename Each>
void with_record(unsigned dm, unsigned slot, Each each) {
  const HostRecords& h = grenn_state.host;
  switch (dm) {
    case 0:
      each(h.vertex->slots[slot]);
      break;
    case 1:
      each(h.pixel->slots[slot]);
      break;
    default:
      each(h.compute->slots[slot]);
      break;
  }
}
uint32_t stop_value_of(unsigned dm, unsigned slot) {
  uint32_t value = 0;
  with_record(dm, slot, [&](auto& record) { value = record.stop_value; });
  return value;
}
uint64_t owner_of(unsigned dm, unsigned slot) {
  uint64_t owner = 0;
  with_record(dm, slot, [&](auto& record) { owner = record.owner; });
  return owner;
}

bool running(unsigned dm, unsigned slot) {
  const HostRecords& h = grenn_state.host;
  switch (dm) {
    case 0:
      return h.vertex->slots[slot].run_state == 1;
    case 1: {
      const uint32_t state = h.pixel->slots[slot].state;
      return state >= 1 && state <= 3;
    }
    default:
      return h.compute->slots[slot].run_state == 1;
  }
}

/// The busy slots of the mask, oldest first, the preferred ones before the others.
unsigned rank(unsigned dm, uint32_t mask, unsigned (&order)[3]) {
  const DmPass& pass = pass_of(dm);
  const SlotRow& row = grenn_slot_rows[kRowOfDm[dm]];
  uint32_t left = mask & row.valid & pass.busy;
  unsigned count = 0;
  while (left != 0) {
    const uint32_t preferred = left & row.preferred;
    const uint32_t from = preferred != 0 ? preferred : left;
    int best = -1;
    for (unsigned slot = 0; slot < 3; ++slot) {
      // The signed difference orders ages across a wrap: 0xfffffffe minus 1 reads as -3, so that
      // slot counts as older than one of age 1. On a tie the lower slot stays.
      if (((from >> slot) & 1) != 0 &&
          (best < 0 || static_cast<int32_t>(pass.age[slot] - pass.age[best]) < 0)) {
        best = static_cast<int>(slot);
      }
    }
    order[count++] = static_cast<unsigned>(best);
    left &= ~(1u << best);
  }
  return count;
}

uint8_t* command_of(const DmPass& pass, unsigned slot) { return command_record(*pass.slots[slot]); }

void count_latency(unsigned dm, uint8_t* command) {
  abi::RuntimeBlock& runtime = *grenn_state.host.runtime;
  const bool enabled = ((runtime.histogram_enable >> dm) & 1) != 0;
  const uint32_t offset = kStopLatency[*reinterpret_cast<const uint32_t*>(command) & 3];
  if (enabled) {
    const uint64_t us =
        ulx_timebase_ticks_to_us(load<uint64_t>(reinterpret_cast<uint64_t>(command), offset));
    unsigned bin = 0;
    // 1500 us passes 500 and 1000 and lands in bin 2; 10000 and above land in bin 5.
    while (bin < std::size(kBins) && us >= kBins[bin]) {
      ++bin;
    }
    runtime.histograms[dm * kHistogramBins + bin] =
        runtime.histograms[dm * kHistogramBins + bin] + 1;
  }
  if (enabled || dm != 2) {
    store<uint64_t>(reinterpret_cast<uint64_t>(command), offset, grenn_host_time());
  }
}

/// Whether the DM's slot can be freed at once, without a stop request.
bool release_at_once(unsigned dm, unsigned slot) {
  DmPass& pass = pass_of(dm);
  const base::RegisterBlock g = window();
  if (dm == 0) {
    g.Write(gpu::kSlotSelect[0], slot);
    g.Write(gpu::kVertexStart, kStopProbe);
    // The probe is written for the selected slot and read back; any busy bit means that the kick
    // has to be asked to stop.
    if ((g.Read(gpu::kVertexStart) & kProbeBusy) != 0) {
      return false;
    }
    kick_stop_handshake(0, slot);
  } else if (dm == 1) {
    g.Write(gpu::kSlotSelect[1], slot);
    if (!grenn_bank_flush()) {
      return false;
    }
  } else {
    return false;
  }
  grenn_trace(kReleasedTrace[dm], slot);
  // The command comes from the pass, so it is looked up before ColthReleaseSlot frees the slot.
  // The host's owner and state are cleared last.
  grenn_slot_release(dm, slot, reinterpret_cast<uint64_t>(command_of(pass, slot)));
  ColthReleaseSlot(kRowOfDm[dm], slot);
  with_record(dm, slot, [](auto& record) { record.owner = 0; });
  if (dm == 0) {
    grenn_state.host.vertex->slots[slot].run_state = 0;
  } else {
    grenn_state.host.pixel->slots[slot].state = 0;
  }
  return true;
}

/// Whether the slot's kick has already ended on the GPU and its stream only waits for its turn
/// to take the end event. Such a slot reads idle, but its entry is half-way through its stream:
/// released and handed back it would never finish, so it is left to retire as it is.
bool kick_ended(unsigned dm, unsigned slot) {
  const DmPass& pass = pass_of(dm);
  return ((pass.blocked >> slot) & 1) != 0 && pass.awaited[slot] != 0 &&
         colth_event_present(pass.awaited[slot], slot);
}

// Turns away slots of another owner, with 0 matching any owner, and slots with a stop already
// under way, so a kick is not asked twice. DM 0 keeps that mark in the row, the others in the
// host's record.
bool may_stop(unsigned dm, unsigned slot, uint64_t owner) {
  if (owner != 0 && owner_of(dm, slot) != owner) {
    return false;
  }
  const SlotRow& row = grenn_slot_rows[kRowOfDm[dm]];
  if (dm == 0) {
    return ((row.stop_pending >> slot) & 1) == 0;
  }
  if (dm == 1) {
    const abi::PixelSlot& pixel = grenn_state.host.pixel->slots[slot];
    return pixel.stop_pending == 0 && pixel.stop_value == 0 && pixel.state != kNotStoppable;
  }
  return stop_value_of(dm, slot) == 0;
}

}  // namespace

// Takes no lock itself: ColthStopChannelSlots holds register_lock around it, since a slot select
// and the request after it belong together. Requests go out for all chosen slots first; marking
// the entries and counting follow in a second pass.
void ColthStopSlots(unsigned dm, uint32_t slot_mask, uint64_t owner, uint32_t stop_value) {
  unsigned order[3];
  const unsigned count = rank(dm, slot_mask, order);
  DmPass& pass = pass_of(dm);
  SlotRow& row = grenn_slot_rows[kRowOfDm[dm]];
  uint32_t stop_set = 0;
  // Walks the ranking backwards, so the youngest of the non-preferred slots comes first.
  for (unsigned i = count; i-- > 0;) {
    const unsigned slot = order[i];
    // The order of the tests matters: release_at_once acts on the GPU and the tables, so it has to
    // come after the two checks that can rule the slot out.
    if (!may_stop(dm, slot, owner) || kick_ended(dm, slot) || release_at_once(dm, slot)) {
      continue;
    }
    stop_set |= 1u << slot;
  }
  const base::RegisterBlock g = window();
  for (unsigned slot = 0; slot < 3; ++slot) {
    if (((stop_set >> slot) & 1) == 0) {
      continue;
    }
    grenn_trace(kStopTrace[dm], slot, stop_value);
    g.Write(gpu::kSlotSelect[dm], slot);
    g.Write(gpu::kStopRequest[dm], 1);
    with_record(dm, slot, [&](auto& record) { record.stop_value = stop_value; });
  }
  row.stop_pending |= stop_set;
  for (unsigned slot = 0; slot < 3; ++slot) {
    if (((stop_set >> slot) & 1) == 0) {
      continue;
    }
    abi::QueueEntry& entry = *pass.slots[slot];
    count_latency(dm, command_record(entry));
    // The flag makes an entry add to its channel's marked count once, even if a stop reaches it
    // again.
    if ((entry.flags & kStopRequested) == 0) {
      entry.flags |= kStopRequested;
      ++s().channels[entry_channel(entry)].marked;
    }
    ++row.stops;
  }
}

void ColthStopChannelSlots(unsigned dm, uint64_t owner, uint32_t slot_mask, uint32_t value) {
  if (((grenn_state.config.exclusion >> dm) & 1) != 0) {
    return;
  }
  {
    ULX_lock_guard registers(&grenn_state.register_lock);
    ColthStopSlots(dm, slot_mask, owner, value);
  }
  // The lock is dropped before the scheduler is woken to look at the slots again.
  if (!grenn_recovery_aborting()) {
    grenn_event_raise(grenn_interrupt, events::interrupt::kSchedule);
  }
}

void ColthStopSlotsAll(unsigned dm, uint64_t owner, uint32_t value) {
  ColthStopChannelSlots(dm, owner, 7, value);
}

// Returns whether any slot of the mask was running, even when its stop had been requested before
// and nothing is written.
bool ColthStopComputeSlots(uint32_t slot_mask) {
  bool any = false;
  abi::ComputeStatus& compute = *grenn_state.host.compute;
  for (unsigned slot = 0; slot < 3; ++slot) {
    abi::ComputeSlot& record = compute.slots[slot];
    if (((slot_mask >> slot) & 1) == 0 || record.run_state != 1) {
      continue;
    }
    any = true;
    ULX_lock_guard registers(&grenn_state.register_lock);
    if (record.stop_requested == 1) {
      continue;
    }
    const base::RegisterBlock g = window();
    g.Write(gpu::kSlotSelect[2], slot);
    // A non-zero stop value means the request has already been made, for instance by
    // ColthStopSlots, so just the control bits are added.
    if (record.stop_value == 0) {
      grenn_trace(kStopTrace[2], slot, kComputeStopValue);
      g.Write(gpu::kStopRequest[2], 1);
      record.stop_value = kComputeStopValue;
    }
    uint64_t bits = 0;
    for (unsigned each = 0; each < 3; ++each) {
      if (((slot_mask >> each) & 1) != 0) {
        // Two bits per slot from bit 14, for the whole mask rather than this slot alone: slots 0
        // and 2 give 0xcc000.
        bits |= uint64_t{3} << (2 * each + 14);
      }
    }
    g.SetBits(gpu::kComputeControl, bits);
    record.stop_requested = 1;
    grenn_trace(24, slot);
  }
  return any;
}

SlotRow& grenn_slot_row(unsigned dm) { return grenn_slot_rows[kRowOfDm[dm]]; }

bool ColthSlotBusy(unsigned dm, unsigned queue_class) {
  const SlotRow& row = grenn_slot_rows[kRowOfDm[dm]];
  for (unsigned slot = 0; slot < row.count; ++slot) {
    if (row.queue_class[slot] == queue_class && running(dm, slot)) {
      return true;
    }
  }
  return false;
}

// Takes a row number, not a DM; the DM for the ranges comes from the pass. The entry is handed
// back before its slot is freed, and the kick's range references are dropped without counting
// resource completions.
void ColthReleaseSlot(unsigned row_index, unsigned slot) {
  DmPass& pass = s().passes[row_index];
  SlotRow& row = grenn_slot_rows[row_index];
  abi::QueueEntry& entry = *pass.slots[slot];
  pass.age[slot] = 0;
  colth_queue_entry_handback(entry);
  ++row.releases;
  colth_slot_free(pass, slot, entry);
  row.stop_pending &= ~(1u << slot);
  row.preferred &= ~(1u << slot);
  colth_ranges_release(nullptr, pass.dm, slot, false);
}

// The arrays need room for three entries. `found` runs apart from the rank index, so a slot
// without an entry leaves no gap in them.
unsigned ColthRunningCommands(unsigned dm, uint32_t* channels, uint64_t* commands,
                              uint32_t* slots) {
  unsigned order[3];
  const unsigned count = rank(dm, 7, order);
  const DmPass& pass = pass_of(dm);
  unsigned found = 0;
  for (unsigned i = 0; i < count; ++i) {
    const abi::QueueEntry* entry = pass.slots[order[i]];
    if (entry == nullptr) {
      continue;
    }
    channels[found] = entry_channel(*entry);
    commands[found] = reinterpret_cast<uint64_t>(command_record(*entry));
    if (slots != nullptr) {
      slots[found] = order[i];
    }
    ++found;
  }
  return found;
}

void ColthSlotTablesInit() {
  const abi::HardwareRecord& hardware = *grenn_state.host.hardware;
  const uint32_t clusters = grenn_block(0).Read(base::Register32{kClusters}) & 0xf;
  for (unsigned dm = 0; dm < 3; ++dm) {
    SlotRow& row = grenn_slot_rows[kRowOfDm[dm]];
    row = {};
    row.count = gpu::kSlotsOfDm[dm];
    row.valid = row.preferred = row.free = (1u << row.count) - 1;
    for (unsigned slot = 0; slot < row.count; ++slot) {
      row.queue_class[slot] = static_cast<uint8_t>(dm == 2 ? slot : 0);
    }
    // Each cluster takes two slots: 0 and 1 go to cluster 0, slot 2 to cluster 1. The bound on
    // `row.count` stops clusters beyond the slots from writing past the row.
    for (unsigned c = 0; c < clusters; ++c) {
      row.started |= 1u << c;
      for (unsigned slot = 2 * c; slot < 2 * c + 2 && slot < row.count; ++slot) {
        row.cluster[slot] = static_cast<uint8_t>(c);
      }
    }
    // The host's option bit cuts the DM to slot 0. Otherwise its mask applies if it leaves a valid
    // slot: with three slots, mask 5 keeps 0 and 2, while mask 8 is ignored.
    if (((hardware.slot_options >> dm) & 1) != 0) {
      row.preferred = row.free = 1;
    } else if (hardware.slot_masks[dm] != 0 && (hardware.slot_masks[dm] & row.valid) != 0) {
      row.preferred &= hardware.slot_masks[dm];
      row.free &= hardware.slot_masks[dm];
    }
    DmPass& pass = pass_of(dm);
    pass.enabled = row.free;
    pass.preferred = row.preferred;
    pass.group_slots[0] = row.free;
  }
}

void ColthSchedulerInit() {
  ColthSlotTablesInit();
  for (DmPass& pass : s().passes) {
    // Clearing the busy bits empties the slots as far as rank() can tell; no entry is handed back
    // here.
    pass.busy = pass.blocked = pass.slot_flags = pass.hold = 0;
  }
  grenn_pending_words[0] = grenn_pending_words[1] = ~0u;
  grenn_kicks = {};
}

}  // namespace grenn
