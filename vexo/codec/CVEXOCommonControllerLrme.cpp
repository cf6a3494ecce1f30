// The low-resolution motion estimation stage, as far as both codecs run it alike. It is either a
// stage of its own, one frame ahead of the pipe, or programmed and started with the pipe.
#include "vexo/codec/CVEXOCommonController.h"
#include "vexo/pipe/motion_search.h"
#include "vexo/utils/hardware.h"

namespace vexo {

bool CVEXOCommonController::BeginLrme(const sEncodeCmd& cmd) {
  const VEXO_PICMGMT_PARAMS* const pPicParams = cmd.pPicParams;
  VRM_ASSERT(pPicParams);
  if (pPicParams->sRcUpdate.keyFrame) {
    EncCommParams.lrmeKeyFrameNumber = pPicParams->sFrameInfo.frameNumber;
  }

  namespace common = reg::common;
  if (!EncCommParams.low_res_pipe_sync_mode) {
    Encoder().Write(common::kPipeRun, PipeRunWord(EncCommParams, EncCommParams.result_context_id));
    return false;
  }
  if (!EncCommParams.bLrmeStandAlone) {
    constexpr uint32_t kContexts = common::kResultContext.Mask() | common::kPipeContext.Mask();
    Encoder().Modify(common::kPipeRun, ~kContexts, common::kWithoutLrme(true));
  }
  EncCommParams.bLrmeStatsExt |= pPicParams->sRcUpdate.bGlobalMotion != 0;
  EncCommParams.lrme_context_id = cmd.info.contextId;
  return true;
}

sRunPosition CVEXOCommonController::LrmePosition() const {
  const uint32_t row =
      Encoder().Read(reg::dma::read::kLrmeSource.position, reg::dma::source::kRowReached);
  return {row, row == base::AlignUp(EncCommParams.pic_height_in_mbs, 4) - 1};
}

void CVEXOCommonController::FinishLrmeRun(const sRunPosition& position) {
  const uint32_t context = EncCommParams.lrme_context_id;
  uint32_t* const filled =
      EncCommParams.lrmeResultByteCounts[EncCommParams.lrmeFrameCount % sLrmeState::kResultFrames];
  for (uint32_t i = 0; i < kLowResResultBuffers; ++i) {
    filled[i] += Encoder().Read(reg::dma::write::LowResResult(i).produced[context]);
  }
  EncCommParams.lrmeRowInitOfContext[context] = EncCommParams.lrme_row_init;
  EncCommParams.lrme_row_init = position.frameDone ? 0 : position.row + 1;
  EncCommParams.lrmeFrameCount += position.frameDone;
}

void CVEXOCommonController::processLowResMeStats(uint32_t width, uint32_t height) {
  namespace lrme = reg::lrme;
  LowResMeStats& stats = EncCommParams.lowResMeStats;
  if (EncCommParams.IsHevc()) {
    ReadRegisters(lrme::kZeroMotionSad, stats.SadSumZero);
    ReadRegisters(lrme::kCostSum, stats.CostSum);
  }

  // The estimator pads the small picture to multiples of 16, and counts the padding as black.
  ReadRegisters(lrme::kLumaHistogram, stats.HistBinCount);
  const uint32_t columns = width / 4;
  const uint32_t lines = height / 4;
  const uint32_t padding = base::AlignUp(columns, 16) * base::AlignUp(lines, 16) - columns * lines;
  if (padding <= lrme::kBinCount.Get(stats.HistBinCount[0])) {
    stats.HistBinCount[0] -= padding;
  }

  ReadRegisters(lrme::kHorizontalSum, stats.BinWeightedMVHrzSum);
  ReadRegisters(lrme::kVerticalSum, stats.BinWeightedMVVrtSum);
  ReadRegisters(lrme::kZeroMotionBins, stats.ZeroMVBinCnt);
  for (uint32_t slot = 0; slot < kMotionHistograms && EncCommParams.bLrmeStatsExt; ++slot) {
    ReadRegisters(lrme::kPeaks[kMotionPeaks * slot], stats.MotionHistPeaks[slot]);
  }
}

void CVEXOCommonController::DeriveLumaStats() {
  processLowResMeStats(EncCommParams.codedWidth, EncCommParams.codedHeight);
  EncCommParams.weightedPrediction.derive_async_wp_params(
      EncCommParams.lowResMeStats, EncCommParams.wpSlot, EncCommParams.bit_depth);
}

void CVEXOCommonController::CollectLrmePassStats() {
  if (EncCommParams.GathersPassStatistics()) {
    DeriveLumaStats();
    multiPass_.CollectMultiPassStats_LRME(&EncCommParams, EncCommParams.pipe_context_id);
  }
}

void CVEXOCommonController::ReportLrme(const sRunPosition& position, uint32_t sliceNumber) {
  SendStageReport(NOTIFICATION_GET_LRME_STATS_DONE,
                  {.frameNumber = EncCommParams.LrmeContext().frameInfo.frameNumber,
                   .frame_done = position.frameDone,
                   .error = VEXO_FW_SUCCESS,
                   .lrmeIncluded = 0,
                   .sliceNumber = sliceNumber});
}

}  // namespace vexo
