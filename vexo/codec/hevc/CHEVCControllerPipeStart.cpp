// The start of an HEVC run of the pipe: the frame's slices, references, search and QP.
#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "vexo/codec/hevc/CHEVCController.h"
#include "vexo/headers/Slice_headers_util.h"

namespace vexo {
namespace {

using base::DivideRoundingUp;

/// Above this frame rate the static areas are sampled over a cycle twice as long.
constexpr uint32_t kHighFrameRate = 120;

// Where the filtered activity starts again after a rate control reset.
constexpr uint32_t kInitialActivity = 1000;

}  // namespace

// Settles the frame's parameters first and touches the pipe only afterwards: slices, references,
// search range and QP, then the reset, the registers and at last the micro-CPUs. A run that
// continues a frame skips the decisions and inherits those of the run before.
int CHEVCController::ProcessPipeStart(const sEncodeCmd& cmd) {
  Print(" + CHEVCController::ProcessPipeStart thread:%p pipe_context_id %d\n", ThreadId(),
        cmd.info.contextId);
  VEXO_PICMGMT_PARAMS* const pPicParams = cmd.pPicParams;
  VRM_ASSERT(pPicParams);
  const uint32_t* const counters = EncCommParams.cpmuCounters;
  cpmuInit(GetCpmuBase(), counters[0], counters[1], counters[2], counters[3]);
  // The push is made before anything of this frame is programmed, and only where a sequence
  // starts, at the key frame or on a rate control reset. Fast simulation goes without it.
  if (!EncCommParams.fastSimFlags.for_fastSim &&
      (pPicParams->sFrameInfo.frameNumber == EncCommParams.lrmeKeyFrameNumber ||
       pPicParams->sRcUpdate.rcReset)) {
    RcrFifoPush();
  }
  DebugEncode(cmd.info.contextId, pPicParams);
  // In low_res_pipe_sync_mode both values are left as they stand, and the command's are not taken
  // here.
  if (!EncCommParams.low_res_pipe_sync_mode) {
    EncCommParams.lrme_context_id = cmd.info.contextId;
    EncCommParams.bGlobalMotion = pPicParams->sRcUpdate.bGlobalMotion;
  }

  // Must be read before BeginPipeRun sets up the new run, because ContinueFrame needs the context
  // of the run before to copy its slice header and reference set.
  const uint32_t previousContext = EncCommParams.pipe_context_id;
  BeginPipeRun(cmd);
  EncCommParams.hierarchicalMode = static_cast<HIERARCHICAL_MODE>(pPicParams->hierarchicalMode);
  run_.lastFrame = cmd.info.lastFrame;
  run_.isLastPInGop = cmd.info.isLastPInGop;
  TakeRegions(pPicParams);
  Print("pPicParams->sFrameInfo.PicOrderCntVal %d\n", pPicParams->sFrameInfo.PicOrderCntVal);

  if (EncCommParams.PipeContext().restart) {
    ContinueFrame(cmd, previousContext);
  } else {
    PrepareFrame(cmd);
  }
  // With rate control on, the pipe context's own copy of the slice holds the firmware's decisions,
  // so the tuning comes from there; otherwise the host's slice is used directly.
  LoadSliceTuning(EncCommParams.rc_flag != VEXO_RC_OFF ? PipeSlice() : *cmd.pHevcSlice);

  ChooseShortcuts(cmd);
  // The registers are written between this reset and StartMcpus, so the micro-CPUs begin only when
  // the setup is whole.
  ResetPipeWithMcpusHalted();
  if (run_.reducedP) {
    setPipe4PFrame(pPicParams);
  } else {
    setPipe(pPicParams);
  }
  StartMcpus(EncCommParams.qpModOpt4);
  Print(" - CHEVCController::ProcessPipeStart\n");
  return 0;
}

/// At the start of a sequence, pushes one made-up block through the reconstruction's FIFO.
void CHEVCController::RcrFifoPush() const {
  namespace rcr = reg::hevc::rcr;
  static constexpr reg::mcpu::Unit kMcpu = reg::mcpu::kUnits[reg::mcpu::kRcr5];
  // The entries must keep their order: the block is described first, then the start bit is set,
  // and the mailbox command that makes the micro-CPU act on it comes last.
  static constexpr sRegisterValue kPush[] = {
      {rcr::kFifoSelect, 1}, {rcr::kTools, 2},
      {rcr::kFifoMode, 0xB}, {rcr::kPushPosition, 0},
      {rcr::kPushModes, 0},  {rcr::kPushFlags, 0xF0000000},
      {rcr::kStart, 1},      {kMcpu.mailbox, reg::mcpu::kFifoPush},
  };
  Print("+ CHEVCController::RcrFifoPush\n");
  RunRegisterProgram(kPush);
  // Busy-waits until the micro-CPU reports the push with the same bit that was sent to its
  // mailbox.
  while ((Encoder().Read(kMcpu.interruptStatus) & reg::mcpu::kFifoPush) == 0) {
  }
  Encoder().Write(kMcpu.interruptStatus, ~0u);
  Print("- CHEVCController::RcrFifoPush\n");
}

// Scales the host's regions to the coded size and derives their block rectangles from the scaled
// ones, so both tables describe the same area. The count is checked first because the tables hold
// at most kMaxRegions entries.
void CHEVCController::TakeRegions(const VEXO_PICMGMT_PARAMS* pPicParams) {
  VRM_ASSERT(pPicParams->regionCount <= kMaxRegions);
  sRegionTable& table = EncCommParams.regions;
  table.count = pPicParams->regionCount;
  for (uint32_t i = 0; i < table.count; ++i) {
    const sRect& given = pPicParams->regions[i];
    const sRect& rect = table.rects[i] =
        ScaleRegion(given, EncCommParams.width, EncCommParams.height);
    sJOLVEKRect_blk& blocks = table.blocks[i] = RegionBlocks(rect);
    // The reference points into the table, so widening changes the stored entry and the block
    // trace below shows the widened rectangle.
    if (IsHlg() && !EncCommParams.qpModOpt4) {
      WidenRegion(&blocks, EncCommParams.width, EncCommParams.height);
    }
    Print("ROIDebug pPicParams sRect i (iX, iY, iWidth, iHeight, iBase): %d %d %d %d %d %d\n", i,
          given.iX, given.iY, given.iWidth, given.iHeight, given.iBase);
    Print("ROIDebug EncCommParams sRect i (iX, iY, iWidth, iHeight): %d %d %d %d %d\n", i, rect.iX,
          rect.iY, rect.iWidth, rect.iHeight);
    Print(
        "ROIDebug EncCommParams sJOLVEKRect_blk i (iX0, iY0, iX1, iY1, iWidth, iHeight): %d %d %d "
        "%d %d %d %d\n",
        i, blocks.iX0, blocks.iY0, blocks.iX1, blocks.iY1, blocks.iWidth, blocks.iHeight);
    Print("ROIDebug EncCommParams sJOLVEKRect_blk i (iConfidence, iRoll, iYaw): %d %d %d %d\n", i,
          rect.iConfidence, rect.iRoll, rect.iYaw);
  }
}

// Copies only the fields that lie before the member named header, so what the target holds from
// there on survives. A field added to the struct is carried over only if it is declared ahead of
// that member. With memmove the two slices may be the same object, which happens when a frame
// continues in the same context.
void CHEVCController::CopySlice(HEVC_SLICE_HEADER_PARAMS* to,
                                const HEVC_SLICE_HEADER_PARAMS& from) {
  std::memmove(to, &from, offsetof(HEVC_SLICE_HEADER_PARAMS, header));
}

// A map of zeros puts all rows in slice 0 and needs no flag. The flag is only ever set here, so a
// flag that came in with the copied slice stays.
void CHEVCController::NoteSliceMap(HEVC_SLICE_HEADER_PARAMS* slice) {
  if (std::ranges::any_of(slice->slices_map_rows, [](uint8_t index) { return index != 0; })) {
    slice->sliceMapPresent = 1;
  }
}

// The order matters: the slices give the reference counts, rate control may reduce them, and only
// then can the search range be fitted to them. The QP comes last because it uses the slice type
// and frame order settled before.
void CHEVCController::PrepareFrame(const sEncodeCmd& cmd) {
  VEXO_PICMGMT_PARAMS* const pPicParams = cmd.pPicParams;
  const bool layered = EncCommParams.hierarchicalMode != kHierarchyNone;
  _sVEXOFrameInfo& frame = EncCommParams.PipeContext().frameInfo;
  frame.temporalId = layered ? cmd.info.temporalId : 0;
  frame.hierarchyLayer = layered ? cmd.info.hierarchyLayer : 0;
  // This is the host's number; with rate control on, ChooseReferences replaces it with the one
  // derived from the slice.
  frame.PicOrderCntVal = pPicParams->sFrameInfo.PicOrderCntVal;
  BeginFrameStatistics();
  TakeSlices(cmd);
  CountActiveReferences();
  // Reset for each new frame, since the layered B case below and ChooseSearchRange both overwrite
  // it and would otherwise carry one frame's choice into the next.
  EncCommParams.search_range = EncCommParams.configuredSearchRange;

  if (EncCommParams.rc_flag != VEXO_RC_OFF) {
    ChooseReferences(pPicParams);
    ScheduleStaticAreaSamples();
    if (layered && IsBFrame(frame.frameType)) {
      EncCommParams.search_range = kSearch192x96;
    }
  }
  ChooseSearchRange();
  TakeResultBuffers(*pPicParams);
  TakeFrameBuffers(cmd);
  // ContinueFrame measures the restart row against this height to tell whether the run before
  // stopped on the grid.
  if (slice_encoding_mode) {
    EncCommParams.context_height_in_mb = contextHeightMB;
  }
  if (EncCommParams.rc_flag != VEXO_RC_OFF) {
    ChooseQp(pPicParams);
  } else {
    TakeHostQp();
  }
}

void CHEVCController::TakeSlices(const sEncodeCmd& cmd) {
  HEVC_SLICE_HEADER_PARAMS& slice = PipeSlice();
  if (!EncCommParams.low_res_pipe_sync_mode) {  // or the LRME has copied it, and added weights
    CopySlice(&slice, *cmd.pHevcSlice);
  }
  // The controller's own assignment of rows replaces the host's map. It has to be in place before
  // NoteSliceMap and CountSlices look at the map.
  if (slice_encoding_mode) {
    std::ranges::copy(sliceContextOfRow, slice.slices_map_rows);
  }
  NoteSliceMap(&slice);
  // Kept for each context, so that a continued frame can take it from the context of its previous
  // run.
  sliceRps_[EncCommParams.pipe_context_id] = *cmd.pSliceRps;
  run_.lambdaRow = slice.lambdaRow;
  // A quarter of the macroblocks is the number of 32x32 units, so 120 by 68 gives 2040. The last
  // argument is the index of the last row of units, 33 when the shift is 1.
  CountSlices(EncCommParams.pic_width_in_mbs * EncCommParams.pic_height_in_mbs / 4,
              slice.sliceInsertionCtuNum, slice.slices_map_rows,
              (EncCommParams.pic_height_in_mbs >> EncCommParams.mbRowShift) - 1);
}

// Carries a stopped frame on in this run: it copies the slice header and reference set, then opens
// a new slice if the stop left none to go on with. References and QP are not chosen again.
void CHEVCController::ContinueFrame(const sEncodeCmd& cmd, uint32_t previousContext) {
  PrintRestart();
  const HEVC_SLICE_HEADER_PARAMS& previous = hevc_slice_header_params[previousContext];
  HEVC_SLICE_HEADER_PARAMS& slice = PipeSlice();

  // What the firmware has put into the header is only in the copy of the run before.
  const bool ownHeader = slice_encoding_mode || EncCommParams.rc_flag != VEXO_RC_OFF;
  CopySlice(&slice, ownHeader ? previous : *cmd.pHevcSlice);
  sliceRps_[EncCommParams.pipe_context_id] =
      ownHeader ? sliceRps_[previousContext] : *cmd.pSliceRps;

  // A run that was stopped off the grid of contexts has no segment to go on with.
  const uint32_t row = EncCommParams.encode_row_init;
  // Both 0 and UINT32_MAX stand for no segment period.
  const bool segments = slice.segmentRowPeriod != 0 && slice.segmentRowPeriod != UINT32_MAX;
  if (base::RemainderOrSelf(row, EncCommParams.context_height_in_mb) != 0 && !segments) {
    // The old count is the new slice's index: a frame with one slice gets index 1 and a count of
    // 2.
    const uint8_t newSlice = EncCommParams.slices_per_frame++;
    const uint32_t firstRow = row >> EncCommParams.mbRowShift;
    for (uint32_t i = 0; i < sizeof(slice.slices_map_rows); ++i) {
      // Rows coded earlier keep their slices. With a context height of 16 and a restart at row 40,
      // the remainder of 8 calls for a new slice, and with a shift of 1 it owns the map from row
      // 20 on.
      slice.slices_map_rows[i] = i < firstRow ? previous.slices_map_rows[i] : newSlice;
    }
  }
  // Repeated after the edit, because a map that was all zeros in the previous run may now name a
  // second slice.
  NoteSliceMap(&slice);
}

// The slice syntax stores counts minus one, so a stored -1 stands for an empty list and gives 0.
void CHEVCController::CountActiveReferences() {
  EncCommParams.activeReferences[kList0] = PipeSlice().num_ref_idx_l0_active_minus1 + 1;
  EncCommParams.activeReferences[kList1] = PipeSlice().num_ref_idx_l1_active_minus1 + 1;
}

// Runs the firmware's own reference handling: picture order, reference set, picture buffer, slice
// header. The set is made from the choice known beforehand, so it may have to be made again once
// the picture buffer has chosen.
void CHEVCController::ChooseReferences(VEXO_PICMGMT_PARAMS* pPicParams) {
  VRM_ASSERT(hHevcDPB != NULL);
  const uint32_t context = EncCommParams.pipe_context_id;
  HEVC_SLICE_HEADER_PARAMS& slice = PipeSlice();
  _sVEXOFrameInfo& frame = EncCommParams.PipeContext().frameInfo;
  // Gets the slice by pointer and so comes first; the slice type and the order count's low bits
  // are read from the slice only afterwards.
  VEXO_HEVC_Update_POClsb_SliceType(&EncCommParams, &slice, EncCommParams.hierarchicalMode,
                                    EncCommParams.MaxPicOrderCntLsb, context);
  const bool intra = slice.slice_type == kSliceI;
  // The last argument is true for an IDR frame, and also for an intra slice when groups of
  // pictures are closed.
  frame.PicOrderCntVal = referenceSets_.BeginPicture(
      slice.slice_pic_order_cnt_lsb, intra,
      (intra && EncCommParams.bClosedGop) || frame.frameType == kFrameIdr);
  DeriveReferenceSet();

  // A copy by value, as ManageDPB hands out a pointer to referenceChoice to be filled in; without
  // the copy the comparison below would have nothing to compare with.
  const sHevcReferenceChoice before = referenceChoice;
  ManageDPB(pPicParams);
  PrepareSliceHeader(context);

  // A set that names the one reference was made from the frame before's choice.
  if (referenceChoice.framesSkipped != before.framesSkipped ||
      ((run_.lastFrame || referenceChoice.framesSkipped != 0) &&
       referenceChoice.l0aPictureOrder != before.l0aPictureOrder)) {
    // The second pass reads referenceChoice again, which now holds this frame's choice, and
    // overwrites the context's reference set.
    DeriveReferenceSet();
  }

  // Signed on purpose: with no reference frames allowed this is -1, which CountActiveReferences
  // turns into a count of 0.
  const int32_t last = max_num_ref_frames - 1;
  slice.num_ref_idx_l0_active_minus1 = std::min(slice.num_ref_idx_l0_active_minus1, last);
  slice.num_ref_idx_l1_active_minus1 = std::min(slice.num_ref_idx_l1_active_minus1, last);
  // The counts taken in PrepareFrame are stale once the header is prepared and clamped, and
  // ChooseSearchRange works from these.
  CountActiveReferences();
  frame.nal_unit_type = slice.nal_unit_type;
  referenceSets_.EndPicture(slice.slice_pic_order_cnt_lsb);
}

// Fills the context's reference set from the frame, the picture buffer and the latest reference
// choice. It can run twice for one frame. With an IDR period of 1 no frame refers to another, so
// the set is left untouched.
void CHEVCController::DeriveReferenceSet() {
  if (EncCommParams.idr_period == 1) {
    return;
  }
  HEVC_SLICE_RPS* const rps = &sliceRps_[EncCommParams.pipe_context_id];
  const sReferenceSetFrame frame = {.frameInfo = EncCommParams.PipeContext().frameInfo,
                                    .slice_type = PipeSlice().slice_type,
                                    .slice_pic_order_cnt_lsb = PipeSlice().slice_pic_order_cnt_lsb,
                                    .hierarchicalMode = EncCommParams.hierarchicalMode,
                                    .dpb = *hHevcDPB,
                                    .lastChoice = referenceChoice};
  referenceSets_.SetRpsVars(frame, rps, hevc_rps.ltrps);

  Print("+ CHEVCController::calc_rps\n");
  referenceSets_.calc_rps(frame, &hevc_rps, rps);
  if (OrdersByPoc()) {
    Print("+ CHEVCController::program_sh_rps_hierarchical \n");
    if (frame.frameInfo.frameType == kFrameI) {
      Print("Update last CRA POC %d\n", referenceSets_.LastCraPoc());
    }
    Print("- CHEVCController::program_sh_rps_hierarchical \n");
  }
  Print("- CHEVCController::calc_rps\n");
}

// Gives the picture buffer the order counts that the reference set allows before, after and for
// later pictures, and gets the choice back in referenceChoice. The identifiers can be published
// only after that call.
void CHEVCController::ManageDPB(VEXO_PICMGMT_PARAMS* pPicParams) {
  Print(" + CHEVCController::ProcessManageHevcDPB thread:%p\n", ThreadId());
  const H265ManageDPBBufferParams frame = {
      DpbFrame(&EncCommParams.PipeContext(), pPicParams, EncCommParams.frame_num),
      &referenceChoice,
      referenceSets_.PicOrderCntVal(),
      referenceSets_.PocStCurrBefore.First(kMaxListReferences),
      referenceSets_.PocStCurrAfter.First(kMaxListReferences),
      referenceSets_.PocStFoll.First(kMaxListReferences)};
  hHevcDPB->ManageDPBBuffer(frame, EncCommParams.low_res_pipe_sync_mode);
  PublishReferenceIds();
  Print(" - CHEVCController::ProcessManageDPB\n");
}

void CHEVCController::PublishReferenceIds() {
  auto& sequence = EncCommParams.sliceHeader.referenceSequence;
  // Stops the build if the two arrays differ in size, since the memcpy takes its length from the
  // target alone.
  static_assert(sizeof(sequence) == sizeof(referenceChoice.sequenceNumbers));
  std::memcpy(sequence, referenceChoice.sequenceNumbers, sizeof(sequence));
}

void CHEVCController::PrepareSliceHeader(uint32_t context) {
  VEXO_HEVC_PrepareSliceHeader(&EncCommParams, &hevc_sps, &hevc_pps,
                               &hevc_slice_header_params[context], context, OrdersByPoc(),
                               EncCommParams.bClosedGop, referenceSets_.LastCraPoc());
}

/// Spreads three samples over a cycle that fits the pattern of frames. The static-area task needs
/// the cycle's last frame to make its map in.
void CHEVCController::ScheduleStaticAreaSamples() {
  const uint32_t GOP_M = EncCommParams.gop_m;
  const bool fast = EncCommParams.ui32ExpectedFrameRate > kHighFrameRate;
  const bool layered = EncCommParams.hierarchicalMode != kHierarchyNone;
  const bool task = EncCommParams.eStaticAreasLowQpSel == STATICAREAS_LOWQP_TASK;
  // The schedule is a part of EncCommParams itself, so these assignments change the shared
  // parameters directly.
  sStaticAreaSchedule& cycle = EncCommParams;

  if (layered) {
    cycle.ibPeriod = fast ? 8 : 4;
  } else {
    // Without layers the cycle follows the distance between P frames. A distance of 1 would be too
    // short for three samples, so it is stretched to 3, or to 4 for the task; a distance of 2
    // becomes 4.
    cycle.ibPeriod = GOP_M == 1 ? (task ? 4 : 3) : GOP_M == 2 ? 4 : GOP_M;
  }
  cycle.ibStartIdx = layered || (GOP_M != 1 && GOP_M != 3);
  // For a layered fast cycle of 8 this is 7, so the samples fall on 1, 3 and 6 and frame 7 stays
  // free. At normal rates the layered cycle of 4 samples frames 1, 2 and 3.
  const uint32_t last = cycle.ibPeriod - ((layered || task) && fast ? 1 : 0);
  cycle.ibSampleTwo = last / 2;
  cycle.ibSampleThree = last - 1;

  // The general rule would put the third sample on the cycle's last frame, so the samples move to
  // 0, 1 and 2 and leave frame 3 for the map.
  if (task && !fast && layered && GOP_M == 1) {
    cycle.ibStartIdx = 0;
    cycle.ibSampleTwo = 1;
    cycle.ibSampleThree = 2;
  } else {
    // Here the third sample is folded onto the second: in a cycle of 4 both fall on frame 2, which
    // again leaves frame 3 free.
    cycle.ibSamplesCoincide = task && !fast && !layered;
    if (cycle.ibSamplesCoincide) {
      cycle.ibSampleThree = cycle.ibSampleTwo;
    }
  }
  Print("IBDebug GOP_M %d ibPeriod %d ibStartIdx %d ibSampleTwo %d ibSampleThree %d\n", GOP_M,
        cycle.ibPeriod, cycle.ibStartIdx, cycle.ibSampleTwo, cycle.ibSampleThree);
}

// Fits the window to the final number of references, so it must run after the last
// CountActiveReferences; a later recount would undo the reference dropped here.
void CHEVCController::ChooseSearchRange() {
  uint8_t* const counts = EncCommParams.activeReferences;
  const uint32_t references = counts[kList0] + counts[kList1];

  // With fewer than four references the full window pays better, and it has room for two.
  if (EncCommParams.search_range == kSearchFourReferences && references < reg::kReferenceSlots) {
    EncCommParams.search_range = kSearch192x96;
    // Three references are cut to two by taking one from the longer list: 2 and 1, or 1 and 2,
    // become 1 and 1, and 3 and 0 become 2 and 0. Only the working counts change, not the slice
    // header.
    if (references == 3 && counts[kList0] != 0) {
      --counts[counts[kList0] > counts[kList1] ? kList0 : kList1];
    }
  }
  // Global motion is judged by the configured range, so the low-resolution search keeps it even if
  // the pipe's own range was replaced for this frame.
  EncCommParams.lrme_search_range = EncCommParams.configuredSearchRange == kSearchGlobalMotion
                                        ? +kSearchGlobalMotion
                                        : EncCommParams.search_range;
}

/// A result channel hangs when its transfer does not end with a row, unless the end falls on an
/// even 64-byte unit. The host leaves room to move each buffer by one.
void CHEVCController::TakeResultBuffers(const VEXO_PICMGMT_PARAMS& pic) {
  constexpr uint32_t kUnit = 64;
  constexpr uint32_t kRowCounterMask = 0x7F;
  // Each coding tree unit yields 96 bytes, so a picture 120 macroblocks wide fills 60 * 96 / 64 =
  // 90 units in a row.
  const uint32_t rowUnits = DivideRoundingUp(96 * (EncCommParams.pic_width_in_mbs / 2), kUnit);
  const uint32_t ctuRows = EncCommParams.pic_height_in_mbs / 2;

  for (const uint32_t odd : {0, 1}) {
    Print(odd ? "ODD-NUMBERED DMA CHANNELS\n" : "EVEN-NUMBERED DMA CHANNELS\n");
    // The rows alternate between the even and odd channels, and the even ones get the extra row:
    // 35 rows split into 18 and 17.
    const uint32_t units = rowUnits * ((ctuRows + 1 - odd) / 2);
    uint32_t offset = 0;
    // The row length is cut to seven bits before the test. Rows of 90 units pass, as 17 * 90 is a
    // multiple of 90. Rows of 135 units count as 7, and 17 * 135 = 2295 leaves 6; since 2295 is
    // odd, the base moves up by 64 bytes.
    if (base::RemainderOrSelf(units, rowUnits & kRowCounterMask) == 0) {
      Print("  PASS case.\n");
    } else if (units % 2 != 0) {
      offset = kUnit;
      Print(
          "%s HANG case. Program BaseAddr to an odd 64B alignment (BaseAddr[6] == 1) to work "
          "around.\n",
          odd ? " " : "");
    } else {
      Print(
          " HANG case. Program Base Address to an even 64B alignment (BaseAddr[6] == 0) to work "
          "around.\n");
    }
    // The step of two starts at odd, so each offset reaches only the channels it was worked out
    // for.
    for (uint32_t i = odd; i < kLowResResultBuffers; i += 2) {
      EncCommParams.low_res_results_addr[i] =
          base::Low32(pic.sLowResOutput.LowResResults[i]) + offset;
    }
  }
}

// Asks the rate controller for the frame's QP, copies its limits and estimates into the
// controller, and expresses the QP as a delta in the slice header.
void CHEVCController::ChooseQp(const VEXO_PICMGMT_PARAMS* pPicParams) {
  const VEXO_PICMGMT_RC_UPDATE_DATA& update = pPicParams->sRcUpdate;
  const _sVEXOFrameInfo& frame = EncCommParams.PipeContext().frameInfo;
  HEVC_SLICE_HEADER_PARAMS& slice = PipeSlice();
  TakeFirstPassSummaries(pPicParams);
  // The filters and counters that live outside the rate controller are put back to their starting
  // values before it is asked for a QP.
  if (update.rcReset) {
    deringStrength = kInitialDeringStrength;
    EncCommParams.avg_var_filtered = kInitialActivity;
    EncCommParams.cycleIndex = 0;
    EncCommParams.staticArea.bCbp0CntBufReset = true;
    EncCommParams.LowerDeltaQP = InitialLowerDeltaQp();
  }
  // The layer has to be known to the rate controller before the call below chooses a QP for it.
  if (EncCommParams.hierarchicalMode != kHierarchyNone) {
    hRateControl->updateTempID(frame.temporalId, frame.hierarchyLayer);
  }

  // Must stay ahead of the assignment below, which overwrites the last frame's QP.
  EncCommParams.prevqp = EncCommParams.QPY;
  EncCommParams.QPY =
      hRateControl->RateControl({.nonB = slice.slice_type != kSliceB,
                                 .sliceType = slice.slice_type,
                                 .encodeOrder = EncCommParams.frame_num,
                                 .displayOrder = frame.frameNumber,
                                 .intraRefresh = EncCommParams.qpModOpt4,
                                 .hint = activityHint,
                                 .gradualRateChange = update.bTransitionToPOnly != 0,
                                 .onIntraOnly = update.onIntraOnly != 0,
                                 .staticFrame = update.staticFrame != 0,
                                 .forceStatic = update.forceStatic,
                                 .qpHint = qpHint},
                                update.keyFrame);
  // These copies outlive the call: at the end of the pipe run, UpdateUltraFlatDelta works with the
  // minimum QP and the 8x8 block count.
  curMinQp = hRateControl->CurMinQp();
  curMaxQp = hRateControl->CurMaxQp();
  blockCount8x8 = hRateControl->BlockCount8x8();
  activityEstimate = base::SaturatingCast<int32_t>(hRateControl->Complexity().complexityPow);
  EncCommParams.mini_gop_qp_scale = hRateControl->Level();

  // Cleared before SliceQp is given the slice, so that no earlier delta enters the difference. If
  // the slice's QP is 26 and the chosen one 30, the delta is 4; a QP above max_qp_limit leaves it
  // at 0.
  slice.slice_qp_delta = 0;
  if (EncCommParams.QPY <= EncCommParams.max_qp_limit) {
    slice.slice_qp_delta = EncCommParams.QPY - SliceQp(slice);
  }
}

// Without rate control the host's slice decides. The limits are opened to the full range, and the
// temporal layer is taken from the slice instead of the command.
void CHEVCController::TakeHostQp() {
  HEVC_SLICE_HEADER_PARAMS& slice = PipeSlice();
  curMinQp = 0;
  curMaxQp = EncCommParams.maxQp;
  EncCommParams.PipeContext().frameInfo.temporalId = slice.temporalId;
  // With temporal layers in use, the layer number itself becomes the delta, so layer 2 is coded 2
  // steps above layer 0. This replaces the host's delta and must happen before SliceQp reads the
  // slice.
  if (EncCommParams.numTemporalLayers != 0) {
    slice.slice_qp_delta = slice.temporalId;
  }
  EncCommParams.QPY = SliceQp(slice);
}

// Flattens the prediction tuning into consecutive words: two reference words, the two scale tables
// row by row, then the host's word. The order is the layout of sliceTuning_, which must have room
// for all of them.
void CHEVCController::LoadSliceTuning(const HEVC_SLICE_HEADER_PARAMS& slice) {
  const sHevcMvPrediction& tuning = slice.mvPrediction;
  uint32_t* word = sliceTuning_;
  *word++ = tuning.refIds;
  *word++ = tuning.collocatedRefIds;
  for (const auto* table : {&tuning.mvScale, &tuning.collocatedMvScale}) {
    for (const auto& row : *table) {
      // The copy returns the position after its last word, which is where the next row or the
      // closing word goes.
      word = std::ranges::copy(row, word).out;
    }
  }
  *word = tuning.hostTuning;
}

/// Registers keep their values over a reset of the pipe, so a frame that is like this stream's last
/// need not have all of them written again.
void CHEVCController::ChooseShortcuts(const sEncodeCmd& cmd) {
  const VEXO_PICMGMT_PARAMS& pic = *cmd.pPicParams;
  const eFrameType type = pic.sFrameInfo.frameType;
  const uint8_t list0Count = EncCommParams.activeReferences[kList0];

  // Conditions on the stream's setup and this frame's mode: the short path is for layered P coding
  // without global motion, low-resolution sync or fast simulation.
  const bool allowed = pic.bAllowReducedP && !EncCommParams.fastSimFlags.for_fastSim &&
                       EncCommParams.hierarchicalMode == kHierarchyLayeredP &&
                       !EncCommParams.low_res_pipe_sync_mode && !EncCommParams.bGlobalMotion &&
                       EncCommParams.search_range != kSearchGlobalMotion;
  // The frame must match the last one in type, list 0 count and effort mode, since registers that
  // depend on these would otherwise hold outdated values. The count is the one left by
  // ChooseSearchRange.
  const bool alike = type == kFrameP && previousFrameType == kFrameP &&
                     list0Count == previousList0Count &&
                     pic.sRcUpdate.effortMode == previousEffortMode;
  // Another client's run in between would have left its own values in the registers, and a
  // continued frame needs its restart position programmed, so both take the full path.
  run_.reducedP = allowed && alike && cmd.info.sameClient && !EncCommParams.PipeContext().restart;
  run_.intraContinuation =
      EncCommParams.idr_period == 1 && cmd.info.sameClient && !pic.sRcUpdate.bReprogram;

  // Updated on every run, whichever path is taken, and only after the comparisons above; done
  // earlier, each frame would be compared with itself.
  previousFrameType = type;
  previousEffortMode = pic.sRcUpdate.effortMode;
  previousList0Count = list0Count;
}

}  // namespace vexo
