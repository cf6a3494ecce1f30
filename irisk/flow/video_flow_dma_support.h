// What the pipeline blocks' DMA programming shares: the groups of the blocks' enable words, and
// the small reckonings of the channels' formats, lengths and reads.
#pragma once

#include <cstdint>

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

/// A linear read of an algorithm-data table: `length` bytes at `offset` of the buffer. A DMA that
/// could not be made (null) is skipped: its run is dropped.
inline void LinearRead(CISPLogicalDMAWexa* dma, const sFlowBaseAlgBuffer& table, uint32_t format,
                       uint32_t pack) {
  if (dma == nullptr) {
    return;
  }
  if (table.buffer == nullptr || table.offset >= table.buffer->Size() ||
      table.length > table.buffer->Size() - table.offset) {
    dma->SetEnable(false);
    return;
  }
  sCISPLogicalDMASettings& s = dma->Settings();
  s.pixelFormat = format;
  s.formatBit16 = pack;
  s.width = static_cast<uint16_t>(table.size);
  s.height = 1;
  s.stride = table.stride;
  s.length = table.length;
  s.offset[0] = s.offset[1] = 0;
  s.address = base::ToAddress(table.buffer->Data<uint8_t>()) + table.offset;
  dma->SetEnable(true);
}

}  // namespace irisk::video_flow_dma
