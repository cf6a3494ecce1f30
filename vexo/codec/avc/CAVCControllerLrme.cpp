// The low-resolution motion estimation of an H.264 frame.
#include <algorithm>

#include "vexo/codec/avc/CAVCController.h"
#include "vexo/headers/Slice_headers_util.h"
#include "vexo/pipe/CAvcPipeDma.h"
#include "vexo/pipe/CLrmeProgram.h"
#include "vexo/pipe/motion_search.h"
#include "vexo/utils/buffer_check.h"

namespace vexo {
namespace {

namespace dma = reg::dma;
namespace lrme = reg::lrme;

constexpr uint32_t kSlots = CAvcPipeDma::kSlots;

}  // namespace

void CAVCController::ProcessLRMEStart(const sEncodeCmd& cmd) {
  Print(" + CAVCController::ProcessLRMEStart thread:%p pipe_context_id %d\n", ThreadId(),
        cmd.info.contextId);
  if (BeginLrme(cmd)) {
    setLRME(&cmd, cmd.pPicParams);
  }
  Print(" - CAVCController::ProcessLRMEStart\n");
}

void CAVCController::ProcessLRMEDone() {
  Print("+ CAVCommonController::ProcessLRMEDone thread:%p, contextID:%d\n", ThreadId(),
        EncCommParams.lrme_context_id);
  const sRunPosition position = LrmePosition();
  if (EncCommParams.low_res_pipe_sync_mode) {
    Print("frame done : %d, currMbRow:%d, pic_height_in_mbs:%d\n ", position.frameDone,
          position.row, EncCommParams.pic_height_in_mbs);
    FinishLrmeRun(position);
  } else {
    CollectLrmePassStats();
  }
  ReportLrme(position, 0);
}

void CAVCController::setLRME(const sEncodeCmd* cmd, VEXO_PICMGMT_PARAMS* pPicParams) {
  Print("+ CAVCController::setLRME\n");
  const base::RegisterBlock encoder = Encoder();
  const CLrmeProgram program(ProgramInputs(pPicParams));
  const uint32_t context = EncCommParams.lrme_context_id;
  const bool separate = cmd != nullptr;
  encoder.Write(lrme::kClockEnable, 1);
  if (separate) {
    PulseReset(reg::reset::kLrme);
    program.ResetSlots(0);
    PrepareLrmeFrame(*cmd);
  } else {
    program.ClearResultReadCounters(context);
  }
  const H264_SLICE_HEADER_PARAMS& slice = separate ? lrmeSlices[context] : *currSliceHeaderSlot;

  SetLrmeReferences(program, slice, pPicParams);
  SetLrmeGeometry(program);
  program.ClearResultWriteCounters(context);
  program.LowResReferenceWindows();
  program.ResultWriteWindows();
  for (uint32_t i = 0; i < kLowResResultBuffers; ++i) {
    const uint64_t address = pPicParams->sLowResOutput.LowResResults[i];
    program.Results(i, address, CAvcPipeDma::kResultName);
    Print("AVC COMMON:: low_res_results_saddr[%d]:%08x\n", i, base::Low32(address));
  }
  program.Source(!EncCommParams.bLargeIntraMode);
  SetLrmeTuning(slice.slice_type);
  program.SourceFetch();

  if (separate) {
    encoder.SetBits(reg::common::kInterruptEnable, reg::common::kLrmeDone);
  }
  if (!EncCommParams.bLargeIntraMode) {
    CLrmeProgram::Start(context);
  }
  Print("- CAVCController::setLRME\n");
}

/// Chooses the frame's references a first time, from a picture buffer of the LRME's own.
void CAVCController::PrepareLrmeFrame(const sEncodeCmd& cmd) {
  const uint32_t context = EncCommParams.lrme_context_id;
  H264_SLICE_HEADER_PARAMS& slice = lrmeSlices[context];
  RecordFrame(&EncCommParams.LrmeContext(), cmd.pPicParams);
  // The run covers the rows of the pipe run it goes ahead of, not those of the run before.
  EncCommParams.context_height_in_mb = cmd.pSplit->context_height_in_mb;
  if (EncCommParams.lrme_row_init != 0) {
    slice = lrmeSlices[context ^ 1];
    return;
  }
  slice = *cmd.pAvcSlice;
  slice.frame_num = EncCommParams.sliceHeader.lastFrameNum;
  CountAvcSlices(slice);

  if (EncCommParams.rc_flag != VEXO_RC_OFF) {
    VRM_ASSERT(hAvcLrmeDPB != NULL);
    hAvcLrmeDPB->ManageDPBBuffer(
        DpbFrame(&EncCommParams.LrmeContext(), cmd.pPicParams, EncCommParams.lrmeFrameCount));
    Print(" - CAVCController::ProcessManageDPB\n");

    // The id must change once for each IDR frame, and the pipe will do that.
    const uint32_t idrPicId = EncCommParams.sliceHeader.lastIdrPicId;
    VEXO_H264_PrepareSliceHeader(&EncCommParams, &avc_sps, &avc_pps, &slice, context, true);
    EncCommParams.sliceHeader.lastIdrPicId = idrPicId;

    lrmeSliceTypeRing[lrmeSliceTypeIndex] = slice.slice_type;
    lrmeSliceTypeIndex ^= 1;
  }
  if (EncCommParams.rc_flag != VEXO_RC_ON) {
    EncCommParams.QPY = SliceQp(slice);
  }
}

void CAVCController::SetLrmeReferences(const CLrmeProgram& program,
                                       const H264_SLICE_HEADER_PARAMS& slice,
                                       const VEXO_PICMGMT_PARAMS* pPicParams) {
  const base::RegisterBlock encoder = Encoder();
  std::fill_n(EncCommParams.refLowResDmaCtrl, kSlots, dma::kIdle);
  EncCommParams.wpSlot = slice.pic_order_cnt_lsb % CWeightedPrediction::kSlots;

  ForEachReference(slice, [&](const sSlotReference& reference) {
    if (reference.slot >= kSlots) {
      return;
    }
    EncCommParams.refLowResDmaCtrl[reference.slot] |= dma::kRun;
    program.LowResReference(reference);
    for (uint32_t n = 0; n < CAvcPipeDma::kResultsPerSlot; ++n) {
      const uint32_t i = CAvcPipeDma::kResultsPerSlot * reference.slot + n;
      VEXO_BUFFER(pPicParams->sLowResOutput.LowResResults[i], 64);
      program.RunResults(i);
      encoder.Write(dma::write::LowResResult(i).resultState, 0);
    }
    encoder.Write(lrme::kReference[reference.slot], reg::reference_word::kInUse);
  });
  for (uint32_t slot = 0; slot < kSlots; ++slot) {
    program.LowResReferenceControl(slot);
  }
}

void CAVCController::SetLrmeGeometry(const CLrmeProgram& program) {
  program.Rows(EncCommParams.encode_row_init, RowsOfRun());
  Encoder().Write(lrme::kPictureSize,
                  PictureSizeWord(base::AlignUp(EncCommParams.width, 32), EncCommParams.height));
  Encoder().Write(reg::common::kLrmePictureSize,
                  NarrowPictureSizeWord(EncCommParams.codedWidth, EncCommParams.codedHeight));
}

void CAVCController::SetLrmeTuning(SliceType sliceType) const {
  const uint32_t mode =
      lrme::kSliceType(sliceType) | lrme::kSearchRange(EncCommParams.search_range);
  const bool deep = EncCommParams.bit_depth > 8;
  Encoder().Write(
      reg::common::kLrmeMode,
      mode | lrme::kDeepInput(deep) | lrme::kHistogram(EncCommParams.low_res_pipe_sync_mode));

  const uint32_t lambda =
      (MotionLambda(EncCommParams.QPY) * EncCommParams.ME_LowResLambda + 512) >> 10;
  WriteLrmeLambdas({lambda, lambda, lambda, lambda & lrme::kSmallLambda.Max()}, kSlots);

  // The estimator reads 10-bit sources only in its HEVC mode.
  Encoder().Write(lrme::kMode, mode | lrme::kHevc(deep) | lrme::kEnable);
}

}  // namespace vexo
