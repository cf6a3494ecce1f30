// The registers of one HEVC run of the pipe, other than its DMA channels and its tuning.
#include <algorithm>

#include "vexo/codec/hevc/CHEVCController.h"
#include "vexo/pipe/CHevcPipeDma.h"
#include "vexo/pipe/CLrmeProgram.h"
#include "vexo/pipe/motion_search.h"
#include "vexo/registers/avc.h"

namespace vexo {
namespace {

namespace common = reg::common;
namespace hevc = reg::hevc;
namespace md = hevc::mode_decision;
namespace me = reg::me;
namespace picture = hevc::picture;
namespace pps_word = hevc::pps_word;

constexpr uint32_t kMinRows = 8;  // of a run

/// The pipe's block sizes are fixed: coding blocks of 8 to 32, transforms of 4 to 32.
constexpr uint32_t kBlockSizes = hevc::sps_word::kCodingBlockRange(2) |
                                 hevc::sps_word::kTransformBlockRange(3) |
                                 hevc::sps_word::kInterDepth(1);

// Takes only the chroma format and two tool flags from the SPS. The block sizes do not follow the
// SPS, so an SPS that declares other sizes would not match the pipe.
uint32_t SpsWord(const HEVC_SEQUENCE_HEADER_PARAMS& sps) {
  return kBlockSizes | hevc::sps_word::kChromaFormat(sps.chroma_format_idc) |
         hevc::sps_word::kPcm(sps.pcm_enabled_flag) |
         hevc::sps_word::kStrongIntraSmoothing(sps.strong_intra_smoothing_enabled_flag);
}

// Sign hiding is a PPS flag, but the pipe takes it in the slice word, which is why both headers
// are passed.
uint32_t SliceWord(const HEVC_SLICE_HEADER_PARAMS& slice, const HEVC_PICTURE_HEADER_PARAMS& pps) {
  return picture::kDependent(slice.dependent_slice_segment_flag) |
         picture::kSliceType(slice.slice_type) |
         picture::kTemporalMvp(slice.slice_temporal_mvp_enabled_flag) |
         picture::kSaoLuma(slice.slice_sao_luma_flag) |
         picture::kSaoChroma(slice.slice_sao_chroma_flag) |
         picture::kMvdL1Zero(slice.mvd_l1_zero_flag) |
         picture::kSignHiding(pps.sign_data_hiding_enabled_flag) |
         picture::kCabacInit(slice.cabac_init_flag) |
         picture::kCollocatedFromL0(slice.collocated_from_l0_flag) |
         picture::kFiveMinusMergeCandidates(slice.five_minus_max_num_merge_cand) |
         picture::kCuChromaQpOffset(slice.cu_chroma_qp_offset_enabled_flag);
}

// Shared by the two ways of applying global motion: SetReferenceWords for the synchronous
// low-resolution search and program_async_gmv_params for the other path.
uint32_t WindowBits(const _globalMotionDetector_t& motion) {
  return reg::reference_word::kWindowX(motion.windowX) |
         reg::reference_word::kWindowY(motion.windowY);
}

}  // namespace

// Sets up a complete run and starts it. References come before weights, because SetWeights walks
// the slot mapping, and rows come before SetFwParams, which tests the context height that SetRows
// settles. RunPipe is last, since it starts the hardware on whatever the registers then hold.
void CHEVCController::setPipe(VEXO_PICMGMT_PARAMS* pPicParams) {
  Print("+ CHEVCController::SetPipe\n");
  const base::RegisterBlock encoder = Encoder();
  const CHevcPipeDma dma(ProgramInputs(pPicParams), hevc_sps, false);
  encoder.Write(common::kClockEnable, 1);
  if (!EncCommParams.low_res_pipe_sync_mode) {
    encoder.Write(reg::lrme::kClockEnable, 1);
  }
  // Assigns only the sQpModulation base part of the parameters, so this frame starts from the
  // configured settings and the other parameters stay as they are. With qpModOpt4 the current
  // settings are kept.
  if (!EncCommParams.qpModOpt4) {
    static_cast<sQpModulation&>(EncCommParams) = EncCommParams.configuredQpModulation;
  }
  dma.SharedWindows();
  if (EncCommParams.fastSimFlags.for_fastSim) {
    encoder.Update(common::kHevcTranscodeRun, common::kContext, EncCommParams.pipe_context_id);
  }
  dma.NeighbourRows();
  SetFrameConfig();
  SetReferences(dma);
  SetRows();
  dma.Inputs();

  // With qpModOpt4 the index already in the parameters is used instead of a lookup. Either way it
  // must be below the PPS limit, because ChromaOffsetBits later picks the chroma QP offsets by it.
  if (!EncCommParams.qpModOpt4) {
    EncCommParams.slicePPSIdIdx = PpsIndexOf(PipeSlice().slice_pic_parameter_set_id);
  }
  VRM_ASSERT(EncCommParams.slicePPSIdIdx < VEXO_MAX_NUMBER_OF_PPS);
  SetFwParams();
  dma.Outputs(WantsColocated());

  encoder.Write(me::kSkipDirect, 0);
  SetWeights();
  // Must follow SetReferences. Both write common::kReference for the same slots, and the
  // global-motion words have to be the ones that remain.
  if (EncCommParams.bGlobalMotion) {
    program_async_gmv_params();
  }
  PrintSearchSettings(*this, EncCommParams);
  SkipFirmwareDataInFastSim(EncCommParams);
  SetSequenceWords(*pPicParams);
  SetSliceWords();
  EnablePipeInterrupts(EncCommParams, common::kHevcPipeDone);
  RunPipe(pPicParams);
  Print("- CHEVCController::SetPipe\n");
}

// A shorter setup that programs only rows, DMA, list 0 and the QP before running. It does not
// write the frame configuration, weights, sequence words or slice words, so those registers keep
// what an earlier setup put there.
void CHEVCController::setPipe4PFrame(VEXO_PICMGMT_PARAMS* pPicParams) {
  Print("+ CHEVCController::setPipe4PFrame\n");
  const CHevcPipeDma dma(ProgramInputs(pPicParams), hevc_sps, true);
  // Written here without the run bit. RunPipe writes the same register again with kRun once the
  // rest is in place.
  Encoder().Write(common::kPipeRun, PipeRunWord(EncCommParams, EncCommParams.result_context_id));
  dma.NeighbourRows();
  dma.ResetSlots();
  dma.Results();
  // The zero count for the second list leaves list 1 out.
  ForEachReference(EncCommParams.activeReferences[kList0], 0,
                   [&dma](const sSlotReference& reference) { dma.Reference(reference); });
  SetRows();
  dma.Inputs();
  SetFwParams();
  dma.Outputs(WantsColocated());
  // setPipe writes the QP through SetSliceWords, which is not called on this path.
  Encoder().Write(picture::kQp, picture::kQpValue(EncCommParams.QPY));
  RunPipe(pPicParams);
  Print("- CHEVCController::setPipe4PFrame\n");
}

bool CHEVCController::WantsColocated() {
  const HEVC_SLICE_HEADER_PARAMS& slice = PipeSlice();
  return (slice.slice_type != kSliceI && slice.slice_temporal_mvp_enabled_flag) ||
         numFPCPUCand != 0;
}

// The search engines have size registers of their own, so the common size is repeated for each
// engine in use. The narrow size is needed only when the low-resolution search runs together with
// this pipe.
void CHEVCController::SetFrameConfig() {
  const base::RegisterBlock encoder = Encoder();
  const uint32_t size = PictureSizeWord(EncCommParams.codedWidth, EncCommParams.codedHeight);
  encoder.Write(
      common::kFrameConfig,
      CommonFrameConfigWord(EncCommParams, PipeSlice().slice_type,
                            FixedSearchRange(EncCommParams.search_range),
                            hevc_sps.bit_depth_luma_minus8, hevc_sps.bit_depth_chroma_minus8));
  encoder.Write(common::kPictureSize, size);
  for (const reg::SearchEngine& engine : SearchEngines(EncCommParams)) {
    encoder.Write(engine.pictureSize, size);
  }
  if (EncCommParams.low_res_pipe_sync_mode) {
    return;
  }
  const uint32_t narrow =
      NarrowPictureSizeWord(EncCommParams.codedWidth, EncCommParams.codedHeight);
  encoder.Write(common::kLrmePictureSize, narrow);
  for (const reg::SearchEngine& engine : SearchEngines(EncCommParams)) {
    encoder.Write(engine.lrmePictureSize, narrow);
  }
  encoder.Write(reg::lrme::kPictureSize, size);
}

// Claims a slot for each active reference, writes its words and DMA, then clears the slots left
// over. ResetSlots must come first, or claims from the previous frame would still be in the
// mapping.
void CHEVCController::SetReferences(const CHevcPipeDma& dma) {
  const auto [list0, list1] = EncCommParams.activeReferences;
  dma.ResetSlots();
  dma.PrintListSizes(PipeSlice().num_ref_idx_l0_active_minus1,
                     PipeSlice().num_ref_idx_l1_active_minus1);
  dma.Results();
  dma.IdleResults();

  // The first two slots have the largest windows, so each list's nearest picture gets one.
  constexpr uint32_t kInOrder[reg::kReferenceSlots] = {0, 1, 2, 3};
  // Slots 1 and 2 trade places. With list 0 arriving in slots 0 and 1 and list 1 in 2 and 3, the
  // first pictures of the lists land in slots 0 and 1 and the second ones in 2 and 3.
  constexpr uint32_t kInterleaved[reg::kReferenceSlots] = {0, 2, 1, 3};
  const bool interleave =
      EncCommParams.search_range == kSearchFourReferences && list0 == 2 && list1 == 2;
  const uint32_t* const refSlotOrder = interleave ? kInterleaved : kInOrder;
  // The reference is taken by value because its slot is replaced before use. The SetReferenceWords
  // and DMA calls below must see the new slot.
  ForEachReference(list0, list1, [&](sSlotReference reference) {
    reference.slot = refSlotOrder[reference.slot];
    // Only list 0 references are doubled. The twin claims a second slot and later receives the
    // same reference word.
    const bool twin = reference.list == kList0 && dma.UsesTwinSlots();
    dma.ClaimSlot(reference);
    if (twin) {
      dma.ClaimSlot(reference.Twin());
    }
    SetReferenceWords(reference, twin);
    dma.Reference(reference);
  });

  const uint32_t references = list0 + list1;
  for (uint32_t slot = 0; slot < reg::kReferenceSlots; ++slot) {
    // While twin slots are in use, a slot beyond the reference count may hold a twin, so none are
    // cleared. The mapping word after this test is written for every slot, used or not, so no
    // earlier mapping lingers.
    if (slot >= references && !dma.UsesTwinSlots()) {
      SetSearchReference(EncCommParams, slot, 0);
      Encoder().Write(picture::kReference[slot], 0);
    }
    Encoder().Write(common::kReference[slot], EncCommParams.MERefIdxMapping[slot].all);
  }
  dma.FinishReferences(references);
}

// The search engines get the plain reference word. In synchronous mode the window is added
// afterwards, so only the mode-decision and picture registers see it.
void CHEVCController::SetReferenceWords(const sSlotReference& reference, bool twin) {
  const base::RegisterBlock encoder = Encoder();
  const uint32_t slot = reference.slot;
  uint32_t word = reference.Word();
  SetSearchReference(EncCommParams, slot, word);
  if (twin) {
    SetSearchReference(EncCommParams, reference.Twin().slot, word);
  }
  if (reference.list == kList0) {
    encoder.Write(common::kReferenceFetch, common::kReferenceFetchSetting);
  }

  if (EncCommParams.low_res_pipe_sync_mode) {
    // That LRME has searched list 1 in its second slot.
    const uint32_t searched = reference.list == kList0 ? slot : 1;
    // The bound keeps the index inside the per-histogram motion data. A reference beyond it gets
    // no window bits.
    word |= searched < kMotionHistograms ? WindowBits(EncCommParams.globalMotion[searched]) : 0;
    encoder.Write(md::kReference[searched], word);
  } else {
    encoder.Write(reg::lrme::kReference[slot], reg::reference_word::kInUse);
  }
  encoder.Write(picture::kReference[slot], word);
  if (twin) {
    encoder.Write(picture::kReference[reference.Twin().slot], word);
  }
}

// Settles how many rows this run covers and tells each unit that counts them. FillSliceFields
// later reads kPipeRows back, so this must run before RunPipe.
void CHEVCController::SetRows() {
  namespace slice_word = reg::avc::picture;
  const base::RegisterBlock encoder = Encoder();
  const bool withLrme = !EncCommParams.low_res_pipe_sync_mode;
  encoder.Write(me::kSlice, slice_word::kQp(EncCommParams.QPY) |
                                slice_word::kList0Last(PipeSlice().num_ref_idx_l0_active_minus1) |
                                slice_word::kList1Last(PipeSlice().num_ref_idx_l1_active_minus1));
  SetFirstRow(EncCommParams);
  encoder.Write(me::kHostOption, hostOptionB);

  // A reference, so the adjusted height is stored in the parameters, where SetFwParams and
  // FillOtherBlocks use it. Zero means the whole picture: with 68 macroblock rows it becomes 68,
  // and a given height of 5 is raised to 8.
  uint32_t& height = EncCommParams.context_height_in_mb;
  height = std::max(height != 0 ? height : EncCommParams.pic_height_in_mbs, kMinRows);
  const uint32_t firstRow = EncCommParams.encode_row_init;
  const uint32_t rows = std::max(RoundedRows(EncCommParams, firstRow), kMinRows);
  if (run_.reducedP) {
    Print("HEVC COMMON:: Adjusting contextHeight in MBs new = %d old = %d\n", rows, height);
  } else {
    Print("HEVC COMMON:: Adjusting contextHeight in MBs new = %d old = %d, init pos = %d \n", rows,
          height, firstRow);
  }

  // The row count has two field widths. Engines take the narrow one when the low-resolution search
  // runs with this pipe, to match the LRME registers, and the wide one otherwise.
  const uint32_t wide = rows & reg::rows::kCountMask;
  const uint32_t narrow = rows & reg::rows::kNarrowCountMask;
  encoder.Write(me::kRows, wide);
  if (withLrme) {
    encoder.Write(common::kLrmeRows, narrow);
    encoder.Write(reg::lrme::kRows, narrow);
  }
  for (const reg::SearchEngine& engine : SearchEngines(EncCommParams)) {
    encoder.Write(engine.rows, withLrme ? narrow : wide);
  }
  encoder.Write(common::kPipeRows, wide);
}

void CHEVCController::SetFwParams() {
  if (EncCommParams.fastSimFlags.for_fastSim) {
    Encoder().Write(md::kInterModes, 0);
    // A continued intra run whose context covers the whole picture returns early, and the units
    // keep the parameters they already have. SetRows must have run, since it turns a context
    // height of zero into the full height. Fast simulation never takes this exit.
    Encoder().Write(md::kSkipModes, 0);
  } else if (run_.intraContinuation && !run_.reducedP &&
             EncCommParams.context_height_in_mb >= EncCommParams.pic_height_in_mbs) {
    return;
  }
  SetMdFwParams();
  SetMeFwParams();
  SetRcrFwParams();
  if (!EncCommParams.bLargeIntraMode) {
    SetBefFwParams();
  }
}

// Relies on the slot mapping that SetReferences filled. Slots that are not enabled are skipped,
// and their weight registers are not touched.
void CHEVCController::SetWeights() {
  const base::RegisterBlock encoder = Encoder();
  const VEXO_PRED_WEIGHT_TABLE& wp = PipeSlice().wp;
  encoder.Write(picture::kWeighting,
                picture::kWeightedPred(hevc_pps.weighted_pred_flag) |
                    picture::kWeightedBipred(hevc_pps.weighted_bipred_flag) |
                    picture::kLumaDenominator(wp.luma_log2_weight_denom) |
                    picture::kChromaDenominatorDelta(wp.delta_chroma_log2_weight_denom));
  // Reset before counting, because FillMotionBlock hands the total to the motion micro-CPU and a
  // count carried over from the last frame would be too high.
  run_.weightedSlots = 0;
  for (uint32_t slot = 0; slot < reg::kReferenceSlots; ++slot) {
    const uMeRefIdxMapping mapping = EncCommParams.MERefIdxMapping[slot];
    if (!mapping.f.MeRamEn) {
      continue;
    }
    ++run_.weightedSlots;
    // Each slot owns kWeightWords consecutive registers, so the slot number is scaled to reach its
    // first one.
    WriteWeights(picture::kWeights[kWeightWords * slot], picture::kOffset, wp, mapping);
    const sInverseWeight inverse(wp, mapping);
    encoder.Write(me::Slot(slot).inverseWeight, inverse.word);
    if (!EncCommParams.low_res_pipe_sync_mode) {
      encoder.Write(reg::lrme::kInverseWeight[slot], inverse.word);
    }
    encoder.Write(md::kSatdScale[slot], inverse.satdScale);
  }
}

// Replaces the reference words with ones that carry the global-motion window, and adds a predictor
// for each slot. The slot number doubles as the list number, so each list can have one reference
// at most; the assertions check that slots 2 and 3 are free.
void CHEVCController::program_async_gmv_params() const {
  VRM_ASSERT(EncCommParams.MERefIdxMapping[2].f.MeRamEn == 0);
  VRM_ASSERT(EncCommParams.MERefIdxMapping[3].f.MeRamEn == 0);
  const base::RegisterBlock encoder = Encoder();
  const reg::SearchEngine& first = reg::kSearchEngines[0];
  for (uint32_t slot = 0; slot < kMotionHistograms; ++slot) {
    if (!EncCommParams.MERefIdxMapping[slot].f.MeRamEn) {
      continue;
    }
    const _globalMotionDetector_t& motion = EncCommParams.globalMotion[slot];
    const uint32_t window =
        reg::reference_word::kInUse | reg::reference_word::kList(slot) | WindowBits(motion);
    const uint32_t predictor =
        me::kPredictorX(motion.predictorX) | me::kPredictorY(motion.predictorY);
    // The first engine is named directly, so it gets the window whatever set SearchEngines returns
    // for these parameters. The loop further down covers that set.
    for (const base::Register32 reference :
         {first.fullPelReference, first.subPelReference, common::kReference, me::kReference,
          reg::mb_input::kReference}) {
      encoder.Write(reference[slot], window);
    }
    encoder.Write(me::Slot(slot).predictor, predictor);
    for (const reg::SearchEngine& engine : SearchEngines(EncCommParams)) {
      encoder.Write(engine.reference[slot], window);
      encoder.Write(engine.predictor[slot], predictor);
    }
  }
}

// CU QP deltas are switched on by the encoder's own QP modulation or MB input control, not by a
// PPS field. The chroma QP offsets are left out because they depend on the PPS index;
// ChromaOffsetBits supplies them.
uint32_t CHEVCController::PpsWord() const {
  const HEVC_PICTURE_HEADER_PARAMS& pps = hevc_pps;
  return pps_word::kConstrainedIntra(pps.constrained_intra_pred_flag) |
         pps_word::kTransformSkip(pps.transform_skip_enabled_flag) |
         pps_word::kCuQpDelta(EncCommParams.bEnableQPMod || EncCommParams.bEnableMBInputCtrl) |
         pps_word::kChromaOffsetList(pps.chroma_qp_offset_list_enabled_flag) |
         pps_word::kCuQpDeltaDepth(pps.diff_cu_qp_delta_depth) |
         pps_word::kChromaOffsetDepth(pps.diff_cu_chroma_qp_offset_depth) |
         pps_word::kTransquantBypass(pps.transquant_bypass_enabled_flag) |
         pps_word::kChromaOffsetListLast(pps.chroma_qp_offset_list_len_minus1) |
         pps_word::kWavefronts(pps.entropy_coding_sync_enabled_flag);
}

// An offset that was not given for this PPS counts as 0, so the kNotGiven marker never reaches the
// register fields.
uint32_t CHEVCController::ChromaOffsetBits(uint32_t ppsIndex) const {
  const auto given = [ppsIndex](std::span<const int32_t> offsets) {
    const uint32_t offset = ChromaQpOffset(offsets, ppsIndex);
    return offset != kNotGiven ? offset : 0;
  };
  return pps_word::kCbQpOffset(given(hevc_pps.pps_cb_qp_offset)) |
         pps_word::kCrQpOffset(given(hevc_pps.pps_cr_qp_offset));
}

void CHEVCController::SetSequenceWords(const VEXO_PICMGMT_PARAMS& pic) {
  const base::RegisterBlock encoder = Encoder();
  const auto write = [&](base::Register32 reg, uint32_t value, const char* label) {
    encoder.Write(reg, value);
    Print("HEVC PIPE:: %s.all %x\n", label, value);
  };
  // numFPCPUCand goes in unshifted and unmasked, so it must stay small enough not to run into the
  // fields beside it.
  encoder.Write(picture::kFlags, numFPCPUCand | picture::kColocated(pic.sRef.Colocated_L1[0] != 0) |
                                     picture::kPeriodicIntra(EncCommParams.idr_period != 0) |
                                     picture::kPipeMode(picture::kNormalPipeMode) |
                                     picture::kSearchRange(EncCommParams.search_range));
  Print("HEVC PIPE:: sps->pic_width_in_luma_samples %d sps->pic_height_in_luma_samples %d\n",
        EncCommParams.codedWidth, EncCommParams.codedHeight);
  write(picture::kPictureSize, PictureSizeWord(EncCommParams.codedWidth, EncCommParams.codedHeight),
        "PicSizeInMbs");
  Print("HEVC PIPE:: sps->bit_depth_luma_minus8 %d sps->bit_depth_chroma_minus8 %d\n",
        hevc_sps.bit_depth_luma_minus8, hevc_sps.bit_depth_chroma_minus8);
  write(picture::kBitDepths,
        picture::kLumaDepth(hevc_sps.bit_depth_luma_minus8) |
            picture::kChromaDepth(hevc_sps.bit_depth_chroma_minus8),
        "BitDepth");
  write(picture::kSps, SpsWord(hevc_sps), "SPS");
  write(picture::kPps, ppsWord_ | ChromaOffsetBits(EncCommParams.slicePPSIdIdx), "PPS");
  // The loop length comes from the Cb list, and one register takes the Cb and Cr offsets of the
  // same index. The two lists must therefore have the same length.
  for (uint32_t i = 0; i < std::ranges::size(hevc_pps.cb_qp_offset_list); ++i) {
    encoder.Write(picture::kChromaQpOffsets[i],
                  pps_word::kCbQpOffset(hevc_pps.cb_qp_offset_list[i]) |
                      pps_word::kCrQpOffset(hevc_pps.cr_qp_offset_list[i]));
  }
}

void CHEVCController::SetSliceWords() {
  const base::RegisterBlock encoder = Encoder();
  const HEVC_SLICE_HEADER_PARAMS& slice = PipeSlice();
  encoder.Write(picture::kSlice, SliceWord(slice, hevc_pps));
  Print("HEVC PIPE:: SliceHeader.all %x\n", SliceWord(slice, hevc_pps));
  // SetRows gives the same two list sizes to the motion unit, from the same slice header. A change
  // to one place needs the other as well.
  encoder.Write(picture::kLists, picture::kList0Last(slice.num_ref_idx_l0_active_minus1) |
                                     picture::kList1Last(slice.num_ref_idx_l1_active_minus1) |
                                     picture::kCollocatedIndex(slice.collocated_ref_idx));
  encoder.Write(picture::kQp, picture::kQpValue(EncCommParams.QPY));
  WriteRegisters(picture::kSliceTuning, sliceTuning_);
}

void CHEVCController::RunPipe(VEXO_PICMGMT_PARAMS* pPicParams) {
  const base::RegisterBlock encoder = Encoder();
  // The names bind by position, so the order of the members in fastSimFlags decides which flag is
  // which.
  const auto [for_fastSim, useMcpu] = EncCommParams.fastSimFlags;
  encoder.Write(hevc::prediction::kStart, reg::kGo);
  if (!EncCommParams.bLargeIntraMode && !EncCommParams.low_res_pipe_sync_mode) {
    CLrmeProgram::Start(EncCommParams.pipe_context_id);
  }
  encoder.Write(common::kPipeRun,
                PipeRunWord(EncCommParams, EncCommParams.result_context_id) | common::kRun);

  if (useMcpu) {
    ConfigureMCPUs(pPicParams);
    // In fast simulation the micro-CPUs are started from here, after their blocks are written.
    // Otherwise this method only configures them.
    if (for_fastSim) {
      using namespace reg::mcpu;
      RunMcpusDirectly({kMotionEst, kMbInput, kMd5, kRcr5, kBef5, kSeb5});
    }
  } else {
    ConfigureNoMCPUs();
    // ConfigureNoMCPUs starts the motion unit itself only for a stitching task, so the ordinary
    // start is given here, after the bypasses are set. Fast simulation leaves it out.
    if (!for_fastSim) {
      encoder.Write(me::kStart, reg::kGo);
    }
  }
  if (PipeSlice().slice_type != kSliceI) {
    StartSearchEngines(EncCommParams, !run_.reducedP);
  }
}

}  // namespace vexo
