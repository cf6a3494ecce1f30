// The registers of a shim block. It has up to 32 slots, each with a FIFO for either direction.
#pragma once

#include <cstdint>

#include "base/registers.h"

namespace dravo {

enum class Direction : uint32_t {
  kRx = 0,  // device to memory
  kTx = 1,  // memory to device
};
inline constexpr Direction kDirections[] = {Direction::kRx, Direction::kTx};

namespace shim {

inline constexpr uint32_t kSlots = 32;
inline constexpr uint64_t kSlotStride = 0x4000;

constexpr uint64_t ChannelOffset(uint32_t slot, Direction direction) {
  return slot * kSlotStride + (direction == Direction::kTx ? 0x1000 : 0x1800);
}

/// An access of any width in its first 16 bytes pushes or pops that many bytes.
constexpr uint64_t DataOffset(uint32_t slot, Direction direction) {
  return slot * kSlotStride + (direction == Direction::kTx ? 0x2000 : 0x3000);
}
inline constexpr uint64_t kDataWindowSize = 16;

// From ChannelOffset.
inline constexpr base::Register32 kControl0{0x00};
inline constexpr base::Register32 kControl1{0x04};
inline constexpr base::Register32 kPlacement{0x08};
inline constexpr base::Field kFifoOffsetWords{.shift = 0, .width = 16};
inline constexpr base::Field kFifoSizeWords{.shift = 16, .width = 16};
inline constexpr uint32_t kFifoWordBytes = 4;
inline constexpr base::Register32 kTrigger{0x0C};  // service is due from this level up
inline constexpr base::Register32 kEnable{0x10};   // clearing it empties the FIFO
inline constexpr base::Register32 kInterruptEnable{0x14};
inline constexpr base::Register32 kLevel{0x1C};
inline constexpr base::Field kLevelBytes{.shift = 0, .width = 15};  // TX: room; RX: bytes held

/// Two registers with a bit for each slot: one for TX, and after it one for RX.
struct RegisterPair {
  uint64_t offset;

  constexpr base::Register32 operator[](Direction direction) const {
    return base::Register32{offset}[direction == Direction::kTx ? 0 : 1];
  }
};

/// A block has two groups of interrupt registers. The internal blocks reach this processor through
/// the first, and the external ones through the second.
inline constexpr uint64_t kInternalGroup = 0xFD100;
inline constexpr uint64_t kExternalGroup = 0xFD200;

// From the group.
inline constexpr RegisterPair kServiceSetup{0x00};  // all ones from start-up on
inline constexpr RegisterPair kMask{0x08};
inline constexpr RegisterPair kUnmask{0x10};
inline constexpr RegisterPair kServiceStatus{0x18};
inline constexpr RegisterPair kUnavailableMask{0x40};
inline constexpr RegisterPair kUnavailableStatus{0x58};
inline constexpr RegisterPair kTimeoutSetup{0x80};  // likewise
inline constexpr RegisterPair kTimeoutStatus{0x98};

// From the block.
inline constexpr RegisterPair kUnavailableRaw{0xFD008};
inline constexpr base::Register32 kAxiErrorStatus{0xFC004};
inline constexpr base::Register32 kAxiWriteAddress{0xFC008};
inline constexpr base::Register32 kAxiWriteId{0xFC00C};
inline constexpr base::Register32 kAxiReadAddress{0xFC010};
inline constexpr base::Register32 kAxiReadId{0xFC014};

}  // namespace shim
}  // namespace dravo
