// What the host writes for every submission: channels, their command records of five kinds, the
// queue entries that the firmware keeps in host memory, completion notices and parameter
// buffers. Offsets are the host driver's; many fields lie off their natural alignment.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace grenn::abi {

inline constexpr unsigned kChannels = 128;  // a channel number is also its stamp index
inline constexpr uint8_t kNoChannel = 0x80;
inline constexpr unsigned kQueueEntries = 128;  // per channel

/// The host's channel record.
struct PACKED Channel {
  uint64_t ring_control;    // a ChannelRingControl
  uint64_t ring;            // the command pointers, 8 bytes each
  uint64_t notices;         // a NoticeList
  uint64_t entries;         // 128 QueueEntry records
  uint32_t read_index;      // firmware: next ring index to take
  uint32_t cleaned;         // firmware: pointers invalidated up to here
  uint32_t write_index;     // host
  uint32_t channel_number;  // all ones once unbound
  uint32_t priority;        // 0 most urgent, 3
  uint8_t reserved0[4];
  uint64_t priority_bits;  // a mask over the four u16 in-flight counters of its DM
  uint32_t resumable;      // DM 1: 1 when the channel's kicks are resumed, not restarted
  uint32_t slot_class;
  uint32_t channel_class;  // non-zero: a special channel, counted apart
  uint32_t subqueue;       // DM 2 sub-queue 0-2, all ones while unassigned
  uint32_t owner;          // the process that owns the channel
  uint32_t allowed_slots;
  uint8_t reserved1[8];
  uint32_t active;
  uint32_t time_limit;    // ours: non-zero lets the compute watchdog stop its kicks
  uint32_t forced_stops;  // ours: kicks that the watchdog stopped
  uint8_t reserved2[24];
  uint32_t kicked;
  uint8_t reserved3[4];
  uint32_t blocked;  // count of outstanding requests for host assistance
  uint8_t reserved4[8];
  uint32_t in_flight;
  uint8_t reserved5[4];
  uint64_t status_block;  // a QueueStatus
};
ASSERT_OFFSET(Channel, ring_control, 0x0);
ASSERT_OFFSET(Channel, ring, 0x8);
ASSERT_OFFSET(Channel, notices, 0x10);
ASSERT_OFFSET(Channel, entries, 0x18);
ASSERT_OFFSET(Channel, read_index, 0x20);
ASSERT_OFFSET(Channel, cleaned, 0x24);
ASSERT_OFFSET(Channel, write_index, 0x28);
ASSERT_OFFSET(Channel, channel_number, 0x2c);
ASSERT_OFFSET(Channel, priority, 0x30);
ASSERT_OFFSET(Channel, priority_bits, 0x38);
ASSERT_OFFSET(Channel, resumable, 0x40);
ASSERT_OFFSET(Channel, slot_class, 0x44);
ASSERT_OFFSET(Channel, channel_class, 0x48);
ASSERT_OFFSET(Channel, subqueue, 0x4c);
ASSERT_OFFSET(Channel, owner, 0x50);
ASSERT_OFFSET(Channel, allowed_slots, 0x54);
ASSERT_OFFSET(Channel, active, 0x60);
ASSERT_OFFSET(Channel, time_limit, 0x64);
ASSERT_OFFSET(Channel, forced_stops, 0x68);
ASSERT_OFFSET(Channel, kicked, 0x84);
ASSERT_OFFSET(Channel, blocked, 0x8c);
ASSERT_OFFSET(Channel, in_flight, 0x98);
ASSERT_OFFSET(Channel, status_block, 0xa0);
ASSERT_SIZE(Channel, 0xa8);

struct PACKED ChannelRingControl {
  uint32_t read;  // firmware
  uint8_t reserved0[44];
  uint32_t write;  // host
  uint8_t reserved1[28];
  uint32_t size;  // commands in the ring
};
ASSERT_OFFSET(ChannelRingControl, read, 0x0);
ASSERT_OFFSET(ChannelRingControl, write, 0x30);
ASSERT_OFFSET(ChannelRingControl, size, 0x50);
ASSERT_SIZE(ChannelRingControl, 0x54);

enum class Kind : uint32_t {
  kVertex = 0,
  kPixel = 1,
  kPixelDirect = 2,
  kCompute = 3,
  kBarrier = 4,
  kPreAction = 5,
  kPreActionRebuild = 6,
  kStampOnly = 7,
};

/// The part of a command record that names where its completion goes, inside the record.
struct PACKED CommandCompletion {
  uint64_t stamp_address;
  uint64_t user;         // traced only
  uint32_t stamp_value;  // bits 8-14: the queue entry index
  uint32_t stamp_index;  // the channel number, also the completion map's bit number
};
ASSERT_OFFSET(CommandCompletion, stamp_address, 0x0);
ASSERT_OFFSET(CommandCompletion, user, 0x8);
ASSERT_OFFSET(CommandCompletion, stamp_value, 0x10);
ASSERT_OFFSET(CommandCompletion, stamp_index, 0x14);
ASSERT_SIZE(CommandCompletion, 0x18);

struct PACKED VertexCommand {
  uint32_t kind;
  uint32_t id;  // also the address space of its pages
  uint8_t reserved0[4];
  uint64_t notice;
  uint32_t pbid;
  uint8_t reserved1[4];
  uint64_t pb_object;
  uint64_t pb_side;  // a record whose words 32 and 44 select clears
  uint8_t reserved2[4];
  uint32_t enforce_budget;
  uint8_t reserved3[104];
  uint32_t elapsed_ms;
  uint64_t usage_record;  // a UsageRecord
  uint8_t reserved4[8];
  uint32_t ta_completions;  // ours: the stages of its kick that the firmware finished
  uint64_t page_counter;    // ours: the GPU's page counter when the host was done
  uint8_t reserved11[944];
  uint64_t stream;
  uint32_t stream_length;
  uint8_t render_channel;  // the render that a partial render of this work's stage resumes
  uint8_t reserved12[4];
  uint8_t render_entry;  // that render's entry in its channel
  uint8_t reserved13[2];
  uint64_t completion_base;  // ours: the completion entry lies 224 bytes past it
  uint8_t reserved5[172];
  uint32_t sample_word;
  uint32_t filter_low;
  uint32_t filter_high;
  uint8_t reserved6[8];
  uint32_t needs_memory;
  uint8_t reserved7[12];
  CommandCompletion completion;
  uint32_t entry_index;  // completion slot 0-3 of the notice
  uint32_t notice_mask;
  uint32_t notice_key;
  uint8_t reserved8[32];
  uint32_t cost;
  uint8_t reserved9[36];
  uint64_t stop_latency;
  uint8_t reserved10[4];
};
ASSERT_OFFSET(VertexCommand, kind, 0x0);
ASSERT_OFFSET(VertexCommand, id, 0x4);
ASSERT_OFFSET(VertexCommand, notice, 0xc);
ASSERT_OFFSET(VertexCommand, pbid, 0x14);
ASSERT_OFFSET(VertexCommand, pb_object, 0x1c);
ASSERT_OFFSET(VertexCommand, pb_side, 0x24);
ASSERT_OFFSET(VertexCommand, enforce_budget, 0x30);
ASSERT_OFFSET(VertexCommand, elapsed_ms, 0x9c);
ASSERT_OFFSET(VertexCommand, usage_record, 0xa0);
ASSERT_OFFSET(VertexCommand, ta_completions, 0xb0);
ASSERT_OFFSET(VertexCommand, page_counter, 0xb4);
ASSERT_OFFSET(VertexCommand, stream, 0x46c);
ASSERT_OFFSET(VertexCommand, stream_length, 0x474);
ASSERT_OFFSET(VertexCommand, render_channel, 0x478);
ASSERT_OFFSET(VertexCommand, render_entry, 0x47d);
ASSERT_OFFSET(VertexCommand, completion_base, 0x480);
ASSERT_OFFSET(VertexCommand, sample_word, 0x534);
ASSERT_OFFSET(VertexCommand, filter_low, 0x538);
ASSERT_OFFSET(VertexCommand, filter_high, 0x53c);
ASSERT_OFFSET(VertexCommand, needs_memory, 0x548);
ASSERT_OFFSET(VertexCommand, completion, 0x558);
ASSERT_OFFSET(VertexCommand, entry_index, 0x570);
ASSERT_OFFSET(VertexCommand, notice_mask, 0x574);
ASSERT_OFFSET(VertexCommand, notice_key, 0x578);
ASSERT_OFFSET(VertexCommand, cost, 0x59c);
ASSERT_OFFSET(VertexCommand, stop_latency, 0x5c4);
ASSERT_SIZE(VertexCommand, 0x5d0);

/// A pixel command's parameter-buffer statistics block, which the host reads. Ours: the three
/// usage words and the peak are the host's account of the render; the firmware keeps the two
/// high-water marks when the pixel work completes.
struct PACKED PbStatistics {
  uint32_t pages_high;  // the most pages a render has used: usage[0] + usage[1] + usage[2]
  uint32_t peak_high;   // the largest peak seen, compared as unsigned words
  uint32_t usage[3];    // pages of the render, by the host's three kinds of use
  uint32_t peak;
};
ASSERT_OFFSET(PbStatistics, pages_high, 0x0);
ASSERT_OFFSET(PbStatistics, peak_high, 0x4);
ASSERT_OFFSET(PbStatistics, usage, 0x8);
ASSERT_OFFSET(PbStatistics, peak, 0x14);
ASSERT_SIZE(PbStatistics, 0x18);

struct PACKED PixelCommand {
  uint32_t kind;
  uint32_t id;
  uint8_t reserved0[4];
  uint64_t stream;
  uint32_t stream_length;
  uint64_t notice;
  uint64_t pb_object;
  uint64_t pb_statistics;  // a PbStatistics block, or 0
  uint32_t enforce_budget;
  uint8_t reserved1[104];
  uint32_t elapsed_ms;
  uint64_t usage_record;
  uint8_t reserved2[1424];
  uint64_t resume_a[2];     // 1592, 1600
  uint64_t resume_control;  // 1608
  uint8_t reserved3[8];
  uint32_t resume_flag_a;  // 1624
  uint8_t reserved4[28];
  uint64_t store_a[2];     // 1656, 1664
  uint32_t resume_flag_b;  // 1672
  uint8_t reserved5[20];
  uint32_t first_kick;  // 1696
  uint8_t reserved6[4];
  uint64_t store_b[2];  // 1704, 1712
  uint8_t reserved7[100];
  uint64_t partial_a[2];  // 1820, 1828
  uint8_t reserved8[8];
  uint32_t partial_control;  // 1844
  uint8_t reserved9[312];
  uint32_t partial;  // set when the kick was stopped part-way
  uint32_t partial_renders;
  uint32_t assistance_flag;
  uint8_t reserved10[4];
  uint32_t assistance_request;
  uint8_t reserved11[8];
  uint32_t filter_low;
  uint32_t filter_high;
  uint8_t reserved12[4];
  uint32_t first_kick_b;    // 2200
  uint32_t visibility_bit;  // 2204
  uint8_t reserved13[8];
  CommandCompletion completion;
  uint32_t entry_index;
  uint32_t notice_mask;
  uint32_t notice_key;
  uint8_t reserved14[32];
  uint32_t cost;
  uint8_t reserved15[36];
  uint64_t stop_latency;
  uint8_t reserved16[4];
};
ASSERT_OFFSET(PixelCommand, kind, 0x0);
ASSERT_OFFSET(PixelCommand, id, 0x4);
ASSERT_OFFSET(PixelCommand, stream, 0xc);
ASSERT_OFFSET(PixelCommand, stream_length, 0x14);
ASSERT_OFFSET(PixelCommand, notice, 0x18);
ASSERT_OFFSET(PixelCommand, pb_object, 0x20);
ASSERT_OFFSET(PixelCommand, pb_statistics, 0x28);
ASSERT_OFFSET(PixelCommand, enforce_budget, 0x30);
ASSERT_OFFSET(PixelCommand, elapsed_ms, 0x9c);
ASSERT_OFFSET(PixelCommand, usage_record, 0xa0);
ASSERT_OFFSET(PixelCommand, resume_a, 0x638);
ASSERT_OFFSET(PixelCommand, resume_control, 0x648);
ASSERT_OFFSET(PixelCommand, resume_flag_a, 0x658);
ASSERT_OFFSET(PixelCommand, store_a, 0x678);
ASSERT_OFFSET(PixelCommand, resume_flag_b, 0x688);
ASSERT_OFFSET(PixelCommand, first_kick, 0x6a0);
ASSERT_OFFSET(PixelCommand, store_b, 0x6a8);
ASSERT_OFFSET(PixelCommand, partial_a, 0x71c);
ASSERT_OFFSET(PixelCommand, partial_control, 0x734);
ASSERT_OFFSET(PixelCommand, partial, 0x870);
ASSERT_OFFSET(PixelCommand, partial_renders, 0x874);
ASSERT_OFFSET(PixelCommand, assistance_flag, 0x878);
ASSERT_OFFSET(PixelCommand, assistance_request, 0x880);
ASSERT_OFFSET(PixelCommand, filter_low, 0x88c);
ASSERT_OFFSET(PixelCommand, filter_high, 0x890);
ASSERT_OFFSET(PixelCommand, first_kick_b, 0x898);
ASSERT_OFFSET(PixelCommand, visibility_bit, 0x89c);
ASSERT_OFFSET(PixelCommand, completion, 0x8a8);
ASSERT_OFFSET(PixelCommand, entry_index, 0x8c0);
ASSERT_OFFSET(PixelCommand, notice_mask, 0x8c4);
ASSERT_OFFSET(PixelCommand, notice_key, 0x8c8);
ASSERT_OFFSET(PixelCommand, cost, 0x8ec);
ASSERT_OFFSET(PixelCommand, stop_latency, 0x914);
ASSERT_SIZE(PixelCommand, 0x920);

struct PACKED PixelDirectCommand {
  uint32_t kind;
  uint32_t id;
  uint64_t notice;
  uint8_t reserved0[32];
  uint32_t enforce_budget;
  uint8_t reserved1[104];
  uint32_t elapsed_ms;
  uint64_t usage_record;
  uint8_t reserved2[1000];
  uint64_t stream;
  uint32_t stream_length;
  uint8_t reserved3[280];
  CommandCompletion completion;
  uint32_t entry_index;
  uint32_t notice_mask;
  uint32_t notice_key;
  uint8_t reserved4[40];
  uint32_t filter_low;
  uint32_t filter_high;
  uint32_t cost;
  uint8_t reserved5[40];
  uint64_t stop_latency;
  uint8_t reserved6[4];
};
ASSERT_OFFSET(PixelDirectCommand, kind, 0x0);
ASSERT_OFFSET(PixelDirectCommand, id, 0x4);
ASSERT_OFFSET(PixelDirectCommand, notice, 0x8);
ASSERT_OFFSET(PixelDirectCommand, enforce_budget, 0x30);
ASSERT_OFFSET(PixelDirectCommand, elapsed_ms, 0x9c);
ASSERT_OFFSET(PixelDirectCommand, usage_record, 0xa0);
ASSERT_OFFSET(PixelDirectCommand, stream, 0x490);
ASSERT_OFFSET(PixelDirectCommand, stream_length, 0x498);
ASSERT_OFFSET(PixelDirectCommand, completion, 0x5b4);
ASSERT_OFFSET(PixelDirectCommand, entry_index, 0x5cc);
ASSERT_OFFSET(PixelDirectCommand, notice_mask, 0x5d0);
ASSERT_OFFSET(PixelDirectCommand, notice_key, 0x5d4);
ASSERT_OFFSET(PixelDirectCommand, filter_low, 0x600);
ASSERT_OFFSET(PixelDirectCommand, filter_high, 0x604);
ASSERT_OFFSET(PixelDirectCommand, cost, 0x608);
ASSERT_OFFSET(PixelDirectCommand, stop_latency, 0x634);
ASSERT_SIZE(PixelDirectCommand, 0x640);

struct PACKED ComputeCommand {
  uint32_t kind;
  uint8_t reserved0[4];
  uint32_t id;
  uint64_t notice;
  uint8_t reserved1[28];
  uint32_t enforce_budget;
  uint8_t reserved2[104];
  uint32_t elapsed_ms;
  uint64_t usage_record;
  uint8_t reserved3[320];
  uint64_t stream;
  uint32_t stream_length;
  uint8_t reserved4[112];
  uint32_t filter_low;
  uint32_t filter_high;
  uint8_t reserved5[3];
  uint8_t affinity_flag;  // bit 0 joins slot 0 to the sub-queue's slot
  CommandCompletion completion;
  uint32_t entry_index;
  uint32_t notice_mask;
  uint32_t notice_key;
  uint8_t reserved6[4];
  uint32_t cost;
  uint8_t reserved7[36];
  uint64_t stop_latency;
};
ASSERT_OFFSET(ComputeCommand, kind, 0x0);
ASSERT_OFFSET(ComputeCommand, id, 0x8);
ASSERT_OFFSET(ComputeCommand, notice, 0xc);
ASSERT_OFFSET(ComputeCommand, enforce_budget, 0x30);
ASSERT_OFFSET(ComputeCommand, elapsed_ms, 0x9c);
ASSERT_OFFSET(ComputeCommand, usage_record, 0xa0);
ASSERT_OFFSET(ComputeCommand, stream, 0x1e8);
ASSERT_OFFSET(ComputeCommand, stream_length, 0x1f0);
ASSERT_OFFSET(ComputeCommand, filter_low, 0x264);
ASSERT_OFFSET(ComputeCommand, filter_high, 0x268);
ASSERT_OFFSET(ComputeCommand, affinity_flag, 0x26f);
ASSERT_OFFSET(ComputeCommand, completion, 0x270);
ASSERT_OFFSET(ComputeCommand, entry_index, 0x288);
ASSERT_OFFSET(ComputeCommand, notice_mask, 0x28c);
ASSERT_OFFSET(ComputeCommand, notice_key, 0x290);
ASSERT_OFFSET(ComputeCommand, cost, 0x298);
ASSERT_OFFSET(ComputeCommand, stop_latency, 0x2c0);
ASSERT_SIZE(ComputeCommand, 0x2c8);

/// Waits for another channel's stamp.
struct PACKED Barrier {
  uint32_t kind;
  uint64_t stamp_address;
  uint32_t target;
  uint32_t awaited;      // channel number, kNoChannel for none
  uint32_t stamp_value;  // bits 8-14 name the entry that it precedes
  uint8_t reserved0[4];
  uint32_t poll;
};
ASSERT_OFFSET(Barrier, kind, 0x0);
ASSERT_OFFSET(Barrier, stamp_address, 0x4);
ASSERT_OFFSET(Barrier, target, 0xc);
ASSERT_OFFSET(Barrier, awaited, 0x10);
ASSERT_OFFSET(Barrier, stamp_value, 0x14);
ASSERT_OFFSET(Barrier, poll, 0x1c);
ASSERT_SIZE(Barrier, 0x20);

struct PACKED PreAction {
  uint32_t kind;
  uint32_t context;
  uint32_t value;  // the parameter buffer's new identifier
  uint64_t pb_object;
  uint32_t stamp_value;
};
ASSERT_OFFSET(PreAction, kind, 0x0);
ASSERT_OFFSET(PreAction, context, 0x4);
ASSERT_OFFSET(PreAction, value, 0x8);
ASSERT_OFFSET(PreAction, pb_object, 0xc);
ASSERT_OFFSET(PreAction, stamp_value, 0x14);
ASSERT_SIZE(PreAction, 0x18);

struct PACKED PreActionRebuild {
  uint32_t kind;
  uint32_t context;
  uint32_t value;
  uint32_t read_index;
  uint32_t append;  // non-zero: append, else rebuild
  uint64_t target;
  uint32_t stamp_value;
};
ASSERT_OFFSET(PreActionRebuild, kind, 0x0);
ASSERT_OFFSET(PreActionRebuild, context, 0x4);
ASSERT_OFFSET(PreActionRebuild, value, 0x8);
ASSERT_OFFSET(PreActionRebuild, read_index, 0xc);
ASSERT_OFFSET(PreActionRebuild, append, 0x10);
ASSERT_OFFSET(PreActionRebuild, target, 0x14);
ASSERT_OFFSET(PreActionRebuild, stamp_value, 0x1c);
ASSERT_SIZE(PreActionRebuild, 0x20);

struct PACKED StampOnlyCommand {
  uint32_t kind;
  uint8_t reserved0[4];
  uint32_t dm;
  uint8_t reserved1[8];
  uint32_t stamp;  // written with stamp_value when the command retires
  uint8_t reserved2[4];
  uint32_t stamp_value;
  uint8_t stamp_index;
  uint8_t reserved3[15];
};
ASSERT_OFFSET(StampOnlyCommand, kind, 0x0);
ASSERT_OFFSET(StampOnlyCommand, dm, 0x8);
ASSERT_OFFSET(StampOnlyCommand, stamp, 0x14);
ASSERT_OFFSET(StampOnlyCommand, stamp_value, 0x1c);
ASSERT_OFFSET(StampOnlyCommand, stamp_index, 0x20);
ASSERT_SIZE(StampOnlyCommand, 0x30);

/// Over-budget accounting of a command.
struct PACKED UsageRecord {
  uint8_t reserved0[6];
  uint32_t budget;
  uint32_t charged;
  uint64_t requests[2];
};
ASSERT_OFFSET(UsageRecord, budget, 0x6);
ASSERT_OFFSET(UsageRecord, charged, 0xa);
ASSERT_OFFSET(UsageRecord, requests, 0xe);
ASSERT_SIZE(UsageRecord, 0x1e);

enum EntryState : uint32_t { kEntryNew = 0, kEntrySubmitted = 1, kEntryIssued = 2, kEntryDone = 3 };

/// The firmware's queue entry, in host memory.
struct PACKED QueueEntry {
  uint32_t state;
  uint32_t links;   // see EntryLinks
  uint8_t stopped;  // bit 0 stopped on a slot, bits 1-3 the pending word that saw it
  uint8_t reserved0[7];
  uint64_t command;     // bits 5-63 the record, 0-1 DM, 2-3 priority, 4 class 0
  uint64_t pre_action;  // bit 0 once done
  uint32_t ring_index;
  uint8_t flags;  // bit 0 cleared at append, bit 1 marked
  uint8_t reserved1[3];
  uint64_t stream_start;
  uint64_t stream;
  uint64_t start_time;
  uint32_t affinity;
  uint8_t reserved2[4];
};
ASSERT_OFFSET(QueueEntry, state, 0x0);
ASSERT_OFFSET(QueueEntry, links, 0x4);
ASSERT_OFFSET(QueueEntry, stopped, 0x8);
ASSERT_OFFSET(QueueEntry, command, 0x10);
ASSERT_OFFSET(QueueEntry, pre_action, 0x18);
ASSERT_OFFSET(QueueEntry, ring_index, 0x20);
ASSERT_OFFSET(QueueEntry, flags, 0x24);
ASSERT_OFFSET(QueueEntry, stream_start, 0x28);
ASSERT_OFFSET(QueueEntry, stream, 0x30);
ASSERT_OFFSET(QueueEntry, start_time, 0x38);
ASSERT_OFFSET(QueueEntry, affinity, 0x40);
ASSERT_SIZE(QueueEntry, 0x48);

inline constexpr uint32_t kReclaimedMarker = 0xabcdabc0;

/// Fields of QueueEntry::links.
namespace entry_links {
inline constexpr uint32_t kFirstNodeMask = 0x1fff;
inline constexpr uint32_t kHasDependents = 1u << 13;
inline constexpr unsigned kChannelShift = 14;  // 7 bits; bit 20 also picks a mask's upper half
inline constexpr uint32_t kHasPolledBarriers = 1u << 21;
inline constexpr uint32_t kValid = 1u << 22;
}  // namespace entry_links

/// Gathers a channel's completions until they are due.
struct PACKED CompletionNotice {
  uint64_t expected;  // a host word that holds the number of commands expected
  uint32_t key;
  uint32_t completed;
  uint32_t threshold;
  uint32_t dm_counts[3];
  uint32_t mask;
  uint32_t last_command;
  uint32_t dm0_slots;
  uint64_t dm0_entries[4];
  uint32_t dm1_slots;
  uint64_t dm1_entries[4];
  uint32_t dm2_slots;
  uint64_t dm2_entries[4];
  uint32_t listed;
  uint64_t next;
  uint64_t previous_next;  // the previous element's next field, or the list's first
};
ASSERT_OFFSET(CompletionNotice, expected, 0x0);
ASSERT_OFFSET(CompletionNotice, key, 0x8);
ASSERT_OFFSET(CompletionNotice, completed, 0xc);
ASSERT_OFFSET(CompletionNotice, threshold, 0x10);
ASSERT_OFFSET(CompletionNotice, dm_counts, 0x14);
ASSERT_OFFSET(CompletionNotice, mask, 0x20);
ASSERT_OFFSET(CompletionNotice, last_command, 0x24);
ASSERT_OFFSET(CompletionNotice, dm0_slots, 0x28);
ASSERT_OFFSET(CompletionNotice, dm0_entries, 0x2c);
ASSERT_OFFSET(CompletionNotice, dm1_slots, 0x4c);
ASSERT_OFFSET(CompletionNotice, dm1_entries, 0x50);
ASSERT_OFFSET(CompletionNotice, dm2_slots, 0x70);
ASSERT_OFFSET(CompletionNotice, dm2_entries, 0x74);
ASSERT_OFFSET(CompletionNotice, listed, 0x94);
ASSERT_OFFSET(CompletionNotice, next, 0x98);
ASSERT_OFFSET(CompletionNotice, previous_next, 0xa0);
ASSERT_SIZE(CompletionNotice, 0xa8);

struct PACKED NoticeList {
  uint64_t first;
  uint64_t last_next;
  uint32_t force;
  uint8_t reserved0[4];
};
ASSERT_OFFSET(NoticeList, first, 0x0);
ASSERT_OFFSET(NoticeList, last_next, 0x8);
ASSERT_OFFSET(NoticeList, force, 0x10);
ASSERT_SIZE(NoticeList, 0x18);

struct PACKED CompletionEntry {
  uint64_t stamp_address;
  uint64_t user;
  uint32_t stamp_value;
  uint32_t bit;  // 0-127
  uint8_t reserved0[8];
};
ASSERT_OFFSET(CompletionEntry, stamp_address, 0x0);
ASSERT_OFFSET(CompletionEntry, user, 0x8);
ASSERT_OFFSET(CompletionEntry, stamp_value, 0x10);
ASSERT_OFFSET(CompletionEntry, bit, 0x14);
ASSERT_SIZE(CompletionEntry, 0x20);

/// The scheduler's view of one queue; the host reads it.
struct PACKED QueueStatus {
  uint8_t process_index;  // 0xff none
  uint8_t queue_index;    // 0xff none
  uint8_t activity;
  uint8_t priority;
  uint8_t class_weight;
  uint8_t stale;
  uint32_t share;
  float usage;
  uint64_t channels[2];
  uint8_t released;  // 0xff after release
  uint32_t recompute;
  uint8_t multiplier;
  uint8_t reserved0[4];
};
ASSERT_OFFSET(QueueStatus, process_index, 0x0);
ASSERT_OFFSET(QueueStatus, queue_index, 0x1);
ASSERT_OFFSET(QueueStatus, activity, 0x2);
ASSERT_OFFSET(QueueStatus, priority, 0x3);
ASSERT_OFFSET(QueueStatus, class_weight, 0x4);
ASSERT_OFFSET(QueueStatus, stale, 0x5);
ASSERT_OFFSET(QueueStatus, share, 0x6);
ASSERT_OFFSET(QueueStatus, usage, 0xa);
ASSERT_OFFSET(QueueStatus, channels, 0xe);
ASSERT_OFFSET(QueueStatus, released, 0x1e);
ASSERT_OFFSET(QueueStatus, recompute, 0x1f);
ASSERT_OFFSET(QueueStatus, multiplier, 0x23);
ASSERT_SIZE(QueueStatus, 0x28);

/// A parameter buffer, which vertex work fills and pixel work reads.
struct PACKED ParameterBuffer {
  uint32_t generation;
  uint32_t requests;         // ours: requests for memory posted, which the next one carries
  uint32_t pbid;             // all ones when none
  uint32_t descriptor_slot;  // the slot it is bound to, all ones when none
  uint8_t reserved1[4];
  uint32_t target;
  uint8_t reserved2[4];
  uint32_t rebuild;  // cleared at rebuild
  uint64_t list;     // GPU address of the page list
  uint8_t reserved3[4];
  uint32_t count;
  uint32_t ring_size;
  uint32_t taken;  // the host write index last taken
  uint32_t read_index;
  uint64_t ring;          // the host's entries, 8 bytes each
  uint64_t ring_control;  // u32 write index at 4
  uint8_t reserved4[4];
  uint32_t head;  // the GPU list's head and tail, also its page count and limit
  uint32_t tail;
  uint32_t wrapped;
  uint32_t granule;  // host page bytes
  uint32_t available;
  uint8_t reserved5[4];
  uint64_t cleanup_word;  // cleanup runs when it equals the generation
  uint32_t threshold_select;
  uint32_t completions;  // ours: TA stages that went on once their partial renders were over
  uint32_t finished;     // partial renders over, counted by the render's own stream
  uint32_t expected;     // ours: TA stages the host was done with, each waiting for a render
  uint32_t low_water;    // also the valid word that a release clears
  uint32_t threshold_a;
  uint32_t threshold_b;
  uint32_t usage[2];    // ours: the host's pages in use beside the GPU's count
  uint32_t page_total;  // ours: the GPU's page count when the host was done, with both usages
};
ASSERT_OFFSET(ParameterBuffer, generation, 0x0);
ASSERT_OFFSET(ParameterBuffer, requests, 0x4);
ASSERT_OFFSET(ParameterBuffer, pbid, 0x8);
ASSERT_OFFSET(ParameterBuffer, descriptor_slot, 0xc);
ASSERT_OFFSET(ParameterBuffer, target, 0x14);
ASSERT_OFFSET(ParameterBuffer, rebuild, 0x1c);
ASSERT_OFFSET(ParameterBuffer, list, 0x20);
ASSERT_OFFSET(ParameterBuffer, count, 0x2c);
ASSERT_OFFSET(ParameterBuffer, ring_size, 0x30);
ASSERT_OFFSET(ParameterBuffer, taken, 0x34);
ASSERT_OFFSET(ParameterBuffer, read_index, 0x38);
ASSERT_OFFSET(ParameterBuffer, ring, 0x3c);
ASSERT_OFFSET(ParameterBuffer, ring_control, 0x44);
ASSERT_OFFSET(ParameterBuffer, head, 0x50);
ASSERT_OFFSET(ParameterBuffer, tail, 0x54);
ASSERT_OFFSET(ParameterBuffer, wrapped, 0x58);
ASSERT_OFFSET(ParameterBuffer, granule, 0x5c);
ASSERT_OFFSET(ParameterBuffer, available, 0x60);
ASSERT_OFFSET(ParameterBuffer, cleanup_word, 0x68);
ASSERT_OFFSET(ParameterBuffer, threshold_select, 0x70);
ASSERT_OFFSET(ParameterBuffer, completions, 0x74);
ASSERT_OFFSET(ParameterBuffer, finished, 0x78);
ASSERT_OFFSET(ParameterBuffer, expected, 0x7c);
ASSERT_OFFSET(ParameterBuffer, low_water, 0x80);
ASSERT_OFFSET(ParameterBuffer, threshold_a, 0x84);
ASSERT_OFFSET(ParameterBuffer, threshold_b, 0x88);
ASSERT_OFFSET(ParameterBuffer, usage, 0x8c);
ASSERT_OFFSET(ParameterBuffer, page_total, 0x94);
ASSERT_SIZE(ParameterBuffer, 0x98);

/// Host-visible tables of the kick memory ranges.
struct PACKED ResourceRecord {
  uint32_t target;
  uint32_t completed;
  uint32_t range_slots;
  uint8_t reserved0[4];
};
ASSERT_OFFSET(ResourceRecord, target, 0x0);
ASSERT_OFFSET(ResourceRecord, completed, 0x4);
ASSERT_OFFSET(ResourceRecord, range_slots, 0x8);
ASSERT_SIZE(ResourceRecord, 0x10);

struct PACKED RangeSlot {
  uint8_t resource;
  uint64_t address;
  uint32_t length;  // 128-byte units
  uint32_t references;
  uint32_t key;  // all ones when free
  uint8_t reserved0[3];
};
ASSERT_OFFSET(RangeSlot, resource, 0x0);
ASSERT_OFFSET(RangeSlot, address, 0x1);
ASSERT_OFFSET(RangeSlot, length, 0x9);
ASSERT_OFFSET(RangeSlot, references, 0xd);
ASSERT_OFFSET(RangeSlot, key, 0x11);
ASSERT_SIZE(RangeSlot, 0x18);

struct PACKED RangeUses {
  uint32_t slots[18];  // DM x 6 + kick slot
  uint16_t in_use;
};
ASSERT_OFFSET(RangeUses, slots, 0x0);
ASSERT_OFFSET(RangeUses, in_use, 0x48);
ASSERT_SIZE(RangeUses, 0x4a);

inline constexpr unsigned kResources = 256;
inline constexpr unsigned kRangeSlots = 16;

}  // namespace grenn::abi
