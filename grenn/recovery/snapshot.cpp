// The status snapshot that a resuming quiesce leaves the host in the configuration block: the
// queue entries that wait on a barrier, the commands running on each DM's slots with the faulting
// one marked, and a summary of the fault. Runs on grenn_recovery with the other threads parked.
#include "grenn/recovery/snapshot.h"

#include <cstddef>
#include <cstring>

#include "grenn/core/state.h"
#include "grenn/gpu/init_sequence.h"
#include "grenn/hardware/gpu_registers.h"
#include "grenn/scheduler/scheduler.h"

namespace grenn {
namespace {

constexpr size_t kCompletionOfKind[4] = {
    offsetof(abi::VertexCommand, completion), offsetof(abi::PixelCommand, completion),
    offsetof(abi::PixelDirectCommand, completion), offsetof(abi::ComputeCommand, completion)};
constexpr uint32_t kValid = 1;
constexpr uint32_t kFaulting = 1u << 1;
constexpr uint32_t kInFaultSpace = 1u << 2;
constexpr uint32_t kNone = 0xffffffff;

const abi::CommandCompletion* completion_of(const abi::QueueEntry& entry) {
  const uint32_t kind = command_kind(entry);
  if (kind >= std::size(kCompletionOfKind)) {
    return nullptr;
  }
  return reinterpret_cast<const abi::CommandCompletion*>(command_record(entry) +
                                                         kCompletionOfKind[kind]);
}

/// Appends entries of two words while there is room before the summary.
struct Entries {
  uint32_t* words;
  unsigned count;
  unsigned room;

  void Add(const abi::CommandCompletion& completion, uint32_t flags) {
    if (count + 2 > room) {
      return;
    }
    words[count++] = kValid | (completion.stamp_index & 0x7f) << 3 | flags;
    words[count++] = completion.stamp_value;
  }
};

void add_waiting(Entries& out) {
  for (unsigned number = 0; number < abi::kChannels; ++number) {
    const ChannelRecord& record = grenn_scheduler.channels[number];
    if (record.channel == nullptr || record.entries == nullptr) {
      continue;
    }
    for (unsigned i = record.issue; i != record.write; i = (i + 1) % abi::kQueueEntries) {
      if ((grenn_scheduler.dependencies[number][i] & 0x0f) == 0) {
        continue;
      }
      if (const abi::CommandCompletion* completion = completion_of(record.entries[i])) {
        out.Add(*completion, 0);
      }
    }
  }
}

/// The running commands of every DM; returns the faulting one's stamp index word.
uint32_t add_running(Entries& out, const abi::QuiesceBlock& q, bool page_fault) {
  const base::RegisterBlock gpu = grenn_gpu();
  uint32_t faulting = kNone;
  for (unsigned dm = 0; dm < 3; ++dm) {
    const DmPass& pass = grenn_scheduler.passes[kPassOfDm[dm]];
    const uint32_t select = gpu.Read(gpu::kSlotSelect[dm]);
    for (unsigned slot = 0; slot < gpu::kSlotsOfDm[dm]; ++slot) {
      const abi::QueueEntry* entry = pass.slots[slot];
      const abi::CommandCompletion* completion = entry != nullptr ? completion_of(*entry) : nullptr;
      if (completion == nullptr) {
        continue;
      }
      uint32_t flags = 0;
      if (q.slot_found != 0 && q.dm == dm && q.slot == slot) {
        flags |= kFaulting;
        faulting = completion->stamp_index;
      }
      if (page_fault) {
        gpu.Write(gpu::kSlotSelect[dm], slot);
        if (gpu.Read(gpu::kKickControl[dm], gpu::kKickSpace) == grenn_state.fault_space) {
          flags |= kInFaultSpace;
        }
      }
      out.Add(*completion, flags);
    }
    gpu.Write(gpu::kSlotSelect[dm], select);
  }
  return faulting;
}

}  // namespace

uint32_t grenn_status_snapshot(const abi::QuiesceBlock& q, bool page_fault) {
  abi::ConfigBlock& config = *grenn_state.host.config;
  memset(config.snapshot, 0, sizeof config.snapshot);
  constexpr size_t kEntriesBytes = abi::kSnapshotSummary - offsetof(abi::ConfigBlock, snapshot);
  Entries entries{reinterpret_cast<uint32_t*>(config.snapshot), 0, kEntriesBytes / 4};
  add_waiting(entries);
  const uint32_t faulting = add_running(entries, q, page_fault);
  // The scheduler keeps no mode, level or mode flags to report, so those words stay 0.
  const uint32_t summary[7] = {
      0, q.matches, 0, page_fault ? grenn_state.fault_space : 0, q.report_kind, 0, 0};
  memcpy(config.snapshot + kEntriesBytes, summary, sizeof summary);
  return faulting;
}

}  // namespace grenn
