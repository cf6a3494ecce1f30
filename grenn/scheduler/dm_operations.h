// What each data master does with a command: `submit` hands it to the DM's host-visible kick
// structures and counts it in flight, `select` says whether a queued command may be dispatched
// now, `complete` retires finished commands into their channel's completion notices. A table of
// three rows by three DMs, registered at power-up. Called in the queue passes.
#pragma once

#include <cstdint>

#include "grenn/abi/commands.h"

namespace grenn {

/// What a completion pass gathers for its channel's batch.
struct CompletionTotals {
  uint32_t cost;
  uint32_t commands;
  uint32_t started;
  uint32_t last_key;
  uint32_t last_index;
  uint32_t partial_renders;  // DM 1
  abi::ParameterBuffer* buffer;
};

enum SelectResult : uint32_t { kSelectNew = 1, kSelectResume = 2, kSelectNotReady = 3 };
enum CompleteOp : uint32_t { kCompleteCommand = 0, kCompleteBatch = 1, kCompletePass = 2 };

using SubmitOp = uint32_t (*)(abi::Channel&, uint8_t* command, uint64_t pre_action,
                              abi::QueueEntry&);
using SelectOp = uint32_t (*)(abi::Channel&, abi::QueueEntry&);
using CompleteFn = uint32_t (*)(CompletionTotals&, abi::Channel*, uint8_t* command, uint32_t op,
                                abi::QueueEntry*);

/// Fills the table when the configuration block asks for it, clearing the scheduler's tables.
void ColthUnitOpsRegister();

uint32_t colth_dm_submit(unsigned dm, abi::Channel&, uint8_t* command, uint64_t pre_action,
                         abi::QueueEntry&);
uint32_t colth_dm_select(unsigned dm, abi::Channel&, abi::QueueEntry&);
uint32_t colth_dm_complete(unsigned dm, CompletionTotals&, abi::Channel*, uint8_t* command,
                           uint32_t op, abi::QueueEntry*);

/// Whether a hold or a quiesce keeps new work back, after trying to release the holds.
bool colth_work_held();

}  // namespace grenn
