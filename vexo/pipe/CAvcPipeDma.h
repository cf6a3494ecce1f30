// The DMA channels of one H.264 run of the pipe. It has two reference slots, taken in list order,
// with four low-resolution result buffers each.
#pragma once

#include "vexo/abi/h264_headers.h"
#include "vexo/pipe/CPipeDma.h"

namespace vexo {

class CAvcPipeDma : public CPipeDma {
 public:
  static constexpr uint32_t kSlots = 2;
  static constexpr uint32_t kResultsPerSlot = kLowResResultBuffers / kSlots;
  static constexpr const char* kResultName = "pPicParams->sLowResOutput.LowResResults[i]";

  CAvcPipeDma(const sProgramInputs& inputs, const H264_SEQUENCE_HEADER_PARAMS& sps);

  void Results() const;
  void ResetSlots() const;
  void Reference(const sSlotReference& reference) const;
  void ReferenceControls() const;

  /// The source, and the per-block data that go in and come out.
  void Inputs() const;
  /// The reconstruction and the buffers between runs and stages. `colocated`: the frame reads the
  /// vectors of its first list-1 picture.
  void Outputs(bool colocated) const;

 private:
  void Source() const;
  /// Binds one of the two cycle buffers, which swap roles with every frame.
  void CycleBuffer(const reg::dma::BufferChannel& channel, bool input, const char* format) const;
  void Reconstruction() const;
  void Colocated(bool read) const;
  void Entropy() const;
};

}  // namespace vexo
