// The control-stream interpreter: the SKU commands of a queue entry run on its kick slot until one
// of them yields. It runs inside the dispatcher on grenn_interrupt, with the GPU register lock
// held, and is never re-entered.
#pragma once

#include <cstdint>
#include <cstring>

#include "grenn/abi/commands.h"
#include "grenn/scheduler/scheduler.h"

namespace grenn {

/// What the interpreter keeps between commands. The registers and the condition belong to no
/// stream: another stream may change them between two pieces of one.
struct SkuState {
  uint64_t r[2];
  uint32_t condition;
  uint32_t pass;  // 0, 1, 2: DM 1, DM 0, DM 2
  abi::QueueEntry* entry;
  uint32_t stamp_only_pending;
};
extern SkuState grenn_sku;

enum class SkuOutcome : uint32_t {
  kYielded,    // the slot waits for an event
  kRetired,    // the slot is free again
  kRestarted,  // the entry's stream went back to its start
};

struct SkuResult {
  SkuOutcome outcome;
  bool leave_pass;  // the retire asked the dispatcher to move on to the next DM
};

/// Runs the slot's entry from its stream position; stores the new position in the entry.
SkuResult colth_sku_run(DmPass& pass, unsigned slot);

/// What a command handler sees: where it runs and its record in the stream.
struct SkuCommand {
  DmPass& pass;
  unsigned slot;
  abi::QueueEntry& entry;
  const uint8_t* record;
  uint32_t word;

  template <typename Word>
  Word At(uint32_t offset) const {
    Word value;
    memcpy(&value, record + offset, sizeof value);
    return value;
  }
  template <typename Record>
  Record Operands() const {
    Record value;
    memcpy(&value, record, sizeof value);
    return value;
  }
  unsigned dm() const { return pass.dm; }
};

/// What a command asks of the loop after it ran.
enum class SkuFlow : uint32_t {
  kNext,       // advance by the record's size
  kBranch,     // move by a signed offset
  kYield,      // stay on this command and yield
  kRetired,    // the slot was retired; advance and yield
  kRestarted,  // the slot was retired into a restart
  kAbandoned,  // the slot was handed back to its channel
};

struct SkuStep {
  SkuFlow flow;
  int64_t advance;
};

inline SkuStep Next(int64_t bytes) { return {SkuFlow::kNext, bytes}; }

// The kick and finish commands.
SkuStep ColthSKUCommandTypeKickVertex(const SkuCommand&);
SkuStep ColthSKUCommandTypeFinishVertex(const SkuCommand&);
SkuStep ColthSKUCommandTypeKickPixel(const SkuCommand&);
SkuStep ColthSKUCommandTypeFinishPixel(const SkuCommand&);
SkuStep ColthSKUCommandTypeKickPixelDirect(const SkuCommand&);
SkuStep ColthSKUCommandTypeFinishPixelDirect(const SkuCommand&);
SkuStep ColthSKUCommandTypeKickCompute(const SkuCommand&);
SkuStep ColthSKUCommandTypeFinishCompute(const SkuCommand&);

}  // namespace grenn
