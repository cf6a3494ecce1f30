// The scheduler's firmware state: the channel records, their marks, the dependency nodes, the
// queue and process tables and the dispatcher's pass records. The ring pass on grenn_background
// takes and reclaims entries; the dispatcher on grenn_interrupt issues and completes them. Marks
// that both change are taken under their lock, the cheap test repeated under it.
#pragma once

#include <atomic>
#include <cstdint>

#include "grenn/abi/commands.h"
#include "grenn/abi/runtime.h"
#include "grenn/hardware/gpu_registers.h"
#include "grenn/scheduler/channel_mask.h"
#include "ulmex/kernel/lock.h"

namespace grenn {

inline constexpr unsigned kPriorities = 4;
inline constexpr unsigned kClasses = 5;
inline constexpr unsigned kQueueSlots = 128;
inline constexpr unsigned kProcesses = 64;
inline constexpr unsigned kDependencyNodes = 6144;
inline constexpr unsigned kNodeGroups = kDependencyNodes / 6;

/// The firmware's record of one channel number.
struct ChannelRecord {
  uint32_t retire;         // next entry to complete in order
  uint32_t issue;          // next entry to hand to a kick slot
  uint8_t write;           // next entry to fill from the host ring
  uint8_t resolve;         // next entry to check for barriers and submit
  uint8_t drain;           // next completed entry to reclaim
  uint8_t priority_class;  // bits 0-3 priority, 4-7 class
  abi::QueueEntry* entries;
  abi::Channel* channel;  // null while unbound
  uint32_t dm;
  uint32_t last_command;
  uint32_t new_command;
  uint8_t marked;  // entries with bit 1 of their flags set
  uint8_t slots_in_use;
};

/// An early completion, held until its predecessor completes.
struct ReorderRecord {
  abi::QueueEntry* entry;
  uint32_t value;
  uint64_t address;  // where the early entry's own stamp goes
};

/// Entries given back by a stopped slot, offered before new ones.
struct HandBack {
  abi::QueueEntry* head;
  abi::QueueEntry* other;
  uint8_t flags;  // bit 0 head present, bit 1 other present
};

struct Process {
  uint32_t owner;
  uint16_t weight;
  uint8_t in_use;
  uint8_t queues;
};

/// One dispatcher pass: pass 0 serves DM 1, pass 1 DM 0, pass 2 DM 2.
struct DmPass {
  uint32_t hold;
  uint32_t blocked;
  uint32_t awaited[3];
  abi::QueueEntry* slots[3];
  uint64_t last_kick;
  uint32_t dm;
  uint32_t age[3];
  uint32_t sequence;
  uint32_t busy;
  uint32_t preferred;
  uint32_t enabled;
  uint32_t slot_flags;
  uint32_t group[3];
  uint32_t group_slots[3];
  uint64_t pending_stamp;
  uint32_t pending_value;
  uint32_t restart[3];
};

/// Sets of channels, by what is true of them.
struct ChannelMarks {
  SharedChannelSet to_resolve;
  SharedChannelSet ready;
  SharedChannelSet in_flight;
  SharedChannelSet completions;
  SharedChannelSet resumed;
  SharedChannelSet waiting;
  SharedChannelSet awaited;
  SharedChannelSet priority[kPriorities];
  SharedChannelSet klass[kClasses];
  SharedChannelSet dm[3];
};

struct Scheduler {
  ChannelRecord channels[abi::kChannels];
  uint8_t dependencies[abi::kChannels][abi::kQueueEntries];  // 0-3 links left, 4-7 barriers
  ReorderRecord reorder[abi::kChannels];
  // Further early completions of a channel: when an entry was stopped and goes back to its
  // channel, the later entries still on slots can all finish before it runs again.
  ReorderRecord reorder_later[abi::kChannels][gpu::kMaxSlots - 1];
  HandBack hand_back[abi::kChannels];
  ChannelMarks marks;
  uint32_t waiting_count;
  uint32_t awaited_count;
  uint32_t blocked_channels;
  uint32_t barrier_wait;   // a ring stopped at a barrier in this pass
  uint32_t barrier_stall;  // a polled barrier is not reached

  // The dependency nodes and their two-level occupancy map.
  uint32_t nodes[kDependencyNodes];
  uint32_t leaves[32];
  uint32_t parent;

  // The queue and process tables.
  abi::QueueStatus* queues[kQueueSlots];
  ChannelSet queue_free;
  ChannelSet queue_released;
  Process processes[kProcesses];
  uint64_t process_free;
  uint32_t single_process;

  DmPass passes[3];
  uint32_t hold;
  uint32_t retired;
  std::atomic<uint32_t> changes[3];

  ULX_lock intake_lock;
  ULX_lock ready_lock;
  ULX_lock dependency_lock;
  ULX_lock completion_lock;
};

extern Scheduler grenn_scheduler;

/// The pass that serves a DM, and the DM of a pass.
inline constexpr unsigned kPassOfDm[3] = {1, 0, 2};
inline constexpr unsigned kDmOfPass[3] = {1, 0, 2};

/// The index of an entry in its channel's array.
inline unsigned entry_index(const ChannelRecord& record, const abi::QueueEntry* entry) {
  return static_cast<unsigned>(entry - record.entries);
}
inline unsigned entry_channel(const abi::QueueEntry& entry) {
  return (entry.links >> abi::entry_links::kChannelShift) & 0x7f;
}
inline uint8_t* command_record(const abi::QueueEntry& entry) {
  return reinterpret_cast<uint8_t*>(entry.command & ~uint64_t{0x1f});
}
inline uint32_t command_kind(const abi::QueueEntry& entry) {
  return *reinterpret_cast<const uint32_t*>(command_record(entry));
}
inline bool stamp_only(const abi::QueueEntry& entry) {
  return command_kind(entry) == static_cast<uint32_t>(abi::Kind::kStampOnly);
}
/// The word of the runtime block's `per_priority` that counts the channel's work on `dm`.
inline unsigned priority_word(unsigned dm, const abi::Channel& channel) {
  return abi::kPriorityWordOfDm[dm] + (dm == 2 ? channel.subqueue % 3 : 0);
}
/// Wrap-safe: whether `a` comes after `b`.
inline bool after(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

/// Sets up the locks once at start-up.
void colth_scheduler_init();
/// Clears the channel records, their marks and the dependency nodes.
void colth_scheduler_tables_clear();
/// Whether work waits: a host ring has records, a channel is ready or has entries to resolve, in
/// flight or to reclaim. Takes the scheduler's locks; not with the GPU register lock held.
bool colth_work_pending();
/// Marks a channel ready to issue and asks grenn_interrupt for a scheduling pass.
void colth_channel_ready(unsigned channel);

}  // namespace grenn
