// The tables through which the host describes the hardware, and the endpoint numbers that follow.
#pragma once

#include <array>
#include <cstdint>

#include "base/layout.h"

namespace dravo {

/// Registers, by their physical address.
struct Window {
  uint64_t address;
  uint64_t size;
};

/// A window with no address or no size is left alone.
struct DeviceMap {
  Window power_manager;
  Window shim_block_4;
  Window shim_block_3;
  Window control_block;
};
ASSERT_SIZE(DeviceMap, 64);

/// Blocks from this one on are external: they are brought up only when a stream needs them.
inline constexpr uint32_t kFirstExternalBlock = 3;
inline constexpr uint32_t kBlockCount = 5;

struct ShimBlockEntry {
  Window registers;  // without an address, left alone
  uint32_t unavailable_interrupt;
  uint32_t timeout_interrupt;
  uint32_t service_interrupt;
  uint32_t fifo_memory_bytes;  // for each direction
};
ASSERT_OFFSET(ShimBlockEntry, unavailable_interrupt, 16);
ASSERT_SIZE(ShimBlockEntry, 32);

using ShimBlockTable = std::array<ShimBlockEntry, kBlockCount>;
ASSERT_SIZE(ShimBlockTable, 160);

struct DeviceTypeEntry {
  uint32_t count;       // of channels
  uint32_t first_slot;  // within the type's block
};

inline constexpr uint32_t kDeviceTypeCount = 8;
using DeviceTypeTable = std::array<DeviceTypeEntry, kDeviceTypeCount>;
ASSERT_SIZE(DeviceTypeTable, 64);

/// Sets the bits of `mask` in a register to those of `value`.
struct Tunable {
  uint32_t offset;
  uint32_t access_bytes;  // 4 or 8; 0 skips the entry
  uint64_t mask;
  uint64_t value;
};
ASSERT_SIZE(Tunable, 24);

/// What a type of peripheral is. A channel's TX endpoint has an even number, and its RX endpoint
/// the next.
struct DeviceType {
  /// The numbers from `first` up to, but without, `end`.
  struct Numbers {
    uint32_t first = 0;
    uint32_t end = 0;
  };

  uint32_t block;
  bool transmits;
  bool receives;
  Numbers numbers;
  Numbers more_numbers = {};

  /// The channel's even number, or 0 if the type has too few for it.
  constexpr uint32_t TxEndpoint(uint32_t channel) const {
    for (const Numbers& run : {numbers, more_numbers}) {
      const uint32_t channels = (run.end - run.first) / 2;
      if (channel < channels) {
        return run.first + 2 * channel;
      }
      channel -= channels;
    }
    return 0;
  }
};

enum DeviceTypeIndex : uint32_t { kSpi, kUart, kMca, kDpa, kPdm, kVomb, kVombAuxiliary, kLumoPdm };

inline constexpr DeviceType kDeviceTypes[kDeviceTypeCount] = {
    {0, true, true, {20, 40}},              // SPI
    {1, true, true, {60, 90}},              // UART
    {2, true, true, {40, 60}, {120, 140}},  // MCA, the audio serial ports
    {2, true, false, {100, 120}},           // DPA
    {2, false, true, {90, 100}},            // PDM microphones
    {4, true, true, {140, 180}},            // lumo's Vomb processor
    {4, true, true, {180, 210}},            // its auxiliary channels
    {3, false, true, {210, 220}},           // lumo's PDM microphones
};

}  // namespace dravo
