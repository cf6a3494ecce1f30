// The unit status blocks, one per data master: the kick slots' states that the firmware keeps for
// the host, and the host's hold words, which are also the progress records of the watchdog.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace grenn::abi {

/// One per queue class. The state is 0 normal, 1 no progress seen, 2 stalled; the host sets it
/// to hold a DM's submissions.
struct PACKED HoldRecord {
  uint32_t state;
  uint32_t ticks;  // also the busy word, cleared when the DM goes idle
  uint32_t cleared;
  uint64_t time;  // host time of the last check or progress
  uint8_t reserved0[4];
};
ASSERT_OFFSET(HoldRecord, state, 0x0);
ASSERT_OFFSET(HoldRecord, ticks, 0x4);
ASSERT_OFFSET(HoldRecord, cleared, 0x8);
ASSERT_OFFSET(HoldRecord, time, 0xc);
ASSERT_SIZE(HoldRecord, 0x18);

struct PACKED VertexSlot {
  uint32_t stop_value;
  uint32_t run_state;  // 1 running
  uint32_t ta_substate;
  uint64_t owner;
  uint32_t generation;
};
ASSERT_OFFSET(VertexSlot, stop_value, 0x0);
ASSERT_OFFSET(VertexSlot, run_state, 0x4);
ASSERT_OFFSET(VertexSlot, ta_substate, 0x8);
ASSERT_OFFSET(VertexSlot, owner, 0xc);
ASSERT_OFFSET(VertexSlot, generation, 0x14);
ASSERT_SIZE(VertexSlot, 0x18);

struct PACKED VertexStatus {
  uint8_t reserved0[4];
  VertexSlot slots[2];
  uint8_t reserved1[48];
  uint32_t pb_reply;  // by class, one class
  uint8_t reserved2[4];
  HoldRecord hold;
  uint8_t reserved3[24];
};
ASSERT_OFFSET(VertexStatus, slots, 0x4);
ASSERT_OFFSET(VertexStatus, pb_reply, 0x64);
ASSERT_OFFSET(VertexStatus, hold, 0x6c);
ASSERT_SIZE(VertexStatus, 0x9c);

struct PACKED PixelSlot {
  uint32_t stop_value;
  uint32_t store_pending;  // the finish waits for the store handshake
  uint8_t reserved0[8];
  uint32_t stop_pending;  // also whether the kick was turned into a store
  uint8_t reserved1[4];
  uint32_t state;  // 1-3 running, 3 not stoppable
  uint64_t owner;
  uint8_t reserved2[4];
};
ASSERT_OFFSET(PixelSlot, stop_value, 0x0);
ASSERT_OFFSET(PixelSlot, store_pending, 0x4);
ASSERT_OFFSET(PixelSlot, stop_pending, 0x10);
ASSERT_OFFSET(PixelSlot, state, 0x18);
ASSERT_OFFSET(PixelSlot, owner, 0x1c);
ASSERT_SIZE(PixelSlot, 0x28);

struct PACKED PixelStatus {
  uint8_t reserved0[4];
  uint32_t stores;  // kicks turned into stores
  PixelSlot slots[3];
  uint8_t reserved1[120];
  uint32_t finished_stages[2];  // by class, 24 bytes apart: see class_counts
  uint8_t reserved2[40];
  uint32_t partial_slots;  // a bit per slot that took a partial kick
  HoldRecord holds[2];
  uint8_t reserved3[48];
};
ASSERT_OFFSET(PixelStatus, stores, 0x4);
ASSERT_OFFSET(PixelStatus, slots, 0x8);
ASSERT_OFFSET(PixelStatus, finished_stages, 0xf8);
ASSERT_OFFSET(PixelStatus, partial_slots, 0x128);
ASSERT_OFFSET(PixelStatus, holds, 0x12c);
ASSERT_SIZE(PixelStatus, 0x18c);

struct PACKED ComputeSlot {
  uint32_t stop_value;
  uint32_t watchdog;
  uint32_t stop_requested;
  uint32_t run_state;  // 1 running
  uint64_t owner;
  uint32_t stop_wait;
  uint8_t reserved0[4];
};
ASSERT_OFFSET(ComputeSlot, stop_value, 0x0);
ASSERT_OFFSET(ComputeSlot, watchdog, 0x4);
ASSERT_OFFSET(ComputeSlot, stop_requested, 0x8);
ASSERT_OFFSET(ComputeSlot, run_state, 0xc);
ASSERT_OFFSET(ComputeSlot, owner, 0x10);
ASSERT_OFFSET(ComputeSlot, stop_wait, 0x18);
ASSERT_SIZE(ComputeSlot, 0x20);

struct PACKED ComputeStatus {
  ComputeSlot slots[3];
  uint8_t reserved0[104];
  HoldRecord holds[3];
  uint8_t reserved1[72];
};
ASSERT_OFFSET(ComputeStatus, slots, 0x0);
ASSERT_OFFSET(ComputeStatus, holds, 0xc8);
ASSERT_SIZE(ComputeStatus, 0x158);

/// TA sub-states of a vertex slot.
enum TaSubstate : uint32_t {
  kTaIdle = 0,
  kTaStage1Done = 1,
  kTaStage2Done = 2,
  kTaWaitingToFinish = 4,
  kTaHostIdle = 5,
};

}  // namespace grenn::abi
