// Programming the low-resolution motion estimation of an HEVC frame as a stage of its own: ahead of
// the pipe, or alone for a host that wants only its results.
#include <algorithm>

#include "vexo/codec/hevc/CHEVCController.h"
#include "vexo/pipe/CHevcPipeDma.h"
#include "vexo/pipe/CLrmeProgram.h"
#include "vexo/pipe/motion_search.h"
#include "vexo/utils/buffer_check.h"

namespace vexo {
namespace {

using base::Low32;
namespace common = reg::common;
namespace lrme = reg::lrme;

constexpr uint32_t kMinRows = 2;

/// Hybrid log-gamma video is searched with this lambda whatever its QP.
constexpr uint32_t kHlgLambda = 9;

constexpr const char* kResultNames[] = {"EncCommParams.low_res_results_addr[me_ref_index*2+0]",
                                        "EncCommParams.low_res_results_addr[me_ref_index*2+1]"};
constexpr const char* kStandAloneResultNames[] = {
    "pPicParams->sLowResOutput.LowResResults[me_ref_index*2+0]",
    "pPicParams->sLowResOutput.LowResResults[me_ref_index*2+1]"};

}  // namespace

void CHEVCController::ProcessLRMEStart(const sEncodeCmd& cmd) {
  Print(" + CVEXOController::ProcessLRMEStart thread:%p pipe_context_id %d, %d\n", ThreadId(),
        cmd.info.contextId, EncCommParams.low_res_pipe_sync_mode);
  if (BeginLrme(cmd)) {
    if (EncCommParams.bLrmeStandAlone) {
      setStandAloneLRME(cmd);
    } else {
      setLRME(cmd);
    }
  }
  Print(" - CVEXOController::ProcessLRMEStart\n");
}

void CHEVCController::setLRME(const sEncodeCmd& cmd) {
  Print("+ CHEVCController::setLRME\n");
  const CLrmeProgram program(ProgramInputs(cmd.pPicParams));
  ResetLrmeChannels(program, cmd);
  if (EncCommParams.bLargeIntraMode) {
    CHevcPipeDma(ProgramInputs(cmd.pPicParams), hevc_sps, false).NoReconstruction(0);
    StopScaledSource(program);
    StopLoopFilters();
  }
  ppsWord_ = LrmePpsWord(cmd.pHevcSlice->slice_pic_parameter_set_id);

  if (EncCommParams.lrme_row_init == 0) {
    CopySlice(&LrmeSlice(), *cmd.pHevcSlice);
  } else {
    ContinueLrmeSlice();
  }
  PrepareLrmeFrame(cmd);
  if (slice_encoding_mode) {
    EncCommParams.context_height_in_mb = contextHeightMB;
  }
  for (const reg::SearchEngine& engine : SearchEngines(EncCommParams)) {
    Encoder().Write(engine.lrmePictureSize,
                    NarrowPictureSizeWord(EncCommParams.codedWidth, EncCommParams.codedHeight));
  }
  if (EncCommParams.search_range != kSearchGlobalMotion &&
      EncCommParams.hierarchicalMode != kHierarchyNone &&
      IsBFrame(cmd.pPicParams->sFrameInfo.frameType)) {
    EncCommParams.lrme_search_range = kSearch192x96;
  }
  ProgramLrmeRun(program, *cmd.pPicParams);
  CLrmeProgram::Start(EncCommParams.result_context_id);
  Print("- CHEVCController::setLRME\n");
}

void CHEVCController::setStandAloneLRME(const sEncodeCmd& cmd) {
  Print("+ CHEVCController::setStandAloneLRME\n");
  const CLrmeProgram program(ProgramInputs(cmd.pPicParams));
  EncCommParams.LrmeContext().codedDataHeaderAddr = Low32(cmd.pPicParams->sOutput.coded_dataHeader);
  if (EncCommParams.lrme_search_range == kSearchRangeUnset) {
    EncCommParams.lrme_search_range = EncCommParams.search_range;
  }
  ResetLrmeChannels(program, cmd);
  StopScaledSource(program);
  if (EncCommParams.lrme_row_init != 0) {
    ContinueLrmeSlice();
  }
  PrepareLrmeFrame(cmd);

  EncCommParams.lrme_stats_addr = Low32(cmd.pPicParams->sInput.LrmeStats);
  VRM_ASSERT(EncCommParams.lrme_stats_addr != 0);
  Print("Search Range: %d", EncCommParams.lrme_search_range);
  ProgramLrmeRun(program, *cmd.pPicParams);
  Encoder().Write(common::kLrmeRun,
                  common::kContext(EncCommParams.result_context_id) | common::kRun);
  Encoder().Write(lrme::kStart, reg::kGo);
  Print("- CHEVCController::setStandAloneLRME\n");
}

/// A later run of a frame goes on with the slice header that the run before prepared, which is
/// in the other context: the contexts alternate from one run to the next.
void CHEVCController::ContinueLrmeSlice() {
  const uint32_t context = EncCommParams.lrme_context_id;
  CopySlice(&LrmeSlice(), hevc_slice_header_params[context ^ 1]);
  sliceRps_[context] = sliceRps_[context ^ 1];
}

void CHEVCController::ResetLrmeChannels(const CLrmeProgram& program, const sEncodeCmd& cmd) {
  EncCommParams.result_context_id = cmd.info.secondContextId;
  Print("VEXOCOMMON_LOWRESMECONFIG_SOURCEGO = %x\n", Encoder().Read(lrme::kStart));
  Encoder().Write(lrme::kClockEnable, 1);
  program.ResetSlots(reg::dma::kIdle);
}

void CHEVCController::StopScaledSource(const CLrmeProgram& program) {
  program.ScaledSourceControl(false);
  Encoder().ClearBits(common::kInterruptEnable, common::kLrmeDone);
}

/// The LRME's version of the word knows nothing of chroma QP offset lists.
uint32_t CHEVCController::LrmePpsWord(uint32_t ppsId) const {
  namespace word = reg::hevc::pps_word;
  const uint32_t PPSIdIdx = PpsIndexOf(ppsId);
  VRM_ASSERT(PPSIdIdx < VEXO_MAX_NUMBER_OF_PPS);
  const uint32_t dropped = word::kChromaOffsetList.Mask() | word::kChromaOffsetListLast.Mask() |
                           (EncCommParams.bEnableQPModChroma ? word::kChromaOffsetDepth.Mask() : 0);
  return PpsWord() & ~dropped;
}

void CHEVCController::PrepareLrmeFrame(const sEncodeCmd& cmd) {
  VEXO_PICMGMT_PARAMS* const pPicParams = cmd.pPicParams;
  HEVC_SLICE_HEADER_PARAMS& slice = LrmeSlice();
  sStageContext& context = EncCommParams.LrmeContext();
  NoteSliceMap(&slice);
  RecordFrame(&context, pPicParams);
  if (EncCommParams.rc_flag != VEXO_RC_OFF) {
    if (EncCommParams.lrme_row_init == 0) {
      context.frameInfo.temporalId = cmd.info.temporalId;
      context.frameInfo.hierarchyLayer = cmd.info.hierarchyLayer;
      ManageLrmeDPB(pPicParams);
      PrepareSliceHeader(EncCommParams.lrme_context_id);
      KeepLowResReferences(*pPicParams);
    } else {
      RestoreLowResReferences(pPicParams);
    }
  }

  EncCommParams.encoder_addr_dst_colo = Low32(pPicParams->sRecon.Colocated);
  std::ranges::transform(pPicParams->sLowResOutput.LowResResults,
                         EncCommParams.low_res_results_addr, Low32);
  TakeNeighbourBuffers(pPicParams->sExtraBuff.SrcNbrInfo, pPicParams->sExtraBuff.SrcNbrPixels);
  TakeSplit(*cmd.pSplit);
  EncCommParams.QPY = SliceQp(slice);
  EncCommParams.avgVar = pPicParams->sRcUpdate.avgVar;
}

/// The pipe's own choice of references, made between two runs of the frame, takes the
/// low-resolution pictures out of the frame's references; the later runs search the same ones.
void CHEVCController::KeepLowResReferences(const VEXO_PICMGMT_PARAMS& pic) {
  for (const eList list : {kList0, kList1}) {
    std::ranges::copy(pic.sRef.lists[list].Low_Res_Y, lrmeLowResReferences_[list]);
  }
}

void CHEVCController::RestoreLowResReferences(VEXO_PICMGMT_PARAMS* pPicParams) const {
  for (const eList list : {kList0, kList1}) {
    std::ranges::copy(lrmeLowResReferences_[list], pPicParams->sRef.lists[list].Low_Res_Y);
  }
}

void CHEVCController::ManageLrmeDPB(VEXO_PICMGMT_PARAMS* pPicParams) {
  Print(" + CHEVCController::ManageLrmeDPB\n");
  VRM_ASSERT(hHevcLrmeDPB != NULL);
  sStageContext& context = EncCommParams.LrmeContext();
  H265ManageDPBBufferParams frame{};
  static_cast<sManageDPBParams&>(frame) = DpbFrame(&context, pPicParams, EncCommParams.frame_num);
  frame.choice = &referenceChoice;
  bool lowResFound[2] = {};
  hHevcLrmeDPB->ManageLrmeDPBBuffer(frame, lowResFound);
  PublishReferenceIds();

  // The slice header counts the references by their luma addresses, and needs no more of them.
  for (const eList list : {kList0, kList1}) {
    EncCommParams.MERefIdxMapping[list].f.MeRamEn = lowResFound[list];
    context.referenceInfo.lists[list][0].luma = lowResFound[list];
  }
  Print(" - CHEVCController::ManageLrmeDPB\n");
}

void CHEVCController::ProgramLrmeRun(const CLrmeProgram& program, const VEXO_PICMGMT_PARAMS& pic) {
  const base::RegisterBlock encoder = Encoder();
  const uint32_t width = EncCommParams.codedWidth;
  const uint32_t height = EncCommParams.codedHeight;
  Print("setLRME EncCommParams.context_height_in_mb = %d \n", EncCommParams.context_height_in_mb);
  encoder.Write(common::kLrmePictureSize, NarrowPictureSizeWord(width, height));
  encoder.Write(lrme::kPictureSize, PictureSizeWord(width, height));
  for (uint32_t i = 0; i < kLowResResultBuffers; ++i) {
    program.Results(i, EncCommParams.low_res_results_addr[i],
                    EncCommParams.bLrmeStandAlone ? "pPicParams->sLowResOutput.LowResResults[i]"
                                                  : "EncCommParams.low_res_results_addr[i]");
  }
  ChooseStatsSlots(pic);
  SetLrmeReferences(program);

  if (EncCommParams.context_height_in_mb == 0) {
    EncCommParams.context_height_in_mb = EncCommParams.pic_height_in_mbs;
  }
  const uint32_t firstRow = EncCommParams.lrme_row_init;
  program.Rows(firstRow, std::max(RoundedRows(EncCommParams, firstRow), kMinRows));
  SetLrmeWeights();
  program.Source(true);
  program.ResultWriteWindows();
  program.ClearResultWriteCounters(EncCommParams.lrme_context_id);
  program.LowResReferenceWindows();
  SetLrmeLambdas();
  SetLrmeMode(LrmeSlice().slice_type);
  program.SourceFetch();

  encoder.SetBits(common::kInterruptEnable, common::kLrmeDone);
  PulseReset(reg::reset::kLrme);
}

/// A host that manages the references files each frame's luma histogram under its POC. Otherwise
/// a histogram goes with the buffer that holds its frame.
void CHEVCController::ChooseStatsSlots(const VEXO_PICMGMT_PARAMS& pic) {
  uint32_t slot = LrmeSlice().slice_pic_order_cnt_lsb;
  if (EncCommParams.rc_flag == VEXO_RC_OFF) {
    uint32_t* const slots = EncCommParams.wpRefSlots;
    slots[CWeightedPrediction::kFirstL0] = Low32(pic.sRef.StatsSlot_L0[0]);
    slots[CWeightedPrediction::kSecondL0] = Low32(pic.sRef.StatsSlot_L0[1]);
    slots[CWeightedPrediction::kFirstL1] = Low32(pic.sRef.StatsSlot_L1[0]);
  } else {
    FindReferenceBuffers(pic, EncCommParams.wpRefSlots);
    const auto& buffers = EncCommParams.p_apsReconPictures;
    slot = std::ranges::find(buffers, pic.sRecon.Y_MSB, [](auto& planes) { return planes[0]; }) -
           buffers;
  }
  EncCommParams.wpSlot = slot % CWeightedPrediction::kSlots;
}

void CHEVCController::SetLrmeReferences(const CLrmeProgram& program) {
  HEVC_SLICE_HEADER_PARAMS& slice = LrmeSlice();
  if (EncCommParams.bLrmeStatsExt) {  // there are motion histograms for one of each list only
    slice.num_ref_idx_l0_active_minus1 = std::min(slice.num_ref_idx_l0_active_minus1, 0);
  }
  const auto fetch = [&program](const sSlotReference& reference) {
    program.ClaimSlot(reference);
    program.LowResReferenceControl(reference.slot);
    program.LowResReference(reference);
  };
  const char* const* names = EncCommParams.bLrmeStandAlone ? kStandAloneResultNames : kResultNames;

  ForEachReference(slice, [&](const sSlotReference& reference) {
    Encoder().Write(lrme::kReference[reference.slot], reg::reference_word::kInUse);
    program.PrintReference(reference);
    fetch(reference);
    if (reference.list == kList0 && program.UsesTwinSlots()) {
      fetch(reference.Twin());
    }
    for (uint32_t i = 0; i < CHevcPipeDma::kResultsPerSlot; ++i) {
      const uint32_t index = CHevcPipeDma::kResultsPerSlot * reference.slot + i;
      VEXO_NAMED_BUFFER(EncCommParams.low_res_results_addr[index], 64, names[i]);
      program.RunResults(index);
    }
  });
}

bool CHEVCController::IsWeighted(SliceType sliceType) const {
  return bEnableWeightedPred && ((sliceType == kSliceP && hevc_pps.weighted_pred_flag) ||
                                 (sliceType == kSliceB && hevc_pps.weighted_bipred_flag));
}

void CHEVCController::SetLrmeWeights() {
  HEVC_SLICE_HEADER_PARAMS& slice = LrmeSlice();
  if (IsWeighted(slice.slice_type)) {
    CWeightedPrediction::initWeights(&slice.wp, slice.num_ref_idx_l0_active_minus1,
                                     slice.num_ref_idx_l1_active_minus1);
  }
  for (uint32_t slot = 0; slot < reg::kReferenceSlots; ++slot) {
    if (const uMeRefIdxMapping mapping = EncCommParams.MERefIdxMapping[slot]; mapping.f.MeRamEn) {
      Encoder().Write(lrme::kInverseWeight[slot], sInverseWeight(slice.wp, mapping).word);
    }
  }
}

void CHEVCController::SetLrmeLambdas() const {
  const int32_t qp = EncCommParams.QPY - EncCommParams.qp_bd_offset;
  const uint32_t lambda = EncCommParams.ME_LowResLambda * (IsHlg() ? kHlgLambda : MotionLambda(qp));
  const uint32_t quarter = (32 * lambda + 0x10000) >> 17;
  WriteLrmeLambdas({(lambda + 512) >> 10, (lambda / 2 + 512) >> 10, quarter, quarter},
                   reg::kReferenceSlots);
}

void CHEVCController::SetLrmeMode(SliceType sliceType) const {
  const uint32_t mode = lrme::kEnable | lrme::kHevc(true) | lrme::kSliceType(sliceType) |
                        lrme::kDeepInput(EncCommParams.input_bit_depth >= 10) |
                        lrme::kHistogram(EncCommParams.bLrmeStatsExt) |
                        lrme::kMotionPeaks(EncCommParams.bLrmeStatsExt) |
                        lrme::kSearchRange(EncCommParams.lrme_search_range) |
                        lrme::kHostBits(lrmeModeBits);
  Encoder().Write(lrme::kMode, mode);
  Encoder().Write(common::kLrmeMode, mode);
}

}  // namespace vexo
