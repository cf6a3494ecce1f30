// What the pipeline blocks' DMA programming shares: the groups of the blocks' enable words, and
// the small reckonings of the channels' formats, lengths and reads.
#pragma once

#include <cstdint>

#include "base/bits.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/engine/CISPLogicalDMA.h"
#include "irisk/engine/CISPLogicalDMAManagerWexa.h"
#include "irisk/flow/CVideoFlowWexa.h"
#include "vrm/buffers/CBuffer.h"

namespace irisk::video_flow_dma {

enum eGroup : uint32_t {
  kGroupRscl = 1,
  kGroupStats = 2,
  kGroupBayer = 3,
  kGroupRsm = 4,
  kGroupNoise = 5,
  kGroupColour = 6,
  kGroupBes = 7,
  kGroupPyramid = 8,
  kGroupVision = 9,
  kGroupMultiScale = 10,
  kGroupHueMap = 11,
  kGroupFusion = 13,  // no word of its own: where a slot remembers what the block applied
};

inline bool ChromaFormat(uint32_t format) { return format >= 18 && format <= 21; }
inline bool Bit(uint32_t word, uint32_t bit) { return (word >> bit & 1) != 0; }

/// Whether the channel, in this format, moves half of the lines that its height register holds.
inline bool HalvesItsLines(uint32_t id, uint32_t format) {
  return CISPLogicalDMAWexa::CalculateLengthFromRegInfo(_eISPHWWexaDMAId{id}, 0, 2, 1, 0, format, 0,
                                                        0, 0, 0) == 1;
}

/// The bytes that a channel moves for `lines` lines of a plane: stride x lines, half that for the
/// 4:2:0 chroma channels. 0 without the plane.
inline uint64_t DmaPlaneBytes(uint32_t id, const vrm::CBuffer* buffer, uint32_t plane,
                              uint32_t lines, uint32_t format) {
  if (buffer == nullptr || plane >= buffer->PlaneCount()) {
    return 0;
  }
  return CISPLogicalDMAWexa::CalculateLengthFromRegInfo(_eISPHWWexaDMAId{id}, 0, lines,
                                                        static_cast<int>(buffer->Stride(plane)), 0,
                                                        format, 0, 0, 0, 0);
}

/// The channel that reads a memory input for a data source: the first of the source's own pair
/// (sources 5 to 9), else the read channel of the block that the source starts.
inline uint32_t InputDmaOf(uint32_t source) {
  switch (source) {
    case 6:
      return 25;
    case 7:
      return 27;
    case 8:
      return 29;
    case 9:
      return 31;
    case 24:
      return 86;
    case 28:
      return 133;
    default:
      return 23;
  }
}

/// A linear read of an algorithm-data table at `offset` of its buffer. A channel of lines reads
/// `size` bytes laid line after line, `stride` bytes a line (one line when the stride is 0): its
/// width counts the pixels of a line in `format`, its height the lines. A channel of the 28-byte
/// kind has no lines and reads `length` bytes. A table that lies past its buffer, or whose lines
/// the channel's 14-bit width and height cannot count, is not read: the channel is switched off.
/// A DMA that could not be made (null) is skipped: its run is dropped.
inline void LinearRead(CISPLogicalDMAWexa* dma, const sFlowBaseAlgBuffer& table, uint32_t format,
                       uint32_t pack) {
  constexpr uint32_t kMostPixels = 0x3FFF;  // the width and height fields are 14 bits
  if (dma == nullptr) {
    return;
  }
  const uint64_t room = table.buffer != nullptr ? table.buffer->Size() : 0;
  const uint32_t line = table.stride != 0 ? table.stride : table.size;
  const uint32_t bits = DMAPixelCountGet(static_cast<eDMAPixelFormat>(format));
  const uint64_t width = bits != 0 ? uint64_t{line} * 8 / bits : line;
  const uint64_t height =
      table.stride != 0 ? base::DivideRoundingUp(uint64_t{table.size}, table.stride) : 1;
  const bool lines = dma->Kind() != CISPLogicalDMAWexa::kInput28;
  const uint64_t bytes = lines ? uint64_t{line} * height : table.length;
  if (table.buffer == nullptr || table.offset >= room || table.length > room - table.offset ||
      bytes > room - table.offset || (lines && (width > kMostPixels || height > kMostPixels))) {
    dma->SetEnable(false);
    return;
  }
  sCISPLogicalDMASettings& s = dma->Settings();
  s.pixelFormat = format;
  s.formatBit16 = pack;
  s.width = static_cast<uint16_t>(width);
  s.height = static_cast<uint16_t>(height);
  s.stride = table.stride;
  s.length = table.length;
  s.offset[0] = s.offset[1] = 0;
  s.address = base::ToAddress(table.buffer->Data<uint8_t>()) + table.offset;
  dma->SetEnable(true);
}

}  // namespace irisk::video_flow_dma
