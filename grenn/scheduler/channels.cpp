#include "grenn/scheduler/channels.h"

#include <cstddef>

#include "base/arithmetic.h"
#include "grenn/core/events.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/service_thread.h"
#include "grenn/core/state.h"
#include "grenn/scheduler/dependencies.h"
#include "grenn/scheduler/dm_operations.h"
#include "grenn/scheduler/queue_table.h"
#include "grenn/scheduler/scheduler.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/cache.h"

namespace grenn {
namespace {

namespace links = abi::entry_links;
using abi::Kind;

Scheduler& s() { return grenn_scheduler; }

/// Where a work command keeps its stamp, and which word is its identifier.
struct WorkKind {
  uint32_t bytes;
  uint32_t stamp_index;
  uint32_t stamp_value;
  uint32_t dm;
  uint32_t id;
};
constexpr WorkKind kWorkKinds[4] = {
    {1488, 1388, 1384, 0, 4},
    {2336, 2236, 2232, 1, 4},
    {1600, 1480, 1476, 1, 4},
    {712, 644, 640, 2, 8},
};

template <typename Word>
Word field(const uint8_t* record, uint32_t offset) {
  Word value;
  __builtin_memcpy(&value, record + offset, sizeof value);
  return value;
}

uint32_t ring_size(const abi::Channel& channel) {
  return reinterpret_cast<const abi::ChannelRingControl*>(channel.ring_control)->size;
}

uint8_t* ring_command(const abi::Channel& channel, uint32_t index) {
  return reinterpret_cast<uint8_t*>(reinterpret_cast<const uint64_t*>(channel.ring)[index]);
}

uint32_t next_index(uint32_t index, uint32_t size) {
  return base::RemainderOrSelf(index + 1, size);
}

/// Invalidates the command pointers that are new since the last intake.
void invalidate_pointers(abi::Channel& channel, uint32_t size) {
  const uint32_t from = channel.cleaned;
  const uint32_t to = channel.write_index;
  const auto* ring = reinterpret_cast<const uint64_t*>(channel.ring);
  if (to >= from) {
    ULX_cache_clean_invalidate(ring + from, (to - from) * sizeof(uint64_t));
  } else {
    ULX_cache_clean_invalidate(ring + from, (size - from) * sizeof(uint64_t));
    ULX_cache_clean_invalidate(ring, to * sizeof(uint64_t));
  }
  channel.cleaned = to;
}

/// A command that names a stamp index, DM or parameter buffer beyond the firmware's tables, or a
/// channel number that is not its channel's to take, is consumed without effect, as a record of a
/// kind that the intake does not know is: taking it would write past a table, or count the work
/// under one number and complete it under another. Returns false, for the caller to skip it.
bool refuse(const char* what, uint32_t value, const abi::Channel& channel) {
  grenn_log("Skipping a command of channel %p: invalid %s 0x%x", &channel, what, value);
  return false;
}

/// Handles a barrier; returns 1 when the ring must stop at it.
uint32_t barrier(const uint8_t* record, abi::Channel& channel, unsigned number, unsigned dm,
                 uint32_t* awaited_out) {
  abi::Barrier barrier;
  __builtin_memcpy(&barrier, record, sizeof barrier);
  const unsigned entry = (barrier.stamp_value >> 8) & 0x7f;
  if (!colth_channel_bind(channel, dm, entry, number)) {
    return 0;
  }
  ULX_lock_guard dependencies(&s().dependency_lock);
  const uint32_t current = *reinterpret_cast<const volatile uint32_t*>(barrier.stamp_address);
  uint8_t& byte = s().dependencies[number][entry];
  if (after(barrier.target, current)) {
    // No channel (0x80, or any number with that low byte) and a number beyond the table are
    // alike: none can be awaited, so the ring waits as it does for an absent channel.
    const uint32_t awaited = barrier.awaited;
    const bool absent = awaited >= abi::kChannels || s().channels[awaited].entries == nullptr;
    if (barrier.poll == 0 && absent) {
      *awaited_out = awaited;
      return 1;
    }
    abi::QueueEntry& waiting = s().channels[number].entries[entry];
    if (barrier.poll == 0) {
      ChannelRecord& other = s().channels[awaited];
      colth_dependency_link(other.entries[(barrier.target >> 8) & 0x7f], number, entry);
      byte = static_cast<uint8_t>((byte & 0xf0) | ((byte + 1) & 0x0f));
    } else {
      waiting.links |= links::kHasPolledBarriers;
    }
  }
  byte = static_cast<uint8_t>(byte + 0x10);
  return 0;
}

void add_to_in_flight(const abi::Channel& channel, unsigned dm) {
  abi::RuntimeBlock& runtime = *grenn_state.host.runtime;
  ++runtime.in_flight[dm];
  const unsigned word = priority_word(dm, channel);
  runtime.per_priority[word] += uint64_t{1} << (16 * (channel.priority & 3));
}

}  // namespace

bool colth_channel_bind(abi::Channel& channel, unsigned dm, unsigned entry, unsigned number) {
  ChannelRecord& record = s().channels[number];
  if (record.channel == &channel) {
    return true;
  }
  // One channel, one number. A channel that is bound under another number, or a number that is
  // still bound to another channel, is refused: binding it here would count work in flight under
  // one number and complete it under the other, or lose the other channel's work along with its
  // notices. A binding with no entries yet is no less the other channel's: its barrier or
  // pre-action waits for the work behind it, and its DM, priority and queue keep the number.
  if ((channel.channel_number != ~uint32_t{0} && channel.channel_number != number) ||
      record.channel != nullptr) {
    return refuse("channel number", number, channel);
  }
  record.channel = &channel;
  record.entries = reinterpret_cast<abi::QueueEntry*>(channel.entries);
  record.dm = dm;
  record.priority_class =
      static_cast<uint8_t>((channel.priority & 0xf) | (channel.channel_class & 0xf) << 4);
  record.retire = record.issue = entry;
  record.write = record.resolve = record.drain = static_cast<uint8_t>(entry);
  channel.channel_number = number;
  colth_queue_bind(channel, number, dm);
  return true;
}

bool colth_queue_entry_append(uint8_t* command, unsigned stamp_index, uint32_t stamp_value,
                              abi::Channel& channel, unsigned dm, uint32_t ring_index) {
  if (stamp_index >= abi::kChannels) {
    return refuse("stamp index", stamp_index, channel);
  }
  const unsigned e = (stamp_value >> 8) & 0x7f;
  if (!colth_channel_bind(channel, dm, e, stamp_index)) {
    return false;
  }
  ChannelRecord& record = s().channels[stamp_index];
  // A channel's entries run, count in flight and complete on the DM it was bound with, whose
  // passes alone see it.
  if (record.dm != dm) {
    return refuse("DM", dm, channel);
  }
  abi::QueueEntry& entry = record.entries[e];
  const uint32_t klass = (record.priority_class >> 4) & 0xf;
  entry.command = (reinterpret_cast<uint64_t>(command) & ~uint64_t{0x1f}) | dm |
                  ((channel.priority * 4) & 0x3fc) | (klass == 0 ? 16 : 0);
  entry.state = abi::kEntryNew;
  entry.links = (entry.links & ~(0x7fu << links::kChannelShift)) | stamp_index
                                                                       << links::kChannelShift;
  entry.ring_index = ring_index;
  entry.flags &= static_cast<uint8_t>(~1u);
  entry.stream_start = entry.stream = entry.start_time = 0;
  entry.affinity = 0;
  if (record.write != e) {
    ULX_abort(
        "DAG: Non Sequential Stamp Updates seen entryIdx 0x%x roots.dag 0x%x stampIdx 0x%x "
        "stampValue 0x%x channel %p channelRingCommandIndex 0x%x",
        e, record.write, stamp_index, stamp_value, &channel, ring_index);
  }
  {
    ULX_lock_guard intake(&s().intake_lock);
    s().marks.to_resolve.Add(stamp_index);
  }
  entry.links |= links::kValid;
  record.write = static_cast<uint8_t>((record.write + 1) % abi::kQueueEntries);
  return true;
}

uint32_t colth_channel_intake(abi::Channel& channel, unsigned number, unsigned dm,
                              uint32_t* awaited) {
  const uint32_t size = ring_size(channel);
  invalidate_pointers(channel, size);
  const uint32_t w = channel.write_index;
  bool took_work = false;
  uint32_t last_id = 0;
  const uint32_t buffer_slots = grenn_state.bound_buffers.size();
  for (uint32_t i = channel.read_index; i != w; i = next_index(i, size)) {
    uint8_t* record = ring_command(channel, i);
    ULX_cache_clean_invalidate(record, sizeof(uint32_t));
    const uint32_t kind = field<uint32_t>(record, 0);
    if (kind < 4) {
      const WorkKind& work = kWorkKinds[kind];
      ULX_cache_clean_invalidate(record, work.bytes);
      // A vertex command's PBID is the slot of its buffer in the bound-buffer table.
      const uint32_t pbid = field<uint32_t>(record, offsetof(abi::VertexCommand, pbid));
      if (kind == static_cast<uint32_t>(Kind::kVertex) && pbid >= buffer_slots) {
        refuse("PBID", pbid, channel);
      } else if (colth_queue_entry_append(record, record[work.stamp_index],
                                          field<uint32_t>(record, work.stamp_value), channel,
                                          work.dm, i)) {
        last_id = field<uint32_t>(record, work.id);
        took_work = true;
      }
    } else if (kind == static_cast<uint32_t>(Kind::kBarrier)) {
      ULX_cache_clean_invalidate(record, sizeof(abi::Barrier));
      if (barrier(record, channel, number, dm, awaited) != 0) {
        channel.read_index = i;
        return 1;
      }
    } else if (kind == static_cast<uint32_t>(Kind::kPreAction) ||
               kind == static_cast<uint32_t>(Kind::kPreActionRebuild)) {
      const bool rebuild = kind == static_cast<uint32_t>(Kind::kPreActionRebuild);
      ULX_cache_clean_invalidate(record, rebuild ? 32 : 24);
      const uint32_t value = field<uint32_t>(record, rebuild ? 28 : 20);
      // The PBID that it gives its buffer names a slot of the bound-buffer table too.
      const uint32_t pbid = field<uint32_t>(record, offsetof(abi::PreAction, value));
      if (pbid >= buffer_slots) {
        refuse("PBID", pbid, channel);
      } else if (colth_channel_bind(channel, dm, (value >> 8) & 0x7f, number)) {
        ChannelRecord& owner = s().channels[number];
        owner.entries[owner.write].pre_action = reinterpret_cast<uint64_t>(record);
      }
    } else if (kind == static_cast<uint32_t>(Kind::kStampOnly)) {
      ULX_cache_clean_invalidate(record, sizeof(abi::StampOnlyCommand));
      abi::StampOnlyCommand stamp;
      __builtin_memcpy(&stamp, record, sizeof stamp);
      if (stamp.dm > 2) {
        refuse("DM", stamp.dm, channel);
        continue;
      }
      grenn_trace(0x50d, number, stamp.stamp_value, stamp.dm);
      colth_queue_entry_append(record, stamp.stamp_index, stamp.stamp_value, channel, stamp.dm, i);
    }
  }
  channel.read_index = w;
  if (took_work) {
    s().channels[number].last_command = last_id;
    s().channels[number].new_command = 1;
  }
  return 0;
}

uint32_t colth_barrier_poll(abi::Channel& channel, uint32_t ring_index, uint32_t barriers) {
  const uint32_t size = ring_size(channel);
  uint32_t index = ring_index;
  for (uint32_t seen = 0; seen < barriers;) {
    index = base::RemainderOrSelf(index + size - 1, size);
    const uint8_t* record = ring_command(channel, index);
    const uint32_t kind = field<uint32_t>(record, 0);
    if (kind == static_cast<uint32_t>(Kind::kPreAction) ||
        kind == static_cast<uint32_t>(Kind::kPreActionRebuild)) {
      continue;
    }
    if (kind != static_cast<uint32_t>(Kind::kBarrier)) {
      ULX_abort("command type is %d channel %p commandIndex %d totalBarriers %d index %d", kind,
                &channel, ring_index, barriers, index);
    }
    abi::Barrier barrier;
    __builtin_memcpy(&barrier, record, sizeof barrier);
    const uint32_t current = *reinterpret_cast<const volatile uint32_t*>(barrier.stamp_address);
    if (barrier.poll != 0 && after(barrier.target, current)) {
      s().barrier_stall = 1;
      return 0;
    }
    ++seen;
  }
  return 1;
}

void colth_channel_resolve(unsigned /*dm*/, unsigned number) {
  ChannelRecord& record = s().channels[number];
  abi::Channel* channel = record.channel;
  if (channel == nullptr) {
    return;
  }
  // Whichever ring announced the channel, its work goes to the DM it is bound with: the one whose
  // completion pass takes the counts back.
  const unsigned dm = record.dm;
  while (record.resolve != record.write) {
    abi::QueueEntry& entry = record.entries[record.resolve];
    record.new_command = 0;
    if ((entry.links & links::kHasPolledBarriers) != 0 &&
        colth_barrier_poll(*channel, entry.ring_index,
                           s().dependencies[number][record.resolve] >> 4) == 0) {
      break;
    }
    if (stamp_only(entry)) {
      add_to_in_flight(*channel, dm);
      ++channel->in_flight;
      if (channel->channel_class != 0) {
        ++grenn_state.host.runtime->special_in_flight[dm];
      }
    } else if (colth_dm_submit(dm, *channel, command_record(entry), entry.pre_action, entry) != 1) {
      break;
    }
    record.resolve = static_cast<uint8_t>((record.resolve + 1) % abi::kQueueEntries);
    entry.state = abi::kEntrySubmitted;
    colth_channel_ready(number);
  }
  if (record.resolve == record.write) {
    ULX_lock_guard intake(&s().intake_lock);
    s().marks.to_resolve.Remove(number);
  }
  if (channel->read_index == channel->write_index) {
    channel->kicked = 0;
  }
}

void colth_channel_update(abi::Channel& channel, unsigned number, unsigned dm) {
  if (s().waiting_count != 0 && s().marks.waiting.Has(number)) {
    return;
  }
  uint32_t awaited = abi::kNoChannel;
  if (colth_channel_intake(channel, number, dm, &awaited) != 0) {
    s().marks.waiting.Add(number);
    ++s().waiting_count;
    if (awaited < abi::kChannels && !s().marks.awaited.Has(awaited)) {
      s().marks.awaited.Add(awaited);
      ++s().awaited_count;
    }
    s().barrier_wait = 1;
  } else {
    colth_channel_resolve(dm, number);
  }
  if (!s().marks.awaited.Has(number)) {
    return;
  }
  for (unsigned other = 0; other < abi::kChannels; ++other) {
    ChannelRecord& record = s().channels[other];
    if (!s().marks.waiting.Has(other) || record.channel == nullptr) {
      continue;
    }
    uint32_t still = abi::kNoChannel;
    if (colth_channel_intake(*record.channel, other, record.dm, &still) != 0) {
      if (still < abi::kChannels && !s().marks.awaited.Has(still)) {
        s().marks.awaited.Add(still);
        ++s().awaited_count;
      }
    } else {
      s().marks.waiting.Remove(other);
      --s().waiting_count;
      colth_channel_resolve(record.dm, other);
    }
  }
  s().marks.awaited.Remove(number);
  --s().awaited_count;
}

}  // namespace grenn
