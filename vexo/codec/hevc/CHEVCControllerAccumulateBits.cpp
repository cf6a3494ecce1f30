// Feeding one frame's bits to rate control: at the pipe, from the entropy micro-CPU's count, or at
// the transcode, from the coded bytes.
#include "vexo/codec/hevc/CHEVCController.h"

namespace vexo {

void CHEVCController::ProcessRateControlAccumulateBits() {
  Print("+ CVEXOController::ProcessRateControlAccumulateBits\n");
  const bool atPipe = EncCommParams.bUseCAVLCBits;
  uint32_t context;
  uint32_t encodeCount;
  if (atPipe) {
    context = EncCommParams.pipe_context_id;
    encodeCount = EncCommParams.frame_num;
    EncCommParams.rcStatsParam.codingFlags = kCodingEstimatedCavlc;
  } else {
    context = EncCommParams.transcode_context_id;
    encodeCount = ++EncCommParams.transcode_frame_num;
    EncCommParams.rcStatsParam.codingFlags = kCodingFinalCavlc;
  }
  // HEVC's words say only where the bits were counted; its coder is always CABAC.
  const SliceType sliceType = PipeSlice().slice_type;
  AccumulateFrameBits({.sliceType = sliceType,
                       .encodeCount = encodeCount,
                       .context = context,
                       .width = hevc_sps.pic_width_in_luma_samples,
                       .height = hevc_sps.pic_height_in_luma_samples},
                      hHevcDPB, hHevcLrmeDPB);
  Print("- CVEXOController::ProcessRateControlAccumulateBits\n");
}

}  // namespace vexo
