#include "grenn/scheduler/dispatcher.h"

#include "grenn/abi/runtime.h"
#include "grenn/core/events.h"
#include "grenn/core/service_thread.h"
#include "grenn/core/state.h"
#include "grenn/gpu/init_sequence.h"
#include "grenn/hardware/gpu_registers.h"
#include "grenn/kick/events.h"
#include "grenn/kick/interpreter.h"
#include "grenn/kick/slots.h"
#include "grenn/scheduler/dependencies.h"
#include "grenn/scheduler/selection.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/cache.h"

namespace grenn {
namespace {

Scheduler& s() { return grenn_scheduler; }

constexpr uint32_t kLowBytes[4] = {0, 0xff, 0xffff, 0xffffff};
constexpr uint32_t kBytesUpTo[4] = {0xff, 0xffff, 0xffffff, 0xffffffff};

ChannelSet priority_blocked() {
  const abi::RuntimeBlock& runtime = *grenn_state.host.runtime;
  return {{runtime.priority_blocked[0], runtime.priority_blocked[1]}};
}

/// A waiting entry whose last dependency is released: its channel may issue.
void release_dependent(unsigned channel, unsigned waiting) {
  uint8_t& byte = s().dependencies[channel][waiting];
  byte = static_cast<uint8_t>((byte & 0xf0) | ((byte - 1) & 0x0f));
  if ((byte & 0x0f) != 0) {
    return;
  }
  s().marks.ready.Add(channel);
  const unsigned priority = s().channels[channel].priority_class & 3;
  const unsigned klass = s().channels[channel].priority_class >> 4;
  s().changes[0].fetch_add(1u << (8 * priority));
  if (s().channels[channel].dm == 1) {
    s().changes[1].fetch_add(1u << (8 * priority));
  }
  if (priority == 0 && klass == 0) {
    s().changes[2].fetch_add(1u << 8);
  }
}

/// The first held early completion of the channel whose stamp value matches, or null.
template <typename Match>
ReorderRecord* find_held(unsigned number, Match match) {
  if (s().reorder[number].entry != nullptr && match(s().reorder[number].value)) {
    return &s().reorder[number];
  }
  for (ReorderRecord& later : s().reorder_later[number]) {
    if (later.entry != nullptr && match(later.value)) {
      return &later;
    }
  }
  return nullptr;
}

/// The held early completion of the channel with this stamp value, or null.
ReorderRecord* held_with(unsigned number, uint32_t value) {
  return find_held(number, [value](uint32_t held) { return held == value; });
}

/// Clears a held record; a further one takes the first place, which the selection looks at.
void release_held(unsigned number, ReorderRecord& held) {
  held = {};
  if (s().reorder[number].entry != nullptr) {
    return;
  }
  for (ReorderRecord& later : s().reorder_later[number]) {
    if (later.entry != nullptr) {
      s().reorder[number] = later;
      later = {};
      return;
    }
  }
}

/// The entry's channel, and whether it holds early completions that now follow on.
void complete_in_order(abi::QueueEntry& entry, uint64_t address, uint32_t value) {
  colth_queue_entry_complete(entry, address, value);
  const unsigned number = entry_channel(entry);
  if (s().reorder[number].entry == nullptr || held_with(number, value) != nullptr) {
    return;
  }
  while (s().reorder[number].entry != nullptr) {
    ReorderRecord* held = held_with(number, value + 256);
    if (held == nullptr) {
      // Completions held further ahead wait for the entries before them, which still run: a
      // stamp-only command behind two kicks of its channel retires before either of them.
      // One that does not lie ahead should already have followed on from its predecessor.
      const ReorderRecord* lost =
          find_held(number, [next = value + 256](uint32_t held) { return !after(held, next); });
      if (lost == nullptr) {
        return;
      }
      ULX_abort(
          "Noncontig stamp value retire: stampAddress %p input Stamp Value 0x%x ROB Stamp Value "
          "0x%x current current value at addr is 0x%x",
          reinterpret_cast<void*>(address), value, lost->value,
          *reinterpret_cast<const volatile uint32_t*>(address));
    }
    abi::QueueEntry& next = *held->entry;
    const uint64_t next_address = held->address;
    release_held(number, *held);
    value += 256;
    address = next_address;
    colth_queue_entry_complete(next, next_address, value);
  }
}

/// A stamp-only entry takes no slot: its stamp lies in its own record. Like a finished kick, it
/// asks for the ring pass of its DM, which reclaims it.
void retire_stamp_only(abi::QueueEntry& entry) {
  auto* command = reinterpret_cast<abi::StampOnlyCommand*>(command_record(entry));
  complete_in_order(entry, reinterpret_cast<uint64_t>(&command->stamp), command->stamp_value);
  grenn_event_raise(grenn_background, events::background::kKickDm0 << (entry.command & 3));
}

/// The channels of the filter and the priority that are ready to issue or have entries in flight,
/// and those marked resumed, as a dispatcher call finds them.
struct Live {
  ChannelSet issuing;
  ChannelSet resumed;
};
Live live_channels(unsigned priority, const ChannelSet& filter) {
  const ChannelSet mine = filter & s().marks.priority[priority].Load();
  const ChannelSet ready = s().marks.ready.Load();
  const ChannelSet in_flight = s().marks.in_flight.Load();
  const ChannelSet either = {
      {ready.words[0] | in_flight.words[0], ready.words[1] | in_flight.words[1]}};
  return {mine & either, mine & s().marks.resumed.Load()};
}

bool pass_has_work(const DmPass& pass, const Live& live) {
  if (pass.busy != 0) {
    return true;
  }
  const ChannelSet dm = s().marks.dm[pass.dm].Load();
  return !(live.issuing & dm).Empty() || (pass.dm == 1 && !(live.resumed & dm).Empty());
}

/// The next entry for the pass, from the least blocked set of channels first.
abi::QueueEntry* new_entry(const DmPass& pass, unsigned priority, const ChannelSet& filter) {
  const ChannelSet eligible = filter & s().marks.ready.Load() & s().marks.dm[pass.dm].Load() &
                              s().marks.priority[priority].Load();
  const ChannelSet blocked = priority_blocked();
  const ChannelSet in_flight = s().marks.in_flight.Load();
  const ChannelSet sets[4] = {
      eligible & ~blocked & ~in_flight,
      eligible & ~blocked & in_flight,
      eligible & blocked & ~in_flight,
      eligible & blocked & in_flight,
  };
  for (const ChannelSet& set : sets) {
    if (set.Empty()) {
      continue;
    }
    if (abi::QueueEntry* entry = colth_select_for_dm(set, pass.dm)) {
      return entry;
    }
  }
  return nullptr;
}

bool changed(unsigned pass, unsigned priority, const uint32_t (&snapshot)[3]) {
  if (((s().changes[0] ^ snapshot[0]) & kLowBytes[priority]) != 0) {
    return true;
  }
  if (kDmOfPass[pass] != 1 && ((s().changes[1] ^ snapshot[1]) & kBytesUpTo[priority]) != 0) {
    return true;
  }
  return ((s().changes[2] ^ snapshot[2]) & 0xff00) != 0;
}

/// Puts a work entry on the lowest free slot that its channel and its affinity allow; returns the
/// slot.
unsigned place(DmPass& pass, abi::QueueEntry& entry) {
  ChannelRecord& record = s().channels[entry_channel(entry)];
  abi::Channel& channel = *record.channel;
  const uint32_t allowed = channel.allowed_slots & entry.affinity;
  const uint32_t free = allowed & pass.enabled & ~pass.busy;
  const unsigned slot = static_cast<unsigned>(__builtin_ctz(free));
  channel.allowed_slots = pass.group_slots[pass.group[slot]] & allowed & ~(1u << slot);
  pass.busy |= 1u << slot;
  pass.age[slot] = pass.sequence++;
  pass.slots[slot] = &entry;
  ++record.slots_in_use;
  return slot;
}

/// The oldest blocked slot whose awaited event is present; -1 when none may run. Within a group a
/// channel's slots resume oldest first, so that its completions stay in order: a slot that still
/// waits holds back the younger slots of its group that serve the same channel. Slots of other
/// channels go on, so that work which has finished beside a hung kick is still completed.
int resumable(const DmPass& pass) {
  uint32_t candidates = pass.busy & pass.blocked;
  if (candidates == 0) {
    return -1;
  }
  if ((candidates & pass.preferred) != 0) {
    candidates &= pass.preferred;
  }
  while (candidates != 0) {
    uint32_t best_age = pass.sequence;
    int best = -1;
    for (unsigned slot = 0; slot < gpu::kMaxSlots; ++slot) {
      if (((candidates >> slot) & 1) != 0 && static_cast<int32_t>(best_age - pass.age[slot]) >= 1) {
        best_age = pass.age[slot];
        best = static_cast<int>(slot);
      }
    }
    if (best < 0) {
      return -1;
    }
    if (colth_event_present(pass.awaited[best], static_cast<unsigned>(best))) {
      return best;
    }
    candidates &= ~(1u << best);
    uint32_t others = pass.group_slots[pass.group[best]] & candidates;
    while (others != 0) {
      const unsigned slot = static_cast<unsigned>(__builtin_ctz(others));
      others &= others - 1;
      if (entry_channel(*pass.slots[slot]) == entry_channel(*pass.slots[best])) {
        candidates &= ~(1u << slot);
      }
    }
  }
  return -1;
}

void hold_early(unsigned number, const ReorderRecord& early) {
  if (s().reorder[number].entry == nullptr) {
    s().reorder[number] = early;
    return;
  }
  for (ReorderRecord& later : s().reorder_later[number]) {
    if (later.entry == nullptr) {
      later = early;
      return;
    }
  }
  ULX_abort("Channel %u has more early completions than kick slots", number);
}

}  // namespace

void colth_queue_entry_complete(abi::QueueEntry& entry, uint64_t address, uint32_t value) {
  const unsigned number = entry_channel(entry);
  ChannelRecord& record = s().channels[number];
  const unsigned index = entry_index(record, &entry);
  if (index != record.retire) {
    hold_early(number, {&entry, value, address});
    return;
  }
  record.retire = (record.retire + 1) % abi::kQueueEntries;
  if (record.retire == record.issue) {
    s().marks.in_flight.Remove(number);
  }
  {
    ULX_lock_guard completion(&s().completion_lock);
    s().marks.completions.Add(number);
  }
  {
    ULX_lock_guard dependencies(&s().dependency_lock);
    ULX_lock_guard ready(&s().ready_lock);
    entry.state = abi::kEntryDone;
    colth_dependents_walk(entry, release_dependent);
    *reinterpret_cast<volatile uint32_t*>(address) = value;
    ULX_cache_clean(reinterpret_cast<const void*>(address), sizeof value);
  }
  if (!grenn_recovery_aborting()) {
    grenn_event_raise(grenn_interrupt, events::interrupt::kSchedule);
  }
}

void colth_queue_entry_handback(abi::QueueEntry& entry) {
  const unsigned number = entry_channel(entry);
  ChannelRecord& record = s().channels[number];
  {
    ULX_lock_guard ready(&s().ready_lock);
    s().marks.ready.Add(number);
  }
  if (!grenn_recovery_aborting()) {
    grenn_event_raise(grenn_interrupt, events::interrupt::kSchedule);
  }
  HandBack& back = s().hand_back[number];
  if (entry_index(record, &entry) == record.retire) {
    back.head = &entry;
    back.flags |= 1;
  } else {
    back.other = &entry;
    back.flags |= 2;
  }
}

uint32_t colth_slot_retire(DmPass& pass, unsigned slot, uint32_t mode) {
  abi::QueueEntry& entry = *pass.slots[slot];
  const unsigned number = entry_channel(entry);
  ChannelRecord& record = s().channels[number];
  uint32_t result = 1;
  if (mode == 1) {
    // A kick can be stored or left unrun with no stop request before it: only a stop request
    // counted the entry, so only then is the count taken back. Otherwise it would wrap, and the
    // channel would never place an entry again.
    colth_queue_entry_handback(entry);
    if ((entry.flags & 2) != 0) {
      entry.flags &= static_cast<uint8_t>(~2u);
      --record.marked;
    }
  } else if (mode == 0 && pass.restart[slot] != 0) {
    s().marks.resumed.Remove(number);
    entry.stream = entry.stream_start;
    pass.restart[slot] = 0;
    result = 0;
  } else if (mode == 0) {
    if ((entry.flags & 2) != 0) {
      entry.flags &= static_cast<uint8_t>(~2u);
      --record.marked;
    }
    complete_in_order(entry, pass.pending_stamp, pass.pending_value);
  }
  ++s().retired;
  colth_slot_free(pass, slot, entry);
  return result;
}

void colth_slot_free(DmPass& pass, unsigned slot, abi::QueueEntry& entry) {
  ChannelRecord& record = s().channels[entry_channel(entry)];
  abi::Channel& channel = *record.channel;
  channel.allowed_slots |= 1u << slot;
  const uint32_t group = pass.group_slots[pass.group[slot]];
  if (channel.allowed_slots == group) {
    channel.allowed_slots = entry.affinity;
  }
  --record.slots_in_use;
  // However its kick ended (stored, finished, or lost in a reset), a stop asked of it is over.
  grenn_slot_rows[kPassOfDm[pass.dm]].stop_pending &= ~(1u << slot);
  pass.slot_flags &= ~(1u << slot);
  pass.busy &= ~(1u << slot);
  pass.blocked &= ~(1u << slot);
  pass.slots[slot] = nullptr;
}

bool colth_dispatch_wanted() {
  for (const DmPass& pass : s().passes) {
    if (pass.busy != 0) {
      return true;
    }
  }
  return !s().marks.ready.Load().Empty() || !s().marks.in_flight.Load().Empty() ||
         !s().marks.resumed.Load().Empty();
}

uint32_t colth_dispatch_pass(unsigned priority, const ChannelSet& filter,
                             const uint32_t (&snapshot)[3]) {
  const base::RegisterBlock gpu = grenn_gpu();
  const Live live = live_channels(priority, filter);
  for (unsigned number = 0; number < 3; ++number) {
    DmPass& pass = s().passes[number];
    if (!pass_has_work(pass, live)) {
      continue;
    }
    grenn_sku.pass = number;
    for (;;) {
      int slot = resumable(pass);
      if (slot < 0) {
        if (pass.hold != 0 || s().hold != 0) {
          break;
        }
        abi::QueueEntry* entry = new_entry(pass, priority, filter);
        if (entry == nullptr) {
          break;
        }
        if (stamp_only(*entry)) {
          grenn_sku.stamp_only_pending = 1;
          retire_stamp_only(*entry);
          grenn_sku.stamp_only_pending = 0;
          continue;
        }
        slot = static_cast<int>(place(pass, *entry));
      }
      gpu.Write(gpu::kSlotSelect[pass.dm], static_cast<uint32_t>(slot));
      const SkuResult result = colth_sku_run(pass, static_cast<unsigned>(slot));
      if ((pass.blocked & pass.enabled) == pass.enabled || result.leave_pass) {
        break;
      }
      if (changed(number, priority, snapshot)) {
        grenn_sku.entry = nullptr;
        return 1;
      }
    }
  }
  return 0;
}

}  // namespace grenn
