// Feeding one frame's bits to rate control: at the pipe, from the entropy micro-CPU's estimate, or
// at the transcode, from the coded bytes. The flags say which, and which coder.
#include "vexo/codec/avc/CAVCController.h"

namespace vexo {

void CAVCController::ProcessRateControlAccumulateBits() {
  Print("+ CVEXOCommonController::ProcessRateControlAccumulateBits\n");
  const bool atPipe = EncCommParams.bUseCAVLCBits;
  bool cabac = false;
  if (avc_pps.entropy_coding_mode_flag == 1) {
    cabac = true;
  } else if (avc_pps.entropy_coding_mode_flag != 0) {
    Print("wrong entropy_coding_mode_flag\n");
  }
  uint32_t context;
  uint32_t encodeCount;
  if (atPipe) {
    context = EncCommParams.pipe_context_id;
    encodeCount = EncCommParams.frame_num;
    EncCommParams.rcStatsParam.codingFlags = cabac ? kCodingEstimatedCabac : kCodingEstimatedCavlc;
  } else {
    context = EncCommParams.transcode_context_id;
    encodeCount = ++EncCommParams.transcode_frame_num;
    EncCommParams.rcStatsParam.codingFlags = cabac ? kCodingFinalCabac : kCodingFinalCavlc;
  }
  // With the LRME in step with the pipe, the frames come to rate control in the order in which
  // the LRME prepared them.
  SliceType sliceType = currSliceHeaderSlot != nullptr ? currSliceHeaderSlot->slice_type : kSliceP;
  if (EncCommParams.low_res_pipe_sync_mode) {
    sliceType = lrmeSliceTypeRing[accumulatedSliceTypeIndex];
    accumulatedSliceTypeIndex ^= 1;
  }
  AccumulateFrameBits({.sliceType = sliceType,
                       .encodeCount = encodeCount,
                       .context = context,
                       .width = 16 * EncCommParams.pic_width_in_mbs,
                       .height = 16 * EncCommParams.pic_height_in_mbs},
                      hAvcDPB, hAvcLrmeDPB);
  Print("- CVEXOCommonController::ProcessRateControlAccumulateBits\n");
}

}  // namespace vexo
