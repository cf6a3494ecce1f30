// The DMA channels of one HEVC run of the pipe. It has four reference slots with two low-resolution
// result buffers each. Unless the LRME is a stage of its own, its channels are programmed too.
#pragma once

#include "vexo/abi/hevc_headers.h"
#include "vexo/pipe/CPipeDma.h"

namespace vexo {

class CHevcPipeDma : public CPipeDma {
 public:
  static constexpr uint32_t kResultsPerSlot = kLowResResultBuffers / reg::kReferenceSlots;
  static constexpr uint32_t kEntropyChannels = 2;
  static constexpr uint32_t kNeighbourInfoBytes = 192;  // for each coding tree unit

  CHevcPipeDma(const sProgramInputs& inputs, const HEVC_SEQUENCE_HEADER_PARAMS& sps, bool reduced);

  /// The windows that no frame changes. Once, at init.
  static void Preset(bool compressedLayout);

  /// The size of a picture's buffer of co-located vectors.
  static uint32_t ColocatedBytes(uint32_t codedWidth, uint32_t codedHeight);

  void ResetSlots() const;
  void Results() const;
  void Reference(const sSlotReference& reference) const;
  void FinishReferences(uint32_t references) const;

  /// The source, and the per-block data that go in and come out.
  void Inputs() const;
  /// The reconstruction and the buffers between runs and stages. `colocated`: the frame wants the
  /// vectors of its first list-1 picture.
  void Outputs(bool colocated) const;

  /// Turns off the reconstruction of a large all-intra stream.
  void NoReconstruction(uint32_t compression) const;

 private:
  bool WithLrme() const { return !EncCommParams.low_res_pipe_sync_mode; }
  uint32_t ChromaLsbStride() const { return ChromaStride() / 4; }

  void LumaReference(const sSlotReference& reference, uint32_t control) const;
  void ExtensionReference(const sSlotReference& reference) const;
  void SlotResults(uint32_t slot) const;
  void Source() const;
  void Reconstruction() const;
  void Colocated(bool read) const;
  void FrameWindows() const;
  void Entropy() const;
};

}  // namespace vexo
