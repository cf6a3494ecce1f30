#include "grenn/scheduler/selection.h"

#include "grenn/core/state.h"
#include "grenn/scheduler/dependencies.h"
#include "grenn/scheduler/dm_operations.h"
#include "grenn/scheduler/queue_table.h"
#include "grenn/scheduler/scheduler.h"
#include "ulmex/kernel/cache.h"

namespace grenn {
namespace {

namespace links = abi::entry_links;

Scheduler& s() { return grenn_scheduler; }

/// Clears a channel's ready mark once it has nothing to issue, checked again under the lock.
void clear_ready_if_idle(unsigned number) {
  ChannelRecord& record = s().channels[number];
  ULX_lock_guard ready(&s().ready_lock);
  if (record.issue == record.resolve && (s().hand_back[number].flags & 3) == 0) {
    s().marks.ready.Remove(number);
  }
}

/// Whether the channel holds an early completion while its kicks still run.
bool holds_early(unsigned number) {
  return s().reorder[number].entry != nullptr && s().channels[number].slots_in_use != 0;
}

/// Whether an entry may take a slot now.
bool can_place(unsigned number, const abi::QueueEntry& entry, unsigned dm) {
  const ChannelRecord& record = s().channels[number];
  const DmPass& pass = s().passes[kPassOfDm[dm]];
  const uint32_t free = pass.enabled & ~pass.busy;
  return record.marked == 0 && !holds_early(number) &&
         (free & record.channel->allowed_slots & entry.affinity) != 0;
}

abi::QueueEntry* take_hand_back(unsigned number, unsigned dm) {
  HandBack& back = s().hand_back[number];
  for (unsigned which = 0; which < 2; ++which) {
    const uint8_t bit = static_cast<uint8_t>(1u << which);
    abi::QueueEntry* entry = which == 0 ? back.head : back.other;
    if ((back.flags & bit) == 0) {
      continue;
    }
    if (!can_place(number, *entry, dm)) {
      return nullptr;
    }
    back.flags &= static_cast<uint8_t>(~bit);
    return entry;
  }
  return nullptr;
}

abi::QueueEntry* select_from(unsigned number, unsigned dm, bool* next_channel) {
  ChannelRecord& record = s().channels[number];
  *next_channel = true;
  if (record.channel == nullptr) {
    return nullptr;
  }
  if ((s().hand_back[number].flags & 3) != 0) {
    return take_hand_back(number, dm);
  }
  if (record.issue == record.resolve) {
    clear_ready_if_idle(number);
    *next_channel = false;
    return nullptr;
  }
  abi::QueueEntry& entry = record.entries[record.issue];
  if ((s().dependencies[number][record.issue] & 0x0f) != 0) {
    ULX_lock_guard ready(&s().ready_lock);
    if ((s().dependencies[number][record.issue] & 0x0f) != 0) {
      s().marks.ready.Remove(number);
    }
    return nullptr;
  }
  if (!stamp_only(entry)) {
    if (!can_place(number, entry, dm)) {
      return nullptr;
    }
    const uint32_t result = colth_dm_select(dm, *record.channel, entry);
    if (result == kSelectNotReady) {
      return nullptr;
    }
    if (result == kSelectResume) {
      {
        ULX_lock_guard ready(&s().ready_lock);
        s().marks.ready.Remove(number);
      }
      s().dependencies[number][record.issue] =
          static_cast<uint8_t>((s().dependencies[number][record.issue] & 0xf0) | 1);
      entry.stopped &= static_cast<uint8_t>(~0x0fu);
      s().marks.resumed.Add(number);
      return &entry;
    }
  } else if (holds_early(number)) {
    // A stamp-only command takes no slot and retires at once, early behind the kicks of its
    // channel that still run. A run of them behind a long kick would hold a completion each, more
    // than the channel keeps; the next one waits until the held completion has followed on.
    return nullptr;
  }
  s().marks.in_flight.Add(number);
  record.issue = (record.issue + 1) % abi::kQueueEntries;
  entry.state = abi::kEntryIssued;
  return &entry;
}

/// Empties a channel's binding once its last entry is reclaimed and its ring is empty.
void unbind(unsigned number) {
  ChannelRecord& record = s().channels[number];
  abi::Channel& channel = *record.channel;
  const unsigned priority = record.priority_class & 0xf;
  const unsigned klass = record.priority_class >> 4;
  s().marks.priority[priority & 3].Remove(number);
  s().marks.klass[klass < kClasses ? klass : kClasses - 1].Remove(number);
  s().marks.dm[record.dm].Remove(number);
  auto& block = *reinterpret_cast<abi::QueueStatus*>(channel.status_block);
  uint64_t channels[2] = {block.channels[0], block.channels[1]};
  channels[number >> 6] &= ~(uint64_t{1} << (number & 63));
  block.channels[0] = channels[0];
  block.channels[1] = channels[1];
  if ((channels[0] | channels[1]) == 0) {
    colth_queue_release(block);
  } else {
    ULX_cache_clean(&block, sizeof block);
  }
  reinterpret_cast<abi::ChannelRingControl*>(channel.ring_control)->read = channel.read_index;
  channel.channel_number = ~uint32_t{0};
  record.channel = nullptr;
  record.entries = nullptr;
}

void reclaim(unsigned number, abi::QueueEntry& entry) {
  ChannelRecord& record = s().channels[number];
  if ((entry.links & links::kHasDependents) != 0) {
    ULX_lock_guard dependencies(&s().dependency_lock);
    colth_dependents_free(entry);
  }
  entry.links &= ~(links::kHasDependents | links::kHasPolledBarriers | links::kValid);
  entry.pre_action = 0;
  entry.command = abi::kReclaimedMarker;
  entry.ring_index = abi::kReclaimedMarker;
  entry.flags = 0;
  s().dependencies[number][record.drain] = 0;
  record.drain = static_cast<uint8_t>((record.drain + 1) % abi::kQueueEntries);
}

constexpr uint32_t kUrgentBytes[4] = {0, 0xff, 0xffff, 0xffffff};

uint32_t group_counters() {
  uint32_t word;
  __builtin_memcpy(&word, grenn_state.kick_counters, sizeof word);
  return word;
}

}  // namespace

abi::QueueEntry* colth_select_for_dm(const ChannelSet& channels, unsigned dm) {
  for (ChannelSet left = channels; !left.Empty();) {
    const unsigned number = left.First();
    left.Remove(number);
    bool next_channel = true;
    abi::QueueEntry* entry = select_from(number, dm, &next_channel);
    if (entry == nullptr) {
      if (!next_channel) {
        return nullptr;
      }
      continue;
    }
    if (entry->state == abi::kEntryIssued) {
      clear_ready_if_idle(number);
    }
    return entry;
  }
  return nullptr;
}

uint32_t colth_complete_pass(unsigned priority, unsigned klass, unsigned dm) {
  const ChannelSet channels = s().marks.completions.Load() & s().marks.priority[priority].Load() &
                              s().marks.klass[klass].Load() & s().marks.dm[dm].Load();
  CompletionTotals totals{};
  bool any = false;
  channels.ForEach([&](unsigned number) {
    ChannelRecord& record = s().channels[number];
    abi::Channel* channel = record.channel;
    if (channel == nullptr) {
      return;
    }
    const uint32_t counters = group_counters();
    bool completed = false;
    while (record.drain != record.retire) {
      abi::QueueEntry& entry = record.entries[record.drain];
      if (colth_dm_complete(dm, totals, channel, command_record(entry), kCompleteCommand, &entry) ==
          0) {
        break;
      }
      reclaim(number, entry);
      completed = true;
      if (((group_counters() ^ counters) & kUrgentBytes[priority]) != 0) {
        break;
      }
    }
    if (record.drain == record.retire) {
      ULX_lock_guard completion(&s().completion_lock);
      if (record.drain == record.retire) {
        s().marks.completions.Remove(number);
      }
    }
    if (completed) {
      colth_dm_complete(dm, totals, channel, nullptr, kCompleteBatch, nullptr);
      any = true;
    }
    if (record.drain == record.retire && record.drain == record.write &&
        !s().marks.waiting.Has(number)) {
      unbind(number);
    }
  });
  if (any) {
    colth_dm_complete(dm, totals, nullptr, nullptr, kCompletePass, nullptr);
  }
  return any ? 1 : 0;
}

}  // namespace grenn
