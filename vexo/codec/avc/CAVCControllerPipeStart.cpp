// The start of an H.264 run of the pipe: the frame's references, its QP and its slice header.
#include <algorithm>
#include <cstring>

#include "vexo/codec/avc/CAVCController.h"
#include "vexo/headers/H264_headers.h"
#include "vexo/headers/Slice_headers_util.h"

namespace vexo {

// Starts a run and returns 0, or returns 1 when the frame's references cannot be found, in which
// case setPipe and StartMcpus are not reached. A new frame is prepared in full; a restart goes on
// with the references and QP already chosen.
int CAVCController::ProcessPipeStart(const sEncodeCmd& cmd) {
  Print(" + CAVCController::ProcessPipeStart thread:%p pipe_context_id %d\n", ThreadId(),
        cmd.info.contextId);
  VEXO_PICMGMT_PARAMS* const pPicParams = cmd.pPicParams;
  VRM_ASSERT(pPicParams);
  if (!EncCommParams.low_res_pipe_sync_mode) {
    // The LRME of this run is programmed with the pipe; until then it is the run before's.
    EncCommParams.lrme_context_id = EncCommParams.pipe_context_id;
    EncCommParams.bGlobalMotion = pPicParams->sRcUpdate.bGlobalMotion;
  }
  ResetPipeWithMcpusHalted();
  BeginPipeRun(cmd);

  // Keeps a pointer, not a copy. Changes to the slice therefore show in the caller's header, which
  // must stay valid until ProcessPipeDone has read the slice type from it.
  currSliceHeaderSlot = cmd.pAvcSlice;
  H264_SLICE_HEADER_PARAMS& slice = *currSliceHeaderSlot;
  if (EncCommParams.PipeContext().restart) {
    PrintRestart();
  } else if (!PrepareFrame(cmd)) {
    return 1;
  }
  // The header is written after PrepareFrame, because rate control may still have changed
  // frame_num and slice_qp_delta there.
  if (slice.bFWCreatesHeader) {
    slice.header_len = Slice(&slice).generateSliceHeaderInKF(avc_sps, avc_pps);
  }

  modeBlock = slice.slice_type == kSliceP   ? sModeDecisionTable::kPBlock
              : slice.slice_type == kSliceB ? sModeDecisionTable::kBBlock
                                            : sModeDecisionTable::kIntraBlock;
  if (slice.slice_type == kSliceI) {
    const sQpModulation& configured = EncCommParams.configuredQpModulation;
    const bool modulate = pPicParams->sRcUpdate.forceStatic == 0;
    EncCommParams.bFlatAreaLowQpEn = modulate && configured.bFlatAreaLowQpEn;
    EncCommParams.bExtremeLumaQPModEn = modulate && configured.bExtremeLumaQPModEn;
  }
  setPipe(pPicParams);
  StartMcpus(false);
  Print(" - CAVCController::ProcesPipeStart\n");
  return 0;
}

// Runs once per frame, not for a restart. ChooseReferences goes first because it may change the
// references that FindReferenceBuffers then looks up.
bool CAVCController::PrepareFrame(const sEncodeCmd& cmd) {
  VEXO_PICMGMT_PARAMS* const pPicParams = cmd.pPicParams;
  const H264_SLICE_HEADER_PARAMS& slice = *currSliceHeaderSlot;
  BeginFrameStatistics();
  CountAvcSlices(slice);
  if (EncCommParams.rc_flag != VEXO_RC_OFF) {
    ChooseReferences(pPicParams);
  }

  const eFrameType type = pPicParams->sFrameInfo.frameType;
  // The lookup is made for every frame type, but a failure matters only to frames that predict
  // from others.
  if (!FindReferenceBuffers(*pPicParams, referenceBuffers) && !IsIOrIdrFrame(type)) {
    vrm::CLogger::Print("Reference buffers are not in recon buffers!\n");
    return false;
  }
  TakeFrameBuffers(cmd);
  sliceInsertionMbNum = slice.sliceInsertionMbNum;
  mcpuSliceWord = slice.mcpuSliceWord;
  TakeFrameTuning(pPicParams->sRcUpdate);

  // Spatial direct mode takes over just the first list 1 factor and leaves the others as they
  // were; temporal direct mode takes the whole table. SetReferences later writes these factors to
  // the registers.
  if (type == kFrameB && slice.direct_spatial_mv_pred_flag) {
    DistScaleFactor[kList1][0] = slice.DistScaleFactor[kList1][0];
  } else if (type == kFrameB) {
    std::memcpy(DistScaleFactor, slice.DistScaleFactor, sizeof(DistScaleFactor));
  }
  ChooseQp(pPicParams);
  return true;
}

void CAVCController::CountAvcSlices(const H264_SLICE_HEADER_PARAMS& slice) {
  CountSlices(EncCommParams.pic_width_in_mbs * EncCommParams.pic_height_in_mbs,
              slice.sliceInsertionMbNum, slice.slices_map_rows,
              EncCommParams.pic_height_in_mbs - 1);
}

// Restores the last frame_num and IDR id as a starting point, has the DPB choose the references,
// and then lets VEXO_H264_PrepareSliceHeader work on the slice. The DPB step comes first so that
// its choice is in place by then.
void CAVCController::ChooseReferences(VEXO_PICMGMT_PARAMS* pPicParams) {
  H264_SLICE_HEADER_PARAMS& slice = *currSliceHeaderSlot;
  slice.frame_num = EncCommParams.sliceHeader.lastFrameNum;
  slice.idr_pic_id = EncCommParams.sliceHeader.lastIdrPicId;

  Print(" + CAVCController::ProcessManageDPB thread:%p\n", ThreadId());
  VRM_ASSERT(hAvcDPB != NULL);
  hAvcDPB->ManageDPBBuffer(
      DpbFrame(&EncCommParams.PipeContext(), pPicParams, EncCommParams.frame_num));
  Print(" - CAVCController::ProcessManageDPB\n");
  VEXO_H264_PrepareSliceHeader(&EncCommParams, &avc_sps, &avc_pps, &slice,
                               EncCommParams.pipe_context_id, false);
}

void CAVCController::TakeFrameTuning(const VEXO_PICMGMT_RC_UPDATE_DATA& update) {
  // The refresh needs both the frame's request and the general switch; without them the earlier
  // thresholds stay.
  EncCommParams.bQpModRefresh = update.bQpModRefresh && EncCommParams.bEnableQPModRefresh;
  if (EncCommParams.bQpModRefresh) {
    EncCommParams.qpModThresholds = update.qpModThresholds;
  }
  // Points into the caller's update when a table is present, so that memory must outlive its use
  // through mcpuTable.
  EncCommParams.mcpuTable = update.bMcpuTablePresent ? &update.mcpuTable : &EncCommParams.roiParams;

  if (EncCommParams.eStaticAreasLowQpSel == STATICAREAS_LOWQP_HOST) {
    EncCommParams.staticArea.command = update.staticArea.command;
    EncCommParams.staticArea.hostCountThreshold = update.staticArea.countThreshold;
    // The threshold is taken only along with an apply command; other commands leave
    // lowerDeltaQpMode alone.
    if (update.staticArea.command == kStaticAreaApply) {
      EncCommParams.lowerDeltaQpMode = update.staticArea.threshold;
    }
  }
}

uint32_t CAVCController::SliceQp(const H264_SLICE_HEADER_PARAMS& slice) const {
  // An initial value of -2 and a delta of 5 give 29. The sum is unsigned, so a negative total
  // wraps to a huge number and trips the same assertion as one that is too high.
  const uint32_t qp = 26u + avc_pps.pic_init_qp_minus26 + slice.slice_qp_delta;
  VRM_ASSERT(qp < kAvcQpCount);
  return qp;
}

void CAVCController::ChooseQp(const VEXO_PICMGMT_PARAMS* pPicParams) {
  H264_SLICE_HEADER_PARAMS& slice = *currSliceHeaderSlot;
  if (EncCommParams.rc_flag != VEXO_RC_OFF) {
    // Saved before QPY is replaced at the end.
    EncCommParams.prevqp = EncCommParams.QPY;
    TakeFirstPassSummaries(pPicParams);
    sQpRequest request{};
    request.nonB = slice.nal_ref_idc;
    request.sliceType = slice.slice_type;
    request.encodeOrder = EncCommParams.frame_num;
    request.displayOrder = EncCommParams.PipeContext().frameInfo.frameNumber;
    request.intraRefresh = EncCommParams.qpModOpt4;
    const uint32_t qp = hRateControl->RateControl(request, pPicParams->sRcUpdate.keyFrame);
    // The inverse of SliceQp: a QP of 30 with an initial value of 2 is stored as 2, and SliceQp
    // turns it back into 30. Without rate control the delta already in the slice decides the QP.
    slice.slice_qp_delta = qp - avc_pps.pic_init_qp_minus26 - 26;
  }
  EncCommParams.QPY = SliceQp(slice);
  Print("=========== Qp = %d, init qpm26 = %d, slice_qp_delta = %d, rc flag = %d \n",
        EncCommParams.QPY, avc_pps.pic_init_qp_minus26, slice.slice_qp_delta,
        EncCommParams.rc_flag);
}

}  // namespace vexo
