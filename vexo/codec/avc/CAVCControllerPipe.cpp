// The registers of one H.264 run of the pipe, other than its DMA channels.
#include <algorithm>

#include "vexo/codec/avc/CAVCController.h"
#include "vexo/pipe/CAvcPipeDma.h"
#include "vexo/pipe/motion_search.h"
#include "vexo/registers/avc.h"

namespace vexo {
namespace {

namespace avc = reg::avc;
namespace common = reg::common;
namespace me = reg::me;
namespace picture = avc::picture;

// Shared with CAvcPipeDma, so the slot loops here cover the same slots as the DMA channels it
// programs.
constexpr uint32_t kSlots = CAvcPipeDma::kSlots;

constexpr uint32_t kMinRows = 6;  // of a run

// Upper bounds for the four sub-pel lambda registers of a slot, in register order: the largest
// values of 14, 12, 10 and 8 bits. SetQuantiser clamps to them.
constexpr uint32_t kSubPelLambdaLimits[] = {0x3FFF, 0xFFF, 0x3FF, 0xFF};
constexpr uint32_t kSearchBias[] = {0x40, 0xC0, 0xC0};
constexpr uint32_t kSearchCostLimit = 0x3FFFF;
constexpr uint32_t kSearchCandidates = 0x0100000C;
constexpr uint32_t kSearchRefinement = 0x0010000A;

// Baseline becomes 0, Main 1 and any other profile 2, so High (100) gives 2.
uint32_t ProfileCode(uint32_t profile_idc) {
  constexpr uint32_t kBaseline = 66;
  constexpr uint32_t kMain = 77;
  return profile_idc == kBaseline ? 0 : profile_idc == kMain ? 1 : 2;
}

/// ITU-T H.264, 8.4.2.3: the two weights of a bi-predicted block must not sum to too much.
bool WeightsMayBeCombined(const H264_PRED_WEIGHT_TABLE& wp, uint32_t a, uint32_t b) {
  // The sum must lie in -128 to 128, or to 127 when the log2 denominator is 7. Two weights of 64
  // add up to 128, which passes with a denominator of 6 and fails with 7.
  const auto fits = [](int32_t sum, uint32_t log2Denominator) {
    return sum >= -128 && sum <= (log2Denominator == 7 ? 127 : 128);
  };
  const auto chromaFits = [&](uint32_t component) {
    return fits(wp.chroma_weight[kList0][a][component] + wp.chroma_weight[kList1][b][component],
                wp.chroma_log2_weight_denom);
  };
  // One pair of entries passes only if luma and both chroma components fit; luma and chroma are
  // each tested against their own denominator.
  return fits(wp.luma_weight[kList0][a] + wp.luma_weight[kList1][b], wp.luma_log2_weight_denom) &&
         chromaFits(0) && chromaFits(1);
}

// Both SetMotionSlice and SetPictureBlock build their slice word here with the same QP, so the
// motion search and the picture block agree on slice type, list sizes and weight denominators. A
// field added here reaches both registers.
uint32_t SliceWord(const H264_SLICE_HEADER_PARAMS& slice, uint32_t qp) {
  return picture::kSliceType(slice.slice_type) |
         picture::kDirectSpatial(slice.direct_spatial_mv_pred_flag) |
         picture::kList0Last(slice.num_ref_idx_l0_active_minus1) |
         picture::kList1Last(slice.num_ref_idx_l1_active_minus1) |
         picture::kLumaDenominator(slice.wp.luma_log2_weight_denom) |
         picture::kChromaDenominator(slice.wp.chroma_log2_weight_denom) | picture::kQp(qp);
}

// Skip stays on unless disable_skip_mode is set, while direct mode follows the slice type alone.
// Like SliceWord, it serves the motion search and the picture block alike.
uint32_t SkipDirectWord(const sCodingTools& tools, SliceType sliceType) {
  return picture::kSkip(!tools.disable_skip_mode) | picture::kDirect(sliceType == kSliceB);
}

}  // namespace

// Programs a whole run and starts it. The order carries dependencies: SetRows settles the row
// count that SetPictureBlock writes and the height that RunPipe reads back, and the starts in
// RunPipe come last, after the registers they act on. EncCommParams.QPY and currSliceHeaderSlot
// must be set by ProcessPipeStart beforehand.
void CAVCController::setPipe(VEXO_PICMGMT_PARAMS* pPicParams) {
  Print("+ CAVCController::SetPipe\n");
  const CAvcPipeDma dma(ProgramInputs(pPicParams), avc_sps);
  // Collocated data counts as present only for a B slice with a non-zero list 1 buffer address.
  // The same answer goes to the DMA outputs, the motion search and the picture flags, which must
  // not disagree.
  const bool colocated =
      currSliceHeaderSlot->slice_type == kSliceB && pPicParams->sRef.Colocated_L1[0] != 0;

  // The clock goes on before any other register of the run is written.
  Encoder().Write(common::kClockEnable, 1);
  dma.SharedWindows();
  dma.NeighbourRows();
  SetFrameConfig();
  dma.Results();
  SetReferences(dma);
  const uint32_t rows = SetRows();
  dma.Inputs();
  dma.Outputs(colocated);

  SetQuantiser();
  SetMotionSlice(colocated);
  // In low_res_pipe_sync_mode the picture weights, inverse weights and SATD scales are left as
  // they are. The weights of the motion search do not depend on this, since SetReferences has
  // already written them.
  if (!EncCommParams.low_res_pipe_sync_mode) {
    SetWeights();
  }
  PrintSearchSettings(*this, EncCommParams);
  SkipFirmwareDataInFastSim(EncCommParams);
  SetPictureBlock(rows, colocated);
  SetModes();
  SetReconstruction();
  SetDeblocking();
  StartLrmeWithPipe(dma, pPicParams);
  RunPipe(pPicParams);
  Print("- CAVCController::SetPipe\n");
}

// The pipe gets the coded size and the search engines the picture's own width and height. The
// range differs as well: the pipe and the engines take search_range as configured, the motion
// search takes what FixedSearchRange makes of it.
void CAVCController::SetFrameConfig() {
  namespace config = reg::frame_config;
  const base::RegisterBlock encoder = Encoder();
  const SliceType sliceType = currSliceHeaderSlot->slice_type;
  const uint32_t range = EncCommParams.search_range;
  encoder.Write(common::kFrameConfig, CommonFrameConfigWord(EncCommParams, sliceType, range,
                                                            avc_sps.bit_depth_luma_minus8,
                                                            avc_sps.bit_depth_chroma_minus8));
  encoder.Write(common::kPictureSize,
                PictureSizeWord(EncCommParams.codedWidth, EncCommParams.codedHeight));

  // The search engines, like the LRME, take 10-bit pictures only in their HEVC mode.
  for (const reg::SearchEngine& engine : SearchEngines(EncCommParams)) {
    encoder.Write(engine.frameConfig, FrameConfigWord(EncCommParams, range) | config::kWide(true) |
                                          config::kHevc(EncCommParams.bit_depth > 8));
    encoder.Write(engine.pictureSize, PictureSizeWord(EncCommParams.width, EncCommParams.height));
    encoder.Write(engine.lrmePictureSize,
                  NarrowPictureSizeWord(EncCommParams.width, EncCommParams.height));
  }
  encoder.Write(me::kFrameConfig, FrameConfigWord(EncCommParams, FixedSearchRange(range)) |
                                      config::kWide(true) | config::kSliceType(sliceType));
}

// Puts the slots into a known idle state first and then claims one for each reference of the
// slice. ResetSlots and IdleResults must stay ahead of the loop, or they would undo what ClaimSlot
// and Reference set up. ReferenceControls follows once the references are in place.
void CAVCController::SetReferences(const CAvcPipeDma& dma) {
  const base::RegisterBlock encoder = Encoder();
  const H264_SLICE_HEADER_PARAMS& slice = *currSliceHeaderSlot;
  encoder.Write(common::kReferenceFetch, common::kReferenceFetchSetting);
  dma.ResetSlots();
  dma.PrintListSizes(slice.num_ref_idx_l0_active_minus1, slice.num_ref_idx_l1_active_minus1);
  dma.IdleResults();

  ForEachReference(slice, [&](const sSlotReference& reference) {
    const uint32_t slot = reference.slot;
    const bool list0 = reference.list == kList0;
    // The slot indexes several register arrays below, so it is checked before its first use.
    VRM_ASSERT(slot < kSlots);
    dma.ClaimSlot(reference);
    encoder.Write(picture::kReference[slot], reference.Word());
    // The search engines get the same reference word as the pipe, so both look at one picture for
    // a slot.
    SetSearchReference(EncCommParams, slot, reference.Word());
    // The list 0 mask is written only when a list 0 reference turns up; a slice without references
    // leaves it alone.
    if (list0) {
      encoder.Write(me::kList0Mask, me::kList0All);
    }
    // Distance scale factors are indexed by the entry in the list, but the costs below by slot.
    // The two numbers may differ for one reference, so they are not interchangeable.
    encoder.Write((list0 ? me::kDistScaleFactorL0 : me::kDistScaleFactorL1)[reference.entry],
                  DistScaleFactor[reference.list][reference.entry]);
    encoder.Write((list0 ? me::kReferenceCostL0 : me::kReferenceCostL1)[slot], me::kReferenceCost);
    // Each slot owns kWeightWords consecutive registers, so slot 1 starts at index kWeightWords.
    WriteWeights(me::kWeights[kWeightWords * slot], avc::kWeightOffset, slice.wp,
                 EncCommParams.MERefIdxMapping[slot]);
    dma.Reference(reference);
    encoder.Write(common::kReference[slot], EncCommParams.MERefIdxMapping[slot].all);
  });
  // The slice header stores the count less one, so a stored 0 is written as 1.
  encoder.Write(me::kList0Count, slice.num_ref_idx_l0_active_minus1 + 1);
  dma.ReferenceControls();
}

// Returns the rounded row count, at least kMinRows: a rounded count of 4 becomes 6. The height in
// EncCommParams is not rounded; it only gets the full picture height when it was 0, and RunPipe
// later relies on that default. The reference to the field is what makes the default stick.
uint32_t CAVCController::RowsOfRun() {
  uint32_t& height = EncCommParams.context_height_in_mb;
  if (height == 0) {
    height = EncCommParams.pic_height_in_mbs;
  }
  const uint32_t rows =
      std::max(RoundedRows(EncCommParams, EncCommParams.encode_row_init), kMinRows);
  Print("AVC COMMON:: Adjusting contextHeight new = %d old = %d\n", rows, height);
  return rows;
}

// Gives one row count to the motion search, the search engines and the pipe, each through the
// count mask. The caller gets the unmasked number, which goes on to the picture block.
uint32_t CAVCController::SetRows() {
  const base::RegisterBlock encoder = Encoder();
  SetFirstRow(EncCommParams);
  const uint32_t rows = RowsOfRun();
  encoder.Write(me::kRows, rows & reg::rows::kCountMask);
  for (const reg::SearchEngine& engine : SearchEngines(EncCommParams)) {
    encoder.Write(engine.rows, rows & reg::rows::kCountMask);
  }
  encoder.Write(common::kPipeRows, rows & reg::rows::kCountMask);
  encoder.Write(me::kHostOption, 0);
  return rows;
}

// Spreads the frame's QP and the lambdas derived from it over the blocks that need them.
// Everything here follows from EncCommParams.QPY, so the QP must be final before this runs.
void CAVCController::SetQuantiser() {
  const base::RegisterBlock encoder = Encoder();
  const uint32_t qp = EncCommParams.QPY;
  const uint32_t nQuant = 16 * MotionLambda(qp);
  // Multiplies by nQuant and divides by 1024, with 512 added to round to nearest. A lambda of 100
  // with a MotionLambda of 4 gives nQuant 64, then (6400 + 512) >> 10 = 6, for an exact 6.25. The
  // product is taken in 32 bits and must fit them.
  const auto scaled = [nQuant](uint32_t lambda) { return (lambda * nQuant + 512) >> 10; };
  Print("AVC COMMON:: QPY %d nQuant %d\n", qp, nQuant);

  encoder.Write(avc::intra_est::kQp, qp);
  // Each entropy buffer has its own QP register, and they all take the same value.
  FillRegisters(avc::cavlc::kQp, kEntropyBuffers, qp);
  encoder.Write(avc::recon_luma::kQp, qp);
  encoder.Write(avc::intra_est::kQuantiser, nQuant);
  encoder.Write(avc::recon_luma::kQuantiser, nQuant);

  // The search settings go to every slot, whether or not a reference has claimed it.
  for (uint32_t slot = 0; slot < kSlots; ++slot) {
    const me::SlotSearch search = me::Slot(slot);
    FillRegisters(search.fullPelLambda, 3, scaled(EncCommParams.ME_FullPelLambda));
    // One scaled lambda is cut to the limit of each register. A scaled value of 0x500 is written
    // as 0x500, 0x500, 0x3FF and 0xFF.
    for (uint32_t i = 0; i < std::ranges::size(kSubPelLambdaLimits); ++i) {
      encoder.Write(search.subPelLambda[i],
                    std::min(scaled(EncCommParams.ME_SubPelLambda), kSubPelLambdaLimits[i]));
    }
    WriteRegisters(search.bias, kSearchBias);
    encoder.Write(search.costLimit, kSearchCostLimit);
    encoder.Write(search.candidates, kSearchCandidates);
    encoder.Write(search.refinement, kSearchRefinement);
    encoder.Write(search.predictor, 0);
    encoder.Write(search.secondPredictor, 0);
  }
  // The mode decision lambdas use the same scaling as the search lambdas, but without a clamp.
  encoder.Write(avc::mode_decision::kIntraLambda, scaled(EncCommParams.MD_IntraLambda));
  encoder.Write(avc::mode_decision::kInterLambda, scaled(EncCommParams.MD_InterLambda));
}

void CAVCController::SetMotionSlice(bool colocated) {
  const base::RegisterBlock encoder = Encoder();
  const H264_SLICE_HEADER_PARAMS& slice = *currSliceHeaderSlot;
  encoder.Write(me::kColocated, me::kColocatedPresent(colocated));
  encoder.Write(me::kSlice, SliceWord(slice, EncCommParams.QPY));
  encoder.Write(me::kDirectControl, me::kDirectSetting);
  encoder.Write(me::kSkipDirect, SkipDirectWord(EncCommParams, slice.slice_type));
  // The motion search takes just the profile and the direct 8x8 inference flag; the mask drops the
  // other fields of the SPS word, which SetPictureBlock writes in full.
  encoder.Write(me::kSequence,
                SpsWord() & (picture::kProfile.Mask() | picture::kDirect8x8Inference.Mask()));
}

// Writes the picture block's copy of the weights, next to the motion search copy from
// SetReferences. The inverse weight and the SATD scale come from one sInverseWeight, so they match
// each other for a slot.
void CAVCController::SetWeights() {
  const H264_PRED_WEIGHT_TABLE& wp = currSliceHeaderSlot->wp;
  for (uint32_t slot = 0; slot < kSlots; ++slot) {
    const uMeRefIdxMapping mapping = EncCommParams.MERefIdxMapping[slot];
    // A slot without a reference is passed over and its registers keep their contents.
    if (!mapping.f.MeRamEn) {
      continue;
    }
    WriteWeights(picture::kWeights[kWeightWords * slot], avc::kWeightOffset, wp, mapping);
    const sInverseWeight inverse(wp, mapping);
    Encoder().Write(me::Slot(slot).inverseWeight, inverse.word);
    Encoder().Write(avc::mode_decision::kSatdScale[slot], inverse.satdScale);
    Print("AVC_MODEDECISIONCONFIG_MESATDSCALING(%d) = %x\n", slot, inverse.satdScale);
  }
}

// Monochrome is sent as 4:2:0 together with the monochrome flag, so the format field never says
// 4:0:0. The unary plus makes the constant a plain integer for the conditional.
uint32_t CAVCController::SpsWord() const {
  const bool monochrome = avc_sps.chroma_format_idc == kChroma400;
  return picture::kChromaFormat(monochrome ? +kChroma420 : avc_sps.chroma_format_idc) |
         picture::kMonochrome(monochrome) |
         picture::kTransformBypass(avc_sps.qpprime_y_zero_transform_bypass_flag) |
         picture::kDirect8x8Inference(avc_sps.direct_8x8_inference_flag) |
         picture::kProfile(ProfileCode(avc_sps.profile_idc));
}

// ppsIndex affects the two chroma QP offsets; the remaining fields come straight from avc_pps.
uint32_t CAVCController::PpsWord(uint32_t ppsIndex) const {
  return picture::kCbQpOffset(ChromaQpOffset(avc_pps.chroma_qp_index_offset, ppsIndex)) |
         picture::kCrQpOffset(ChromaQpOffset(avc_pps.second_chroma_qp_index_offset, ppsIndex)) |
         picture::kConstrainedIntra(avc_pps.constrained_intra_pred_flag) |
         picture::kTransform8x8(avc_pps.transform_8x8_mode_flag) |
         picture::kWeightedPred(avc_pps.weighted_pred_flag) |
         picture::kWeightedBipred(avc_pps.weighted_bipred_idc);
}

// Finds the stored copy of a picture register by its distance in words from kFlags: a register 8
// bytes further on has index 2. The register must not lie before kFlags, and the distance must
// stay inside the context's row of pictureWords.
uint32_t& CAVCController::PictureWord(uint32_t context, base::Register32 reg) {
  return pictureWords[context][(reg.offset - picture::kFlags.offset) / sizeof(uint32_t)];
}

// Fills the picture block through two helpers. write sets a register; keep also stores the value
// in pictureWords for the current pipe context. The stored ones are the flags, the first row, the
// slice word and the skip and direct word.
void CAVCController::SetPictureBlock(uint32_t rows, bool colocated) {
  const H264_SLICE_HEADER_PARAMS& slice = *currSliceHeaderSlot;
  const auto write = [this](base::Register32 reg, uint32_t value, const char* label = nullptr) {
    Encoder().Write(reg, value);
    if (label != nullptr) {
      Print("AVC PIPE:: %s %x\n", label, value);
    }
  };
  const auto keep = [&](base::Register32 reg, uint32_t value, const char* label = nullptr) {
    // The assignment yields the stored word, so the register and the copy receive the same value
    // from one expression.
    write(reg, PictureWord(EncCommParams.pipe_context_id, reg) = value, label);
  };

  keep(picture::kFlags, picture::kEnable | picture::kWide(EncCommParams.bWidthAtLeast192) |
                            picture::kColocated(colocated));
  write(picture::kPictureSize,
        NarrowPictureSizeWord(EncCommParams.codedWidth, EncCommParams.codedHeight),
        "PicSizeInMbs.all");
  keep(picture::kFirstRow, picture::kFirstRowValue(EncCommParams.encode_row_init));
  write(picture::kRows, picture::kRowCount(rows));
  Print("AVC PIPE:: ContextHeight %x\n", rows);
  write(picture::kSps, SpsWord(), "SPS.all");

  // The index must be set before PpsWord uses it to pick the chroma offsets, and the assertion
  // keeps it within the PPS range.
  EncCommParams.slicePPSIdIdx = PpsIndexOf(slice.pic_parameter_set_id);
  VRM_ASSERT(EncCommParams.slicePPSIdIdx < VEXO_MAX_NUMBER_OF_PPS);
  write(picture::kPps, PpsWord(EncCommParams.slicePPSIdIdx), "PPS.all");
  keep(picture::kSlice, SliceWord(slice, EncCommParams.QPY), "SliceHeader.all");
  keep(picture::kSkipDirect, SkipDirectWord(EncCommParams, slice.slice_type), "SkipDirectEnable");
}

// Merges the permitted modes into the cost rows of the current QP and writes the result.
// modeBlock, chosen in ProcessPipeStart, selects the set of modes for the slice type.
void CAVCController::SetModes() {
  namespace md = avc::mode_decision;
  constexpr uint32_t kExplicitWeights = 1;
  const base::RegisterBlock encoder = Encoder();
  const H264_SLICE_HEADER_PARAMS& slice = *currSliceHeaderSlot;
  sModeDecisionTable& table = modeDecisionTable;

  // With two slots, a B slice has the first entry of each list.
  if (avc_pps.weighted_bipred_idc == kExplicitWeights && slice.slice_type == kSliceB &&
      !WeightsMayBeCombined(slice.wp, 0, 0)) {
    // Bans bi-prediction when explicit weights of the first two references sum out of range. This
    // has to precede the reads of the table below, or the ban would miss this run. It changes the
    // member table, so it outlasts the call.
    table.BanBiPrediction();
  }

  // Sets the allowed field of each word and leaves the cost beside it. The span refers to the
  // table's own row, so the table itself is updated, and the returned span hands that row to
  // WriteRegisters. from needs at least as many entries as words.
  const auto takeAllowed = [](std::span<uint32_t> words, const auto& from) {
    for (uint32_t i = 0; i < words.size(); ++i) {
      words[i] = md::kAllowed.Set(words[i], from[i]);
    }
    return words;
  };
  WriteRegisters(avc::intra_est::kModes,
                 takeAllowed(table.intraModes[EncCommParams.QPY],
                             table.IntraSizes(modeBlock == sModeDecisionTable::kIntraBlock)));

  const uint32_t* const modes = table.blocks[modeBlock][sModeDecisionTable::kUnlimitedRow];
  // These writes must stay ahead of the cost words written to the same register array below; in
  // the other order the bare mode words would replace the costs.
  for (uint32_t mode = md::kFirstPartition; mode < md::kModeCount; ++mode) {
    if (modes[mode] != md::kNeutralMode) {  // which the reset has left there
      encoder.Write(md::kModes[mode], modes[mode]);
    }
  }
  WriteRegisters(md::kModes, takeAllowed(table.cost[EncCommParams.QPY], modes));
}

// Loads prepared register programs for the scaling lists, the rounding and the coefficient
// cancelling, with the transform and skip settings in between.
void CAVCController::SetReconstruction() {
  const base::RegisterBlock encoder = Encoder();
  RunRegisterProgram(programs.scalingLists);
  encoder.Write(avc::recon_luma::kTransformSizes,
                avc::recon_luma::kTransformMode(EncCommParams.mode_8x8_transform));
  encoder.Write(avc::recon_luma::kSkipMode, recon_luma_skip_mode);
  Print("AVC PIPE:: AVC_RECONLCONFIG_SKIPMODE %x\n", recon_luma_skip_mode);
  encoder.Write(avc::recon_chroma::kSkipMode, recon_chroma_skip_mode);
  Print("AVC PIPE:: AVC_RECONCCONFIG_SKIPMODE %x\n", recon_chroma_skip_mode);
  RunRegisterProgram(currSliceHeaderSlot->slice_type == kSliceI ? programs.roundingI
                                                                : programs.roundingP);
  RunRegisterProgram(programs.coeffCancel);
}

void CAVCController::SetDeblocking() {
  namespace deblock = avc::deblock;
  const base::RegisterBlock encoder = Encoder();
  const H264_SLICE_HEADER_PARAMS& slice = *currSliceHeaderSlot;
  const uint32_t control = deblock::kDisableIdc(slice.disable_deblocking_filter_idc) |
                           deblock::kAlphaOffset(slice.slice_alpha_c0_offset_div2) |
                           deblock::kBetaOffset(slice.slice_beta_offset_div2);
  // In large intra mode neither the enable nor the control word is written, though the control
  // word is still printed and the buffer tables below are still filled.
  if (!EncCommParams.bLargeIntraMode) {
    encoder.Write(deblock::kEnable, 1);
    encoder.Write(deblock::kControl, control);
  }
  for (uint32_t slot = 0; slot < kSlots; ++slot) {
    // List 0 references are found by their index, while any list 1 reference maps to the first
    // list 1 position. referenceBuffers is read only for an enabled slot; the others get
    // kNoBuffer.
    const auto reference = EncCommParams.MERefIdxMapping[slot].f;
    const uint32_t position =
        reference.List == kList0 ? reference.RefIdx : +CWeightedPrediction::kFirstL1;
    const uint32_t buffer = reference.MeRamEn ? referenceBuffers[position] : deblock::kNoBuffer;
    // H.264 filter strength depends on whether neighbouring blocks use the same pictures, not the
    // same indices. The tables therefore give a buffer for each slot, the same one under both
    // lists.
    encoder.Write(deblock::kBufferL0[slot], buffer);
    encoder.Write(deblock::kBufferL1[slot], buffer);
  }
  FillRegisters(deblock::kBufferFlags, kSlots, 0);
  Print("AVC PIPE:: DeblockControl.all %x\n", control);
}

// Enables the pipe's interrupts in every mode and then decides about the LRME. With
// low_res_pipe_sync_mode nothing more happens here. Otherwise it shares the pipe's context, and
// large intra mode idles its source channel instead of programming a run.
void CAVCController::StartLrmeWithPipe(const CAvcPipeDma& dma, VEXO_PICMGMT_PARAMS* pPicParams) {
  EnablePipeInterrupts(EncCommParams, common::kAvcPipeDone);
  if (EncCommParams.low_res_pipe_sync_mode) {
    return;
  }
  EncCommParams.lrme_context_id = EncCommParams.pipe_context_id;
  if (EncCommParams.bLargeIntraMode) {
    Encoder().Write(reg::dma::read::kLrmeSource.control, reg::dma::kIdle);
    dma.ScaledSourceControl(false);
  } else {
    setLRME(nullptr, pPicParams);
  }
}

// Starts the run in one of four ways, by useMcpu and for_fastSim. ConfigureMCPUs is called once
// whenever micro-CPUs are used: before the prediction and deblocking starts in fast simulation,
// after them otherwise. The motion search is started by register here only when both flags are
// clear.
void CAVCController::RunPipe(VEXO_PICMGMT_PARAMS* pPicParams) {
  const base::RegisterBlock encoder = Encoder();
  const auto [for_fastSim, useMcpu] = EncCommParams.fastSimFlags;
  encoder.Write(common::kPipeRun,
                PipeRunWord(EncCommParams, EncCommParams.pipe_context_id) | common::kRun);
  encoder.Write(me::kHostOption, 0);
  // Overwrites the rounded count that SetRows put in this register with the height as it stands in
  // EncCommParams. The pipe and search engine row registers are not touched here.
  encoder.Write(me::kRows, EncCommParams.context_height_in_mb & me::kRowsMask);

  if (useMcpu && for_fastSim) {
    ConfigureMCPUs(pPicParams);
  }
  encoder.Write(avc::luma_prediction::kStart, reg::kGo);
  encoder.Write(avc::chroma_prediction::kStart, reg::kGo);
  encoder.Write(avc::deblock::kStart, reg::kGo);
  if (!useMcpu) {
    Print("+ CAVCController::ConfigureNoMCPUs\n");
    Print("- CAVCController::ConfigureNoMCPUs\n");
    if (!for_fastSim) {
      encoder.Write(me::kStart, reg::kGo);
    }
  } else if (for_fastSim) {
    using namespace reg::mcpu;
    RunMcpusDirectly(
        {kMotionEst, kCavlc, kMbInput, kIntraEst, kModeDecision, kReconLuma, kReconChroma});
  } else {
    ConfigureMCPUs(pPicParams);
  }

  if (currSliceHeaderSlot->slice_type != kSliceI) {
    StartSearchEngines(EncCommParams, true);
  }
}

}  // namespace vexo
