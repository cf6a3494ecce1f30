// The DMA channels of one run of the pipe, as far as both codecs use them alike. Every address is
// checked before a channel gets it. A run that continues a frame continues its buffers too.
#pragma once

#include "vexo/pipe/CFrameProgram.h"

namespace vexo {

/// How a codec lays its buffers out. A block is a macroblock or a coding tree unit.
struct sPipeLayout {
  uint32_t lumaDepth;
  uint32_t alignment;  // of plain reconstruction, neighbour, entropy and per-block buffers
  uint32_t blocks;
  uint32_t blocksDone;  // by the earlier runs of the frame

  uint32_t plainLumaStride;
  uint32_t chromaColumns;   // macroblocks
  uint32_t mbRowsLeftOver;  // of a whole number of 64-line tile rows

  uint32_t neighbourInfoPitch;
  uint32_t neighbourPixelsPitch;
  bool neighboursWrap;

  uint32_t colocatedBytes;
  uint32_t coloDataContextOffset;

  uint32_t overrideBytes;  // for each block, as are the next two
  uint32_t hintBytes;
  uint32_t statsBytes;
  uint32_t firmwareDataRounding;
};

class CPipeDma : public CFrameProgram {
 public:
  /// The internal windows that do not depend on the codec or the frame.
  void SharedWindows() const;
  void NeighbourRows() const;

  void PrintListSizes(int32_t lastL0, int32_t lastL1) const;

  /// Idles the result channels; each reference then starts its own.
  void IdleResults() const;
  /// Tells the pipe how far a separate LRME has filled each result buffer.
  void ResultCounters() const;

 protected:
  /// A `reduced` program keeps the control words and windows of the frame before.
  CPipeDma(const sProgramInputs& inputs, const sPipeLayout& layout, bool reduced)
      : CFrameProgram(inputs), layout_(layout), reduced_(reduced) {}

  void Control(base::Register32 reg, uint32_t value) const {
    if (!reduced_) {
      encoder.Write(reg, value);
    }
  }
  void Buffer(const reg::dma::BufferChannel& channel, uint32_t address, uint32_t size) const {
    encoder.Write(channel.address, address);
    encoder.Write(channel.size, size);
  }
  bool HasChroma() const { return EncCommParams.chroma_format != kChroma400; }
  bool IsDeep() const { return layout_.lumaDepth > 8; }
  uint32_t Context() const { return EncCommParams.pipe_context_id; }

  /// Both planes, without what is particular to a compressed source.
  void SourcePlanes() const;

  uint32_t ChromaStride() const;
  uint32_t LumaReferenceControl(uint32_t slot) const;
  void CompressedReference(const sSlotReference& reference, uint32_t compression) const;
  void ChromaReference(const sSlotReference& reference) const;
  void ChromaReferenceWindows(uint32_t slots) const;
  void ResultReadWindows() const;

  void PrintReconstruction() const;
  void ReconLuma() const;
  void ReconLumaWindows() const;
  uint32_t ReconAlignment() const;

  /// Where this run starts to read the first list-1 picture's vectors.
  uint32_t ColocatedInput(uint32_t offset) const;
  void ColocatedOutput() const;
  void Neighbours(uint32_t control) const;

  // These two return false, having done nothing, when the frame has no such buffer.
  bool FirmwareData() const;
  bool BlockStats() const;
  void IdleChannel(const reg::dma::BufferChannel& channel, uint32_t control) const;
  void IdleFirmwareData() const;

  void EntropyBuffer(const reg::dma::BufferChannel& channel, uint32_t index) const;

  const sPipeLayout layout_;
  const bool reduced_;

 private:
  uint32_t CompressedLumaStride() const;
  uint32_t CompressedLumaBytes() const;
  void CompressedReconLuma() const;
};

}  // namespace vexo
