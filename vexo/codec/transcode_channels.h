// What both codecs' transcode starts do to the DMA channels around their engines.
#pragma once

#include <cstdint>

#include "vexo/registers/dma.h"
#include "vexo/utils/hardware.h"

namespace vexo::transcode_channels {

inline constexpr uint32_t kArmed = reg::dma::kRunning;
/// Of a channel's position and per-context counters, the bits that a new run keeps.
inline constexpr uint32_t kKeptPositionBits = 0x3F;

/// A channel's shares of the encoder's internal buffers.
struct sChannelWindows {
  uint64_t channel;
  uint32_t first;
  uint32_t second;
};

inline void WriteWindows(const sChannelWindows& windows) {
  const reg::dma::BufferChannel channel{windows.channel};
  Encoder().Write(channel.firstWindow, windows.first);
  Encoder().Write(channel.secondWindow, windows.second);
}

/// A linear buffer of `bytes` at `address`.
inline void ArmBuffer(uint64_t at, uint32_t address, uint32_t bytes) {
  const reg::dma::BufferChannel channel{at};
  Encoder().Write(channel.address, address);
  Encoder().Write(channel.size, bytes);
  Encoder().Write(channel.control, kArmed);
}

/// The neighbour data of the row above: `bytes` of it at `address`. A continued run starts its
/// position at `continuedPosition`.
inline void ArmNeighbourChannel(uint64_t at, uint32_t address, uint32_t bytes, bool continued,
                                uint32_t continuedPosition) {
  const base::RegisterBlock encoder = Encoder();
  const reg::dma::BufferChannel channel{at};
  encoder.Write(channel.address, address);
  encoder.Write(channel.size, bytes);
  encoder.Write(channel.limit, 0);
  encoder.Write(channel.control, kArmed);
  const uint32_t kept = encoder.Read(channel.position) & kKeptPositionBits;
  encoder.Write(channel.position, continued ? kept | continuedPosition : kept);
}

/// Leaves the count of `context` in a channel's counter with only its kept bits.
inline void TrimConsumed(uint64_t at, uint32_t context) {
  const reg::dma::BufferChannel channel{at};
  Encoder().Write(channel.consumed[context],
                  Encoder().Read(channel.consumed[context]) & kKeptPositionBits);
}

}  // namespace vexo::transcode_channels
