#include "grenn/scheduler/queue_table.h"

#include <cstring>

#include "grenn/abi/rings.h"
#include "grenn/core/host_rings.h"
#include "grenn/core/state.h"
#include "grenn/scheduler/scheduler.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/cache.h"

namespace grenn {
namespace {

constexpr uint8_t kNone = 0xff;
constexpr uint8_t kClassWeights[kClasses] = {20, 15, 4, 1, 0};
constexpr uint64_t kAllOnes = ~uint64_t{0};

Scheduler& s() { return grenn_scheduler; }
abi::RuntimeBlock& runtime() { return *grenn_state.host.runtime; }

void update_single_process() {
  // At most one entry in use: the free mask has at most one clear bit.
  const uint64_t used = ~s().process_free;
  s().single_process = (used & (used - 1)) == 0 ? 1 : 0;
}

void clean(const abi::QueueStatus& block) { ULX_cache_clean(&block, sizeof block); }

/// A queue-table slot: the lowest free one, low half first. When none is free, the lowest that is
/// released, or slot 63, is evicted first.
uint8_t take_queue_slot() {
  if (s().queue_free.Empty()) {
    const ChannelSet released = s().queue_released & ~s().queue_free;
    const unsigned victim = released.Empty() ? 63 : released.First();
    grenn_trace(0x522, victim);
    if (s().queues[victim] != nullptr) {
      colth_queue_release(*s().queues[victim]);
    }
  }
  const unsigned slot = s().queue_free.First();
  if (slot >= kQueueSlots) {
    return kNone;
  }
  s().queue_free.Remove(slot);
  s().queue_released.Remove(slot);
  return static_cast<uint8_t>(slot);
}

/// Evicts queues until a process entry is free. When nothing more can be evicted (slot 63 is
/// already empty), it gives up, and the caller stops the firmware.
bool make_process_room() {
  while (s().process_free == 0) {
    const ChannelSet released = s().queue_released & ~s().queue_free;
    const unsigned victim = released.Empty() ? 63 : released.First();
    if (s().queues[victim] == nullptr) {
      return false;
    }
    grenn_trace(0x522, victim);
    colth_queue_release(*s().queues[victim]);
  }
  return true;
}

uint8_t take_process(uint32_t owner, abi::QueueStatus& block) {
  for (unsigned i = 0; i < kProcesses; ++i) {
    const Process& process = s().processes[i];
    if (process.in_use != 0 && process.owner == owner) {
      runtime().scheduler_changed = 1;
      return static_cast<uint8_t>(i);
    }
  }
  if (!make_process_room()) {
    return kNone;
  }
  const unsigned i = static_cast<unsigned>(__builtin_ctzll(s().process_free));
  s().process_free &= ~(uint64_t{1} << i);
  s().processes[i] = {.owner = owner, .weight = 0, .in_use = 1, .queues = 0};
  update_single_process();
  runtime().process_weight += 2;
  block.multiplier = 2;
  runtime().scheduler_changed = 1;
  return static_cast<uint8_t>(i);
}

void reset_block(abi::QueueStatus& block) {
  const uint8_t multiplier = block.multiplier;
  memset(&block, 0, sizeof block);
  block.process_index = kNone;
  block.queue_index = kNone;
  block.released = kNone;
  block.stale = 1;
  block.multiplier = multiplier;
  block.recompute = 0;
  clean(block);
}

}  // namespace

uint32_t colth_share(const abi::QueueStatus& block) {
  const uint32_t quantum = grenn_state.host.config->quantum;
  const uint32_t total = runtime().process_weight;
  const uint32_t weight =
      block.process_index < kProcesses ? s().processes[block.process_index].weight : 0;
  const uint32_t divisor = total * weight;
  if (divisor == 0) {
    return 0;
  }
  return ((quantum * 32000u / 64000u) * (uint32_t{block.class_weight} * block.multiplier) << 3) /
         divisor;
}

void colth_shares_recompute() {
  for (unsigned slot = 0; slot < kQueueSlots; ++slot) {
    abi::QueueStatus* block = s().queues[slot];
    if (s().queue_free.Has(slot) || block == nullptr) {
      continue;
    }
    block->share = colth_share(*block);
    block->stale = 0;
    clean(*block);
  }
}

void colth_queue_bind(abi::Channel& channel, unsigned number, unsigned dm) {
  auto& block = *reinterpret_cast<abi::QueueStatus*>(channel.status_block);
  const uint32_t priority = channel.priority & 3;
  const uint32_t klass = channel.channel_class < kClasses ? channel.channel_class : kClasses - 1;
  const unsigned word = priority_word(dm, channel);
  const uint64_t in_flight = runtime().per_priority[word];
  if (priority != 0 && (in_flight & ~channel.priority_bits) != 0) {
    uint64_t blocked[2] = {runtime().priority_blocked[0], runtime().priority_blocked[1]};
    blocked[number >> 6] |= uint64_t{1} << (number & 63);
    runtime().priority_blocked[0] = blocked[0];
    runtime().priority_blocked[1] = blocked[1];
  }
  block.priority = static_cast<uint8_t>(priority);
  block.class_weight = kClassWeights[klass];

  if (block.queue_index == kNone) {
    block.queue_index = take_queue_slot();
    if (block.queue_index != kNone) {
      s().queues[block.queue_index] = &block;
    }
  }
  // A process counts its queues, not their channels: the queue's second channel finds the index
  // already there, and the queue's one release frees the entry with its last queue.
  if (block.process_index == kNone) {
    block.process_index = take_process(channel.owner, block);
    if (block.process_index < kProcesses) {
      Process& process = s().processes[block.process_index];
      process.queues = static_cast<uint8_t>(process.queues + 1);
    }
    clean(block);
  }
  if (block.queue_index >= kQueueSlots || block.process_index >= kProcesses) {
    ULX_abort("Invalid Index in Scheduler State! (queue_table_index %d) (pid_table_index %d)",
              block.queue_index, block.process_index);
  }
  Process& process = s().processes[block.process_index];

  if (block.channels[0] == 0 && block.channels[1] == 0) {
    process.weight = static_cast<uint16_t>(process.weight + block.class_weight);
    block.share = colth_share(block);
    s().queue_released.Remove(block.queue_index);
  }
  if (block.recompute != 0) {
    colth_shares_recompute();
  }
  uint64_t channels[2] = {block.channels[0], block.channels[1]};
  channels[number >> 6] |= uint64_t{1} << (number & 63);
  block.channels[0] = channels[0];
  block.channels[1] = channels[1];
  clean(block);
  if (dm == 2) {
    const unsigned sub = channel.subqueue % 3;
    runtime().subqueue_masks[2 * sub + (number >> 6)] |= uint64_t{1} << (number & 63);
  }
  s().marks.priority[priority].Add(number);
  s().marks.klass[klass].Add(number);
  s().marks.dm[dm].Add(number);
}

void colth_queue_table_sweep() {
  const bool changed = runtime().scheduler_changed != 0;
  for (unsigned slot = 0; slot < kQueueSlots; ++slot) {
    abi::QueueStatus* block = s().queues[slot];
    if (s().queue_free.Has(slot) || block == nullptr) {
      continue;
    }
    block->usage = 0;
    if ((block->channels[0] | block->channels[1]) != 0) {
      if (changed) {
        block->share = colth_share(*block);
        block->stale = 0;
      }
    } else if (block->priority != 0) {
      // A queue that no channel has kicked for a while gives its slot up.
      if (block->activity != 0) {
        --block->activity;
      }
      if (block->activity == 0) {
        colth_queue_release(*block);
        continue;
      }
    }
    clean(*block);
  }
  runtime().scheduler_changed = 0;
  runtime().priority_blocked[0] = 0;
  runtime().priority_blocked[1] = 0;
}

void colth_queue_release(abi::QueueStatus& block) {
  grenn_trace(0x51d, block.queue_index);
  runtime().scheduler_changed = 1;
  if (block.queue_index < kQueueSlots) {
    s().queue_free.words[block.queue_index >> 6] |= uint64_t{1} << (block.queue_index & 63);
    s().queue_released.words[block.queue_index >> 6] |= uint64_t{1} << (block.queue_index & 63);
    s().queues[block.queue_index] = nullptr;
  }
  if (block.process_index < kProcesses) {
    Process& process = s().processes[block.process_index];
    process.queues = static_cast<uint8_t>(process.queues - 1);
    if (process.queues == 0) {
      s().process_free |= uint64_t{1} << block.process_index;
      process = {};
      runtime().process_weight -= block.multiplier;
      update_single_process();
    } else {
      // The process weight sums the class weights of the queues it has bound; without this a
      // queue that drains and binds again would add its weight once more each time.
      process.weight = static_cast<uint16_t>(
          process.weight > block.class_weight ? process.weight - block.class_weight : 0);
    }
  }
  reset_block(block);
}

void colth_scheduler_reset(uint32_t full) {
  abi::RuntimeBlock& area = runtime();
  if (area.initialised == abi::kSchedulerInitialised && full == 0) {
    if (area.hold_request != 0) {
      grenn_trace(0x407, area.hold_request);
      s().passes[kPassOfDm[2]].hold = 1;
    }
    return;
  }
  if (full != 0) {
    area.initialised = 0;
    for (abi::QueueStatus* block : s().queues) {
      if (block != nullptr) {
        reset_block(*block);
      }
    }
  }
  memset(s().queues, 0, sizeof s().queues);
  s().queue_free = {{kAllOnes, kAllOnes}};
  s().queue_released = {{kAllOnes, kAllOnes}};
  s().process_free = kAllOnes;
  memset(s().processes, 0, sizeof s().processes);
  update_single_process();
  area.process_weight = 0;
  memset(area.in_flight, 0, sizeof area.in_flight);
  memset(area.per_priority, 0, sizeof area.per_priority);
  memset(area.special_in_flight, 0, sizeof area.special_in_flight);
  area.subqueue_toggle = 0;
  memset(area.subqueue_masks, 0, sizeof area.subqueue_masks);
  area.scheduler_changed = 1;
  area.priority_blocked[0] = area.priority_blocked[1] = 0;
  area.initialised = abi::kSchedulerInitialised;
}

void colth_queue_release_message(const uint8_t* bytes) {
  abi::ControlQueue message;
  memcpy(&message, bytes, sizeof message);
  // An index beyond the tables is taken as none.
  const uint8_t process = message.process_index < kProcesses ? message.process_index : kNone;
  const uint8_t queue = message.queue_index < kQueueSlots ? message.queue_index : kNone;
  if (process != kNone && queue != kNone &&
      s().queues[queue] == reinterpret_cast<abi::QueueStatus*>(message.status_block)) {
    runtime().scheduler_changed = 1;
    s().queues[queue] = nullptr;
    s().queue_free.words[queue >> 6] |= uint64_t{1} << (queue & 63);
    Process& entry = s().processes[process];
    entry.queues = static_cast<uint8_t>(entry.queues - 1);
    if (entry.queues == 0) {
      entry = {};
      s().process_free |= uint64_t{1} << process;
      runtime().process_weight -= message.multiplier;
      update_single_process();
    }
  }
  ULX_dcache_clean_invalidate_whole();
}

void colth_queue_multiplier_message(const uint8_t* bytes) {
  abi::ControlQueue message;
  memcpy(&message, bytes, sizeof message);
  auto& block = *reinterpret_cast<abi::QueueStatus*>(message.status_block);
  const uint8_t process = message.process_index < kProcesses ? message.process_index : kNone;
  const uint8_t queue = message.queue_index < kQueueSlots ? message.queue_index : kNone;
  const uint32_t where = uint32_t{message.process_index} * 256 + message.queue_index;
  if (process != kNone && queue != kNone && s().processes[process].owner == message.owner &&
      s().queues[queue] == &block) {
    runtime().process_weight += uint32_t{message.multiplier} - block.multiplier;
    block.multiplier = message.multiplier;
    colth_shares_recompute();
    grenn_trace(1320, message.owner, message.multiplier, where, message.status_block);
  } else {
    block.multiplier = message.multiplier;
    block.recompute = 1;
    clean(block);
    grenn_trace(1321, message.owner, message.multiplier, where, message.status_block);
  }
}

}  // namespace grenn
