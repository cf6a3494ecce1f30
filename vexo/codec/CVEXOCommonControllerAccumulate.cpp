// A frame's bits for rate control and the pass record. A frame that rate control drops to keep a
// data-rate limit is marked not coded for the host, and the picture buffers go back to where they
// were before it.
#include "vexo/abi/coded_data.h"
#include "vexo/codec/CVEXOCommonController.h"
#include "vexo/dpb/CVEXOCommonDPB.h"
#include "vexo/utils/MappedMemory.h"

namespace vexo {

void CVEXOCommonController::AccumulateFrameBits(const sAccumulatedFrame& frame, CVEXOCommonDPB* dpb,
                                                CVEXOCommonDPB* second) {
  if (hRateControl != nullptr) {
    hRateControl->Accumulate(
        {.sliceType = frame.sliceType,
         .encodeOrder = frame.encodeCount - 1,
         .displayOrder = EncCommParams.contexts[frame.context].frameInfo.frameNumber,
         .stats = EncCommParams.rcStatsParam});
  }
  if (EncCommParams.GathersPassStatistics()) {
    multiPass_.CollectMultiPassStats_RC(&EncCommParams, frame.sliceType, frame.width, frame.height,
                                        frame.context);
  }
  if (IsDataRateLimitMode()) {
    HandleDPBForFrameDrop(dpb, second);
  }
}

void CVEXOCommonController::HandleDPBForFrameDrop(CVEXOCommonDPB* dpb, CVEXOCommonDPB* second) {
  sStageContext& context = EncCommParams.PipeContext();
  const eFrameType type = context.frameInfo.frameType;
  // Intra frames are never dropped.
  const bool dropped = EncCommParams.bUseFrameDrop && type != kFrameI && type != kFrameIdr &&
                       hRateControl != nullptr && hRateControl->WasFrameDropped();
  if (dropped) {
    context.frameInfo.frameType = kFrameNotCoded;
    MappedRecord<CODED_DATA_HDR>(context.codedDataHeaderAddr)->frameType = kFrameNotCoded;
  }
  frameDropped_ = dropped;
  for (CVEXOCommonDPB* buffers : {dpb, second}) {
    if (buffers != nullptr) {
      buffers->DPBContextBookkeeping(dropped);
    }
  }
}

}  // namespace vexo
