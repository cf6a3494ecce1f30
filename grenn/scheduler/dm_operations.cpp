/*
 * Carries work commands through three steps, each with one function per DM in a table: submission
 * fills the queue entry and counts the command in flight, selection tells whether an entry starts,
 * resumes or must wait, and completion takes the counts back. Completion gathers commands one by
 * one in CompletionTotals, then a batch call settles the counters, the ring's read index and the
 * notices together. Commands are raw bytes, and many of their fields are found by kind through
 * kKinds. ColthUnitOpsRegister has to fill the table first; until then submission and completion
 * return 0 and selection reports not ready.
 */
#include "grenn/scheduler/dm_operations.h"

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/idle.h"
#include "grenn/core/state.h"
#include "grenn/hardware/gpu_registers.h"
#include "grenn/kick/parameter_buffers.h"
#include "grenn/power/power.h"
#include "grenn/recovery/quiesce.h"
#include "grenn/scheduler/arbitration.h"
#include "grenn/scheduler/notices.h"
#include "grenn/scheduler/preemption.h"
#include "grenn/scheduler/queue_table.h"
#include "grenn/scheduler/scheduler.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/cache.h"

namespace grenn {
namespace {

using abi::Kind;

constexpr uint32_t kTraceRebuild = 291;
constexpr uint32_t kTracePreAction = 16;
constexpr uint32_t kTraceSelectPreAction = 15;

/// Where each work kind keeps what the operations read.
struct KindLayout {
  unsigned dm;
  uint32_t notice;
  uint32_t key;
  uint32_t stream;
  uint32_t stream_length;
  uint8_t first_command;
  // A length, not an offset: completion cleans this many bytes from the start of the command.
  uint32_t bytes;
  uint32_t stamp_value;
  uint32_t entry_index;
  uint32_t notice_mask;
  uint32_t cost;
};
// The row is the command's first word, and layout_of does not check it, so a command must be known
// to be one of these four work kinds before a lookup. The two pixel kinds both belong to DM 1.
constexpr KindLayout kKinds[4] = {
    {0, 12, 1400, 1132, 1140, 0x22, 1488, 1384, 1392, 1396, 1436},
    {1, 24, 2248, 12, 20, 0x24, 2336, 2232, 2240, 2244, 2284},
    {1, 8, 1492, 1168, 1176, 0x26, 1600, 1476, 1484, 1488, 1544},
    {2, 12, 656, 488, 496, 0x29, 712, 640, 648, 652, 664},
};

// Copies bytes because the offsets need not be aligned for the word: the 64-bit notice address of
// a vertex command lies at offset 12.
template <typename Word>
Word get(const uint8_t* record, uint32_t offset) {
  Word value;
  memcpy(&value, record + offset, sizeof value);
  return value;
}
template <typename Word>
void put(uint8_t* record, uint32_t offset, Word value) {
  memcpy(record + offset, &value, sizeof value);
}

abi::RuntimeBlock& runtime() { return *grenn_state.host.runtime; }

/// The notice key, the entry index and the rest of a work command, by kind.
const KindLayout& layout_of(const uint8_t* command) { return kKinds[get<uint32_t>(command, 0)]; }

abi::CompletionNotice& notice_of(const uint8_t* command) {
  return *reinterpret_cast<abi::CompletionNotice*>(
      get<uint64_t>(command, layout_of(command).notice));
}

/// The stream's bytes may still be in the cache from an earlier kick that used the same memory.
void clean_stream(const uint8_t* command, uint32_t offset, uint32_t length_offset) {
  const uint64_t stream = get<uint64_t>(command, offset);
  if (stream != 0) {
    ULX_cache_clean_invalidate(reinterpret_cast<const void*>(stream),
                               get<uint32_t>(command, length_offset));
  }
}

void insert_notice(unsigned dm, abi::Channel& channel, uint8_t* command) {
  const KindLayout& kind = layout_of(command);
  abi::CompletionNotice& notice = notice_of(command);
  ULX_cache_clean_invalidate(&notice, sizeof notice);
  ColthNoticeInsert(dm, *reinterpret_cast<abi::NoticeList*>(channel.notices), notice,
                    get<uint32_t>(command, kind.key));
}

/// The entry's slot affinity and stream address.
void fill_entry(unsigned dm, const abi::Channel& channel, const uint8_t* command,
                abi::QueueEntry& entry) {
  // The sub-queue is the compute DM's: a channel of another DM that a host once announced on the
  // compute ring has one too, which names no slot of its own DM.
  if (dm == 2 && channel.subqueue != ~uint32_t{0}) {
    // Sub-queue 5 gives 0x20, slot 5 alone; with bit 0 of the flags set, slot 0 joins to make
    // 0x21, unless bits 2 and 3 of entry.command are both set.
    entry.affinity = 1u << (channel.subqueue & 31);
    if ((entry.flags & 1) != 0 && ((entry.command >> 2) & 3) != 3) {
      entry.affinity |= 1;
    }
  } else {
    // Every slot of the DM until the slot tables give a class its own.
    entry.affinity = (1u << gpu::kSlotsOfDm[dm]) - 1;
  }
  uint32_t offset = layout_of(command).stream;
  // For DM 1 flag bit 0 picks the offset, so submit_pixel must set it before this runs; 1168 and
  // 12 are the stream offsets of the two pixel rows in kKinds.
  if (dm == 1) {
    offset = (entry.flags & 1) != 0 ? 1168 : 12;
  }
  // stream_start keeps the beginning, since a restarted slot sets stream back to it.
  entry.stream_start = entry.stream = get<uint64_t>(command, offset);
}

/// When the channel is more urgent than anything in flight, the arbitration hears of it at once.
void priority_hint(unsigned dm, const abi::Channel& channel, uint32_t added) {
  // The gating units' explicit-values word also turns the hint off.
  if (grenn_state.config.gating_explicit != 0 ||
      (grenn_state.host.hardware->cluster_option & 1) != 0) {
    return;
  }
  // The word holds four 16-bit counts, the most urgent priority in the lowest bits. With
  // 0x100000000 the lowest set bit is 32, so lowest is 2: a channel of priority 0 or 1 goes on,
  // one of 2 or 3 returns. An empty word lets any priority go on.
  const uint64_t word = runtime().per_priority[priority_word(dm, channel)];
  const uint32_t lowest = word == 0 ? 4 : static_cast<uint32_t>(__builtin_ctzll(word)) / 16;
  if (word != 0 && (channel.priority & 3) >= lowest) {
    return;
  }
  uint64_t words[kArbitrationSources] = {runtime().per_priority[0], runtime().per_priority[3],
                                         runtime().per_priority[6], runtime().per_priority[7],
                                         runtime().per_priority[8]};
  const unsigned source = dm == 2 ? 2 + channel.subqueue % 3 : dm;
  words[source] += uint64_t{added} << (16 * (channel.priority & 3));
  colth_dm_share_program(words);
}

void count_in(unsigned dm, abi::Channel& channel) {
  ++runtime().in_flight[dm];
  // Priority 2 adds 1 << 32. complete_batch subtracts from the lane that channel.priority names at
  // that time, so the priority has to stay the same while commands are in flight.
  runtime().per_priority[priority_word(dm, channel)] += uint64_t{1}
                                                        << (16 * (channel.priority & 3));
  ++channel.in_flight;
  if (channel.channel_class != 0) {
    ++runtime().special_in_flight[dm];
  }
}

/// The descriptor of a parameter buffer, rewritten when its identifier moved to another slot.
void write_descriptor(abi::ParameterBuffer& buffer, uint32_t pbid) {
  if (runtime().pb_descriptor_table == 0) {
    return;
  }
  buffer.descriptor_slot = pbid;
  grenn_pb_descriptor_write(buffer);
}

// Common end of the submissions, called once the entry's flags are set, as fill_entry reads them.
// The hint comes before count_in: were the command already counted, its own lane would be occupied
// and priority_hint would return every time.
uint32_t submit_tail(unsigned dm, abi::Channel& channel, uint8_t* command, abi::QueueEntry& entry) {
  const KindLayout& kind = layout_of(command);
  clean_stream(command, kind.stream, kind.stream_length);
  grenn_gpu_busy_update(true, channel.priority & 3);
  grenn_dm_end_idle(dm);
  fill_entry(dm, channel, command, entry);
  priority_hint(dm, channel, 1);
  // The check looks at what was in flight before this command.
  colth_preempt_check(dm != 1 || channel.resumable != 1 ? 1 : 0, channel, dm);
  count_in(dm, channel);
  return 1;
}

/// A pre-action record of `kind` that the host put before the command, while it is not yet done
/// (bit 0 of the entry's word marks it done).
template <typename Record>
Record* pending_pre_action(uint64_t word, Kind kind) {
  // The word is an address with bit 0 as the done mark: 0x1000 is pending, 0x1001 is not. A record
  // of another kind also gives null, so submission and selection can share the word, each acting
  // on its own kind.
  if (word == 0 || (word & 1) != 0) {
    return nullptr;
  }
  auto* record = reinterpret_cast<Record*>(word);
  return record->kind == static_cast<uint32_t>(kind) ? record : nullptr;
}

/// A PBID that the host names is an index into the bound-buffer table, and the descriptor slot
/// that the buffer's list is written to.
void check_pbid(uint32_t pbid, const abi::Channel& channel) {
  if (pbid >= grenn_state.bound_buffers.size()) {
    ULX_abort("Invalid PBID 0x%x in a command of channel %p", pbid, &channel);
  }
}

/// The host's new pages go into a buffer's list before its command is submitted.
void grow_before_submit(const abi::PreAction& record, abi::QueueEntry& entry,
                        const abi::Channel& channel) {
  check_pbid(record.value, channel);
  grenn_trace(kTracePreAction, record.context);
  auto* buffer = reinterpret_cast<abi::ParameterBuffer*>(record.pb_object);
  ULX_cache_clean_invalidate(buffer, sizeof *buffer);
  {
    ULX_lock_guard registers(&grenn_state.register_lock);
    buffer->pbid = record.value;
    grenn_pb_list_append(*buffer, record.context);
  }
  grenn_trace(kTracePreAction, record.context);
  // Marks the record done, so that select_vertex passes over it.
  entry.pre_action |= 1;
}

/// The host's pages of another buffer go into its list, or rebuild it, before the command runs.
void grow_before_select(abi::PreActionRebuild& record, abi::QueueEntry& entry,
                        const abi::Channel& channel) {
  ULX_cache_clean_invalidate(&record, sizeof record);
  check_pbid(record.value, channel);
  auto* target = reinterpret_cast<abi::ParameterBuffer*>(record.target);
  ULX_cache_clean_invalidate(target, sizeof *target);
  target->pbid = record.value;
  grenn_trace(kTraceSelectPreAction, record.context);
  if (record.append != 0) {
    grenn_pb_list_append(*target, record.context);
  } else {
    grenn_pb_list_rebuild(*target, record.read_index, record.context);
  }
  grenn_trace(kTraceSelectPreAction, record.context);
  entry.pre_action |= 1;
}

uint32_t submit_vertex(abi::Channel& channel, uint8_t* command, uint64_t pre_action,
                       abi::QueueEntry& entry) {
  if (get<uint32_t>(command, 0) != static_cast<uint32_t>(Kind::kVertex)) {
    return 1;
  }
  if (const auto* record = pending_pre_action<const abi::PreAction>(pre_action, Kind::kPreAction)) {
    grow_before_submit(*record, entry, channel);
  }
  const uint32_t pbid = get<uint32_t>(command, 20);
  check_pbid(pbid, channel);
  auto* buffer = reinterpret_cast<abi::ParameterBuffer*>(get<uint64_t>(command, 28));
  // The buffer is fetched afresh before its fields are compared and changed; the clean further
  // down carries the new PBID and slot to memory.
  ULX_cache_clean_invalidate(buffer, sizeof *buffer);
  buffer->pbid = pbid;
  insert_notice(0, channel, command);
  if (buffer->descriptor_slot != pbid) {
    ULX_lock_guard registers(&grenn_state.register_lock);
    write_descriptor(*buffer, pbid);
  }
  ULX_cache_clean(buffer, sizeof *buffer);
  grenn_state.bound_buffers[pbid] = reinterpret_cast<uint64_t>(buffer);
  return submit_tail(0, channel, command, entry);
}

uint32_t submit_pixel(abi::Channel& channel, uint8_t* command, uint64_t, abi::QueueEntry& entry) {
  const uint32_t kind = get<uint32_t>(command, 0);
  if (kind != static_cast<uint32_t>(Kind::kPixel) &&
      kind != static_cast<uint32_t>(Kind::kPixelDirect)) {
    return 1;
  }
  insert_notice(1, channel, command);
  if (kind == static_cast<uint32_t>(Kind::kPixelDirect)) {
    entry.flags |= 1;
  }
  return submit_tail(1, channel, command, entry);
}

uint32_t submit_compute(abi::Channel& channel, uint8_t* command, uint64_t, abi::QueueEntry& entry) {
  if (get<uint32_t>(command, 0) != static_cast<uint32_t>(Kind::kCompute)) {
    return 1;
  }
  insert_notice(2, channel, command);
  // Bit 0 of byte 623 replaces the flag, so a value left from earlier is cleared too. It is set
  // before submit_tail because it can add slot 0 to the affinity.
  entry.flags = static_cast<uint8_t>((entry.flags & ~1u) | (command[623] & 1));
  return submit_tail(2, channel, command, entry);
}

uint32_t select_vertex(abi::Channel& channel, abi::QueueEntry& entry) {
  const uint8_t* command = command_record(entry);
  auto* buffer = reinterpret_cast<abi::ParameterBuffer*>(get<uint64_t>(command, 28));
  const uint32_t context = get<uint32_t>(command, 4);
  if (buffer != nullptr && buffer->rebuild != 0) {
    // A buffer due for a rebuild holds its entry back until the generation equals the target;
    // nothing has been changed yet, so the selection can be tried again.
    if (buffer->generation != buffer->target) {
      return kSelectNotReady;
    }
    grenn_trace(kTraceRebuild, buffer->pbid);
    grenn_pb_list_rebuild(*buffer, buffer->read_index, context);
  }
  // Zero means no record, and bit 0 means that it was dealt with at submission or in an earlier
  // selection.
  if (entry.pre_action != 0 && (entry.pre_action & 1) == 0) {
    auto* record =
        pending_pre_action<abi::PreActionRebuild>(entry.pre_action, Kind::kPreActionRebuild);
    if (record == nullptr) {
      return kSelectNew;
    }
    grow_before_select(*record, entry, channel);
  }
  if (const uint64_t side = get<uint64_t>(command, 36)) {
    auto* words = reinterpret_cast<uint8_t*>(side);
    memset(words + 32, 0, 4);
    memset(words + 44, 0, 4);
  }
  return kSelectNew;
}

uint32_t select_pixel(abi::Channel&, abi::QueueEntry& entry) {
  // Only DM 1 resumes: the other two selections never return kSelectResume.
  return (entry.stopped & 1) != 0 ? kSelectResume : kSelectNew;
}

uint32_t select_compute(abi::Channel&, abi::QueueEntry&) { return kSelectNew; }

/// Records one completed command in its notice.
void complete_into_notice(unsigned dm, CompletionTotals& totals, uint8_t* command) {
  const KindLayout& kind = layout_of(command);
  abi::CompletionNotice& notice = notice_of(command);
  const uint32_t index = get<uint32_t>(command, kind.entry_index) & 3;
  // The address depends on the kind: compute and vertex commands name a base, to which 612 or 224
  // is added, while the two pixel kinds keep the place inside the command itself.
  uint64_t entry_address;
  if (get<uint32_t>(command, 0) == static_cast<uint32_t>(Kind::kCompute)) {
    entry_address = get<uint64_t>(command, 12) + 612;
  } else if (get<uint32_t>(command, 0) == static_cast<uint32_t>(Kind::kVertex)) {
    entry_address = get<uint64_t>(command, offsetof(abi::VertexCommand, completion_base)) + 224;
  } else {
    entry_address =
        reinterpret_cast<uint64_t>(command) +
        (get<uint32_t>(command, 0) == static_cast<uint32_t>(Kind::kPixel) ? 2216 : 1460);
  }
  colth_notice_record(notice, dm, index, entry_address, get<uint32_t>(command, 4),
                      get<uint32_t>(command, kind.notice_mask));
  totals.cost += get<uint32_t>(command, kind.cost);
  ++totals.commands;
  clean_stream(command, kind.stream, kind.stream_length);
  ULX_cache_clean(command, kind.bytes);
}

/// The high-water marks of the parameter buffer that a completed pixel command read.
void raise_high_water(const abi::PixelCommand& pixel) {
  auto* statistics = reinterpret_cast<abi::PbStatistics*>(pixel.pb_statistics);
  if (statistics == nullptr) {
    return;
  }
  ULX_cache_clean_invalidate(statistics, sizeof *statistics);
  // The marks only rise: usage of 3, 4 and 5 gives 12, which replaces a mark of 10 but not one of
  // 20.
  const uint32_t pages = statistics->usage[0] + statistics->usage[1] + statistics->usage[2];
  statistics->pages_high = std::max(statistics->pages_high, pages);
  statistics->peak_high = std::max(statistics->peak_high, statistics->peak);
  ULX_cache_clean(statistics, sizeof *statistics);
}

// Returns 0 when the command cannot be completed yet; it is then not added to totals.commands, so
// complete_batch leaves it counted as in flight.
uint32_t complete_command(unsigned dm, CompletionTotals& totals, abi::Channel& channel,
                          uint8_t* command, abi::QueueEntry& entry) {
  if (totals.started == 0) {
    if (runtime().in_flight[dm] == 0) {
      grenn_dm_mark_idle(dm);
    }
    totals.started = 1;
  }
  totals.last_index = entry.ring_index;
  const uint32_t kind = get<uint32_t>(command, 0);
  // Has to leave before the kKinds lookups, which have no row for a stamp-only command.
  if (kind == static_cast<uint32_t>(Kind::kStampOnly)) {
    ++totals.commands;
    return 1;
  }
  if (kind == static_cast<uint32_t>(Kind::kPixel)) {
    auto& pixel = *reinterpret_cast<abi::PixelCommand*>(command);
    if (channel.blocked != 0) {
      return 0;
    }
    // The first time such a command is met, its channel is blocked and an event posted. The flag
    // stays set, so once the channel is unblocked the same command gets past this test and
    // completes without a second event.
    if (pixel.partial_renders != 0 && pixel.assistance_request != 0 && pixel.assistance_flag == 0) {
      pixel.assistance_flag = 1;
      ++channel.blocked;
      ++grenn_scheduler.blocked_channels;
      const uint64_t id = get<uint64_t>(command, 2232);
      abi::EventRecord event{};
      event.type = 8;
      const uint32_t words[3] = {1, static_cast<uint32_t>(id >> 32), static_cast<uint32_t>(id)};
      memcpy(reinterpret_cast<uint8_t*>(&event) + 8, words, sizeof words);
      grenn_event_post(event);
      return 0;
    }
    totals.last_key = get<uint32_t>(command, kKinds[1].key);
    raise_high_water(pixel);
    totals.buffer = reinterpret_cast<abi::ParameterBuffer*>(pixel.pb_object);
    totals.partial_renders += pixel.partial_renders;
  } else if (kind != static_cast<uint32_t>(Kind::kPixelDirect)) {
    totals.last_key = get<uint32_t>(command, kKinds[kind].key);
  }
  if (kind == static_cast<uint32_t>(Kind::kCompute)) {
    const uint8_t* record = reinterpret_cast<const uint8_t*>(get<uint64_t>(command, 12));
    entry.flags = static_cast<uint8_t>((entry.flags & ~1u) | (record[623] & 1));
  }
  complete_into_notice(dm, totals, command);
  return 1;
}

/// The pixel work that read a parameter buffer is over once the buffer's generation is the one
/// its host word names: the buffer is detached from the GPU.
void cleanup_if_done(abi::ParameterBuffer* buffer) {
  if (buffer == nullptr || buffer->cleanup_word == 0) {
    return;
  }
  ULX_cache_clean_invalidate(buffer, sizeof *buffer);
  const uint32_t generation = *reinterpret_cast<const volatile uint32_t*>(buffer->cleanup_word);
  if (buffer->generation != generation) {
    return;
  }
  {
    ULX_lock_guard registers(&grenn_state.register_lock);
    ColthParameterBufferCleanup(buffer);
  }
  ULX_cache_clean(buffer, sizeof *buffer);
}

// Needs a non-empty batch of one channel, as all of it is charged to that channel's lane and
// counters. The counts are lowered before the priority tests and the hint, which read them.
void complete_batch(unsigned dm, CompletionTotals& totals, abi::Channel& channel) {
  colth_dm_share_account(dm);
  abi::RuntimeBlock& area = runtime();
  area.in_flight[dm] -= totals.commands;
  const unsigned word = priority_word(dm, channel);
  const unsigned lane = 16 * (channel.priority & 3);
  const uint32_t counter = static_cast<uint32_t>(area.per_priority[word] >> lane) & 0xffff;
  // Without this check the subtraction could borrow from the next lane and spoil the count of
  // another priority.
  if (counter < totals.commands) {
    ULX_abort("Underflow of perpriority_inflight_commands[%d] = 0x%x num_commands 0x%x",
              channel.priority & 3, counter, totals.commands);
  }
  area.per_priority[word] -= uint64_t{totals.commands} << lane;
  const uint32_t before = channel.in_flight;
  channel.in_flight -= totals.commands;
  if (channel.channel_class != 0) {
    area.special_in_flight[dm] -= totals.commands;
  }
  // Both forms ask whether this batch took the channel's last commands in flight; even then active
  // stays set while kicked is not zero.
  const bool drained =
      channel.channel_class != 0 ? channel.in_flight == 0 : totals.commands == before;
  if (drained && channel.kicked == 0) {
    channel.active = 0;
  }
  const uint64_t now = area.per_priority[word];
  // True when all that is left in the word lies in priority_bits. Channels marked with the lowest
  // busy priority are then unblocked, and new_entry in the dispatcher stops putting them last. For
  // 0x50000 the lowest set bit is 16, so that priority is 1.
  if ((now & channel.priority_bits) != 0 && (now & ~channel.priority_bits) == 0) {
    const unsigned lowest = static_cast<unsigned>(__builtin_ctzll(now)) / 16;
    const ChannelSet urgent = grenn_scheduler.marks.priority[lowest].Load();
    area.priority_blocked[0] &= ~urgent.words[0];
    area.priority_blocked[1] &= ~urgent.words[1];
  }
  priority_hint(dm, channel, 0);
  auto& ring = *reinterpret_cast<abi::ChannelRingControl*>(channel.ring_control);
  ring.read = base::RemainderOrSelf(totals.last_index + 1, ring.size);
  if (channel.in_flight == 0 && channel.active == 0) {
    ULX_cache_clean(&channel, sizeof channel);
  }
  ColthNoticeWalk(*reinterpret_cast<abi::NoticeList*>(channel.notices), totals.last_key);
  cleanup_if_done(totals.buffer);
  // The partial renders outlive the batch because the default case of complete reports them, after
  // any number of batches.
  const uint32_t partial = totals.partial_renders;
  totals = {};
  totals.partial_renders = partial;
}

// A single command needs channel, command and entry; a non-empty batch needs only the channel; the
// default case uses none of the three, so they may be null there.
template <unsigned kDm>
uint32_t complete(CompletionTotals& totals, abi::Channel* channel, uint8_t* command, uint32_t op,
                  abi::QueueEntry* entry) {
  switch (op) {
    case kCompleteCommand:
      return complete_command(kDm, totals, *channel, command, *entry);
    case kCompleteBatch:
      // An empty batch must not reach complete_batch, which would move the ring index and walk the
      // notices with no command behind it.
      if (totals.commands != 0) {
        complete_batch(kDm, totals, *channel);
      }
      return 1;
    default:
      if (kDm == 1 && totals.partial_renders != 0) {
        colthStatisticsAdd(5, {totals.partial_renders}, {});
        totals.partial_renders = 0;
      }
      return 1;
  }
}

struct UnitOps {
  SubmitOp submit[3];
  SelectOp select[3];
  CompleteFn complete[3];
};
// Static storage starts out null, which is how the colth_dm functions below tell that nothing is
// registered.
UnitOps ops;

}  // namespace

// A query with an effect: it may release holds. Outside a power transition it releases them and
// returns false if quiesce is idle and no hold remains. Otherwise work stays held while the vertex
// side is not busy; when it is busy, the holds are released, even in a transition, and the state
// is tested again.
bool colth_work_held() {
  const auto clear = [] {
    return grenn_state.host.quiesce->state == abi::kQuiesceIdle && !grenn_any_hold();
  };
  if ((grenn_state.gpu_power & gpu_power::kTransitions) == 0) {
    grenn_hold_release();
    if (clear()) {
      return false;
    }
  }
  if (!grenn_vertex_busy()) {
    return true;
  }
  grenn_hold_release();
  return !clear();
}

void ColthUnitOpsRegister() {
  abi::ConfigBlock& config = *grenn_state.host.config;
  // Acts only when the config block asks, since each registration also clears the scheduler
  // tables; the request is taken back at the end, so a repeated call does nothing.
  if (config.reregister == 0) {
    return;
  }
  colth_scheduler_tables_clear();
  ops = {{submit_vertex, submit_pixel, submit_compute},
         {select_vertex, select_pixel, select_compute},
         {complete<0>, complete<1>, complete<2>}};
  config.reregister = 0;
}

uint32_t colth_dm_submit(unsigned dm, abi::Channel& channel, uint8_t* command, uint64_t pre_action,
                         abi::QueueEntry& entry) {
  // Returns 0 with the entry untouched, so the caller can offer the command again. dm is not
  // checked here or below and must be 0 to 2.
  if (colth_work_held() || ops.submit[dm] == nullptr) {
    return 0;
  }
  return ops.submit[dm](channel, command, pre_action, entry);
}

uint32_t colth_dm_select(unsigned dm, abi::Channel& channel, abi::QueueEntry& entry) {
  return ops.select[dm] == nullptr ? kSelectNotReady : ops.select[dm](channel, entry);
}

uint32_t colth_dm_complete(unsigned dm, CompletionTotals& totals, abi::Channel* channel,
                           uint8_t* command, uint32_t op, abi::QueueEntry* entry) {
  return ops.complete[dm] == nullptr ? 0 : ops.complete[dm](totals, channel, command, op, entry);
}

}  // namespace grenn
