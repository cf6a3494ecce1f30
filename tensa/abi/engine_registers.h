// The neural engine's register block, as the firmware programs it and the simulator models it:
// the task manager with its eight task queues, the event and debug FIFOs, the registers that keep
// the data-stream id, the blocks that a power cycle loses, and the positions in the register image
// that the task descriptors write. "Ours" marks what this project chose where the hardware's own
// layout is not known.
#pragma once

#include <cstdint>

#include "base/bits.h"
#include "base/registers.h"

namespace tensa::engine {

/// The engine's register space, as the register image of a task descriptor holds it.
inline constexpr uint32_t kImageWords = 0xC0000;
inline constexpr uint64_t kImageBytes = uint64_t{kImageWords} * 4;  // 3 MiB

inline constexpr uint32_t kQueues = 8;
inline constexpr uint32_t kSlots = 2;
/// Network ids run from 1 to 255; the execution loop hands out 1 to 63.
inline constexpr uint32_t kMaxNetId = 255;

// The task manager.
inline constexpr base::Register32 kEnqueueAddress{0x1D000};  // low 32 bits of the TD list
inline constexpr base::Register32 kEnqueueSize{0x1D004};
inline constexpr base::Field kEnqueueCount{.shift = 0, .width = 16};
inline constexpr base::Field kEnqueueFirstWordsLess1{.shift = 16, .width = 8};
inline constexpr base::Register32 kEnqueueCommit{0x1D008};  // writing it commits the enqueue
inline constexpr base::Field kCommitPriority{.shift = 0, .width = 6};
inline constexpr base::Field kCommitQueue{.shift = 8, .width = 3};
inline constexpr base::Register32 kTmControl{0x1D00C};
inline constexpr base::Field kQueuesEnabled{.shift = 13, .width = 1};
inline constexpr base::Register32 kEventFifoCount{0x1D014};
inline constexpr base::Field kEventCount{.shift = 0, .width = 7};
inline constexpr uint32_t kEventFifoDepth = 64;
inline constexpr base::Register32 kEventFifo{0x1D018};  // a read takes one event word
inline constexpr base::Register32 kDebugFifoCount{0x1D024};
inline constexpr base::Field kDebugCount{.shift = 0, .width = 12};
inline constexpr uint32_t kDebugFifoDepth = 4095;
// One debug event is a read of each, in this order.
inline constexpr base::Register32 kDebugFifoWord{0x1D028};
inline constexpr base::Register32 kDebugFifoTimeLow{0x1D02C};
inline constexpr base::Register32 kDebugFifoTimeHigh{0x1D030};
inline constexpr base::Register32 kLastCommitted{0x1D03C};
inline constexpr base::Field kLastCommittedNetId{.shift = 16, .width = 8};
inline constexpr base::Field kLastCommittedTaskId{.shift = 0, .width = 16};
inline constexpr base::Register32 kDsidControl{0x1D050};
inline constexpr base::Field kDsidControlField{.shift = 10, .width = 8};
inline constexpr base::Register32 kTmStatus{0x1D054};
inline constexpr base::Field kTmIdle{.shift = 0, .width = 1};
inline constexpr base::Register32 kTmSetupA{0x1D064};  // Reset writes kTmSetupAValue
inline constexpr uint32_t kTmSetupAValue = 0x4000000;
inline constexpr base::Register32 kInterruptStatus{0x1D068};
inline constexpr uint32_t kEventsAcknowledged = base::Bit(1);
inline constexpr uint32_t kDebugEventsAcknowledged = base::Bit(2);
inline constexpr base::Register32 kTmSetupB{0x1D06C};  // Reset writes kTmSetupBValue
inline constexpr uint32_t kTmSetupBValue = 6;
inline constexpr base::Register32 kAbort{0x1D0F0};
inline constexpr base::Field kAbortQueue{.shift = 0, .width = 3};
inline constexpr base::Field kAbortRunning{.shift = 4, .width = 1};  // write 1 to start

// Each task queue, kQueueStride apart from kQueueBase.
inline constexpr uint64_t kQueueBase = 0x1E000;
inline constexpr uint64_t kQueueStride = 0xC0;
inline constexpr base::Register32 kQueueArm{0x00};  // written 1 before each enqueue
inline constexpr base::Register32 kQueuePending{0x0C};
inline constexpr base::Field kPendingLists{.shift = 0, .width = 16};
inline constexpr base::Register32 kQueuePriority{0x10};
inline constexpr base::Field kPriority{.shift = 0, .width = 6};

/// A queue's two slots: what the next enqueue through that slot brings.
struct SlotRegisters {
  base::Register32 bars;  // eight of them
  base::Register32 netId;
  /// Written for an enqueue through the other slot, and cleared otherwise.
  base::Register32 size;
  base::Register32 address;
};
inline constexpr SlotRegisters kSlotRegisters[kSlots] = {
    {{0x20}, {0x40}, {0x44}, {0x48}},
    {{0x4C}, {0x6C}, {0x70}, {0x74}},
};
inline constexpr base::Field kSlotValid{.shift = 0, .width = 1};
inline constexpr base::Field kSlotNetId{.shift = 8, .width = 8};
inline constexpr base::Field kSlotSizeWordsLess1{.shift = 24, .width = 8};
inline constexpr uint32_t kBars = 8;

constexpr base::RegisterBlock Queue(const base::RegisterBlock& engine, uint32_t queue) {
  return engine.SubBlock(kQueueBase + queue * kQueueStride);
}

/// Queue q's priority as the task manager driver sets it; a queue being flushed runs at 15.
inline constexpr uint32_t kQueuePriorities[kQueues] = {1, 2, 3, 4, 5, 6, 30, 31};
inline constexpr uint32_t kFlushPriority = 15;

// The data-stream id lives in the low byte of each of these, and in kDsidControlField.
inline constexpr base::Register32 kDsidA{0xD008};
inline constexpr base::Register32 kDsidB{0x11008};
inline constexpr base::Register32 kDsidGroupC{0x1400C};  // eight, 128 bytes apart
inline constexpr uint64_t kDsidGroupCStride = 128;
inline constexpr base::Register32 kDsidGroupD{0x19010};  // eight, 4 bytes apart
inline constexpr uint32_t kDsidGroupEntries = 8;
inline constexpr base::Field kDsidField{.shift = 0, .width = 8};

// What the power service saves before the engine's domains go off, and restores after: a control
// word, then its data words.
inline constexpr base::Register32 kSavedBlock0Control{0x5054};
inline constexpr uint32_t kSavedBlock0Words = 4;
inline constexpr base::Register32 kSavedBlockControl{0x9050};  // blocks 1 to 8, 0x300 apart
inline constexpr uint64_t kSavedBlockStride = 0x300;
inline constexpr uint32_t kSavedBlocks = 8;
inline constexpr uint32_t kSavedBlockWords = 10;
inline constexpr uint32_t kSavedBlockRestore = 5;  // the control word once the data is back

// The register image that task descriptors write. Ours, except the kernel configuration: each is
// one of the blocks that a generated descriptor carries.
namespace image {

/// The common block: 11 words.
inline constexpr base::Register32 kCommonConfig{0x0000};
inline constexpr base::Field kActiveEngines{.shift = 19, .width = 2};  // log2 of the core count

/// The operation: 9 words. The engine computes, byte by byte along the destination,
///   destination[i] = source[i] * scale + bias + kernel[i mod kernel length]
/// in 8-bit arithmetic, with the kernel term only when kernel channel 0 is enabled. A task whose
/// operation is kOperationNone moves no data.
inline constexpr base::Register32 kOperation{0x4800};
inline constexpr uint32_t kOperationNone = 0;
inline constexpr uint32_t kOperationScaleAdd = 1;
inline constexpr base::Register32 kOperationScale{0x4804};
inline constexpr base::Register32 kOperationBias{0x4808};

/// The kernel configuration: 5 words.
inline constexpr base::Register32 kKernelConfig{0x8800};
inline constexpr base::Field kKeepKernel{.shift = 12, .width = 1};
inline constexpr base::Field kUsePreviousKernel{.shift = 14, .width = 1};

/// Where a DMA's words lie: a configuration word whose bit 0 enables it, an address and a length
/// in bytes. The address is relative to a base-address register when the descriptor's select
/// nibble for it says so.
struct Dma {
  base::Register32 config;
  base::Register32 address;
  base::Register32 length;
};
inline constexpr base::Field kDmaEnable{.shift = 0, .width = 1};

inline constexpr Dma kTileSource{{0xC800}, {0xC804}, {0xC808}};          // 9 words
inline constexpr Dma kTileDestination{{0x10800}, {0x10804}, {0x10808}};  // 5 words
/// The kernel DMA's eight source channels: 3 words each, 0x80 apart.
inline constexpr uint32_t kKernelChannels = 8;
constexpr Dma KernelSource(uint32_t channel) {
  const uint64_t base = 0x18800 + 0x80 * channel;
  return {{base}, {base + 4}, {base + 8}};
}

}  // namespace image

}  // namespace tensa::engine
