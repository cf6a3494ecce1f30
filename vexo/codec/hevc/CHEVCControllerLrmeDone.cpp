// What becomes of the statistics of an HEVC frame's low-resolution motion estimation: global motion
// and weights for the pipe, or the host's copy of it all.
#include <cstring>

#include "vexo/abi/coded_data.h"
#include "vexo/codec/hevc/CHEVCController.h"
#include "vexo/pipe/motion_search.h"
#include "vexo/utils/MappedMemory.h"

namespace vexo {

namespace lrme = reg::lrme;

void CHEVCController::ProcessLRMEDone() {
  Print("+ CVEXOCommonController::ProcessLRMEDone thread:%p\n", ThreadId());
  const sRunPosition position = LrmePosition();
  if (EncCommParams.low_res_pipe_sync_mode) {
    FinishLrmeRun(position);
    DeriveLumaStats();
    if (LrmeSlice().slice_type != kSliceI) {
      DeriveMotionAndWeights(&LrmeSlice());
    }
  } else {
    CollectLrmePassStats();
  }
  if (EncCommParams.bLrmeStandAlone) {
    processLrmeResults();
    CollectDataFromLrme();
  }

  const uint32_t shift = EncCommParams.mbRowShift;
  const uint32_t currCtuRow =
      position.frameDone ? (EncCommParams.pic_height_in_mbs >> shift) - 1 : position.row >> shift;
  VRM_ASSERT(currCtuRow < VEXOVIDEOENCODER_MAX_NUMBER_OF_SLICES_SUPPORTED_BY_VEXO);
  const uint32_t sliceNumber = LrmeSlice().slices_map_rows[currCtuRow];
  Print("lrmddone: currCtuRow = %d, curr_slice_number = %d \n", currCtuRow, sliceNumber);
  ReportLrme(position, sliceNumber);
}

void CHEVCController::DeriveMotionAndWeights(HEVC_SLICE_HEADER_PARAMS* slice) {
  for (uint32_t slot = 0; slot < kMotionHistograms && EncCommParams.bLrmeStatsExt; ++slot) {
    if (EncCommParams.MERefIdxMapping[slot].f.MeRamEn) {
      _globalMotionDetector_t* const detector = &EncCommParams.globalMotion[slot];
      detector->width = base::AlignUp(EncCommParams.codedWidth, 16);
      detector->height = base::AlignUp(EncCommParams.codedHeight, 16);
      detector->rangeMode = EncCommParams.search_range;
      load_parameters(detector, EncCommParams.lowResMeStats, slot);
      get_global_mv_params(detector);
    }
  }
  if (IsWeighted(slice->slice_type)) {
    EncCommParams.weightedPrediction.computeWeights(
        EncCommParams.bit_depth, false, EncCommParams.wpRefSlots, EncCommParams.wpSlot, &slice->wp,
        slice->num_ref_idx_l0_active_minus1, slice->num_ref_idx_l1_active_minus1,
        slice->slice_type);
  }
  CWeightedPrediction::finalizeWeightsSEs(slice);
}

/// Gives the host the two result buffers of the first reference, one behind the other.
void CHEVCController::processLrmeResults() const {
  const uint32_t* const results = EncCommParams.low_res_results_addr;
  if (results[0] == 0 || results[1] == 0 || EncCommParams.lrme_stats_addr == 0) {
    return;
  }
  const uint32_t size = LowResResultBytes(EncCommParams);
  Print("processLrmeResults: Lrme Results one row size %d ...\n", size);
  const MappedMemory stats(EncCommParams.lrme_stats_addr, 2 * size);
  for (const uint32_t i : {0, 1}) {
    std::memcpy(stats.As<uint8_t>() + i * size, MappedMemory(results[i], size).As<void>(), size);
  }
}

void CHEVCController::CollectDataFromLrme() const {
  const sStageContext& context = EncCommParams.LrmeContext();
  const _sVEXOFrameInfo& frame = context.frameInfo;
  const MappedRecord<CODED_DATA_HDR> header(context.codedDataHeaderAddr);
  Print("+ CHEVCController::CollectDataFromLrme lrme_context_id %d coded_data_hdr %p, FT %d\n",
        EncCommParams.lrme_context_id, static_cast<void*>(header.get()), frame.frameType);
  header->parameterSetBits = EncCommParams.header_len_bits;
  header->cabacZeroWords = 0;
  header->frameNumber = frame.frameNumber;
  header->frameType = frame.frameType;
  header->nonReference = context.referenceInfo.nonReference;
  header->temporalId = frame.temporalId;
  header->nalUnitType = frame.nal_unit_type;
  Print("+ CHEVCController::CollectDataFromLrme FT %d\n", frame.frameType);

  const LowResMeStats& raw = EncCommParams.lowResMeStats;
  sCodedLrmeStats& out = header->lrme;
  for (uint32_t i = 0; i < reg::kReferenceSlots; ++i) {
    out.SadSumZero[i] = lrme::kSad.Get(raw.SadSumZero[i]);
    out.CostSum[i] = raw.CostSum[i];
    Print("SadSumZero[%d], CostSum[%d]: %d, %d\n", i, i, out.SadSumZero[i], out.CostSum[i]);
  }
  for (uint32_t bin = 0; bin < kLumaHistogramBins; ++bin) {
    out.HistBinCount[bin] = lrme::kBinCount.Get(raw.HistBinCount[bin]);
  }
  const uint32_t* const sample = &out.HistBinCount[25];
  Print("HistBinCount: %d, %d, %d, %d \n", sample[0], sample[1], sample[2], sample[3]);
  for (uint32_t slot = 0; slot < kMotionHistograms; ++slot) {
    CollectMotionHistogram(slot, &out);
  }
}

void CHEVCController::CollectMotionHistogram(uint32_t slot, sCodedLrmeStats* out) const {
  _globalMotionDetector_t motion;
  load_parameters(&motion, EncCommParams.lowResMeStats, slot);
  out->BinWeightedMVHrzSum[slot] = motion.horizontalSum;
  out->BinWeightedMVVrtSum[slot] = motion.verticalSum;
  out->ZeroMVBinCnt[slot] = motion.zeroMotionCount;
  Print("BinWeightedMVHrzSum[%d], BinWeightedMVVrtSum[%d], ZeroMVBinCnt[%d]: (%d, %d, %d)\n", slot,
        slot, slot, motion.horizontalSum, motion.verticalSum, motion.zeroMotionCount);
  for (uint32_t i = 0; i < kMotionPeaks; ++i) {
    const auto [x, y, count] = motion.peaks[i];
    out->MotionHistPeaks[slot][i] = {static_cast<int8_t>(x), static_cast<int8_t>(y),
                                     static_cast<uint16_t>(count)};
    Print("MotionHistPeaks[%d][%d]: (%d, %d) BinCount %d\n", slot, i, x, y, count);
  }
}

}  // namespace vexo
