// Which static-area map the HEVC motion-estimation micro-CPU gets for a frame, and the QP step of
// its flagged blocks: a fresh map on some P frames, the last one again on intra frames, none in
// between. The host may make the map itself.
#include <algorithm>

#include "base/arithmetic.h"
#include "vexo/abi/coded_data.h"
#include "vexo/codec/hevc/CHEVCController.h"
#include "vexo/codec/hevc/mcpu_blocks.h"
#include "vexo/registers/mcpu.h"
#include "vexo/staticarea/static_area.h"

namespace vexo {
namespace {

using namespace hevc_blocks;

enum eDelivery : uint32_t {
  kDeliverNone = 0,
  kDeliverResend = 1,
  kDeliverFresh = 2,
  kDeliverHold = 3,
};

constexpr uint32_t kRcrBitmap = 0xD24;  // one bit for each block that coded no residual

}  // namespace

uint32_t CHEVCController::StaticMapWords() const {
  const sCommonParams& p = EncCommParams;
  const uint32_t stride = p.staticMapWordsPerRow;
  if (p.width > 1920 || p.height > 1088) {
    return stride + p.valid_mb_height * stride / 2;
  }
  return p.valid_mb_height * stride;
}

void CHEVCController::SendStaticMap() const {
  CVEXOCommonController::SendStaticMap(reg::mcpu::kUnits[reg::mcpu::kMotionEst].Data(me::kMap),
                                       StaticMapWords());
}

void CHEVCController::DeliverLowerQpMap(const VEXO_PICMGMT_PARAMS& pic, sQpModFrame* frame,
                                        sFrameBlocks* blocks) {
  if (EncCommParams.PipeContext().restartRow != 0) {
    return;
  }
  if (EncCommParams.eStaticAreasLowQpSel == STATICAREAS_LOWQP_HOST) {
    DeliverHostMap(pic, blocks);
  } else {
    DeliverOwnMap(pic, *frame, blocks);
  }
}

void CHEVCController::DeliverHostMap(const VEXO_PICMGMT_PARAMS& pic, sFrameBlocks* blocks) {
  const sHostStaticArea& host = pic.sRcUpdate.staticArea;
  const std::optional<int32_t> delta =
      ApplyHostStaticMap(host, EncCommParams.valid_mb_count,
                         reg::mcpu::kUnits[reg::mcpu::kMotionEst].Data(me::kMap), StaticMapWords());
  staticDelivery_.mapSent = host.command == kStaticAreaRestart || delta.has_value();
  blocks->me.SetSigned(me::kLowerDeltaQp, delta.value_or(0));
  if (delta.has_value()) {
    blocks->me.Set(me::kMapMode, 2);
    blocks->me.Set(me::kHostLowerQp, host.lowerQp);
  }
}

uint32_t CHEVCController::ChooseDelivery(const sQpModFrame& frame) const {
  const sCommonParams& p = EncCommParams;
  if (p.eStaticAreasLowQpSel == STATICAREAS_LOWQP_DISABLE) {
    return kDeliverNone;
  }
  const sStageContext& context = p.PipeContext();
  const eFrameType type = context.frameInfo.frameType;
  const bool hierarchical = p.hierarchicalMode != kHierarchyNone;
  const bool p_slice = PipeSlice().slice_type == kSliceP;
  const bool baseLayer = context.frameInfo.temporalId == 0;
  const bool reference = !context.referenceInfo.nonReference;
  const uint32_t counter = staticDelivery_.frameCounter;
  if (p_slice && counter >= 3 && (!hierarchical || (reference && baseLayer))) {
    return kDeliverFresh;
  }
  if (IsIOrIdrFrame(type) && !frame.first && !frame.rcReset) {
    return kDeliverResend;
  }
  const bool intraBefore = staticDelivery_.intraFlag;
  if (p_slice && (hierarchical ? baseLayer || (p.gop_m == 1 && intraBefore) : intraBefore)) {
    return kDeliverHold;
  }
  return kDeliverNone;
}

uint32_t CHEVCController::BQpFloorClass() const {
  if (hRateControl == nullptr) {
    return me::kNoBQpFloor;
  }
  // Until both types have been seen twice in the last three seconds, their costs say nothing.
  const CComplexityModel& model = hRateControl->Complexity();
  if (model.RecentFrames(kSliceP) < 2 || model.RecentFrames(kSliceB) < 2) {
    return me::kNoBQpFloor;
  }
  const float ratio =
      static_cast<float>(model.typeRateFactor[kSliceP] / (model.typeRateFactor[kSliceB] + 0.1));
  const float below = 8 - ratio;
  return static_cast<uint32_t>(std::clamp(base::SaturatingCast<int32_t>(below * 12 * 0.25), 0, 12));
}

void CHEVCController::DeliverOwnMap(const VEXO_PICMGMT_PARAMS& /*pic*/, const sQpModFrame& frame,
                                    sFrameBlocks* blocks) {
  sCommonParams& p = EncCommParams;
  const eFrameType type = p.PipeContext().frameInfo.frameType;
  if (p.eStaticAreasLowQpSel != STATICAREAS_LOWQP_DISABLE && p.rc_flag != VEXO_RC_OFF &&
      !IsIOrIdrFrame(type)) {
    blocks->me.Set(me::kBQpFloor, BQpFloorClass());
  }
  uint32_t delivery = ChooseDelivery(frame);
  p.lowerDeltaQpMode = delivery;
  if (frame.rcReset) {
    staticDelivery_.frameCounter = 0;
    staticDelivery_.intraFlag = false;
    staticDelivery_.mapSent = false;
    p.lowerDeltaQpMode = 0;
    const int32_t qp = hRateControl != nullptr
                           ? hRateControl->FrameQp() - static_cast<int32_t>(p.qp_bd_offset)
                           : 0;
    p.LowerDeltaQP = hRateControl == nullptr ? 0 : qp >= 30 ? 9 : std::max(qp - 21, 3);
    delivery = kDeliverNone;
  }
  if (IsIOrIdrFrame(type)) {
    staticDelivery_.frameCounter = 0;
  }
  DmemBlock<me::kBytes>& me = blocks->me;
  switch (delivery) {
    case kDeliverNone:
      // Even without static areas a reset leaves the micro-CPU an empty map of its own.
      if (frame.rcReset) {
        me.Set(me::kMapMode, 1);
        prevLowerDeltaQP = 0;
        p.totalLowQPMB = 0;
        std::fill(std::begin(p.staticArea.task.map), std::end(p.staticArea.task.map), 0u);
        std::fill(std::begin(p.staticArea.sentMap), std::end(p.staticArea.sentMap), 0u);
        std::fill(std::begin(p.staticArea.counts), std::end(p.staticArea.counts), 0u);
        SendStaticMap();
      }
      break;
    case kDeliverResend:
      me.Set(me::kMapMode, 1);
      SendStaticMap();
      staticDelivery_.mapSent = true;
      prevLowerDeltaQP = p.LowerDeltaQP;
      me.SetSigned(me::kLowerDeltaQp, p.LowerDeltaQP);
      break;
    case kDeliverFresh:
      DeliverFreshMap(blocks);
      break;
    case kDeliverHold:
      HoldMap(blocks);
      break;
  }
  staticDelivery_.intraFlag = IsIOrIdrFrame(type);
}

void CHEVCController::DeliverFreshMap(sFrameBlocks* blocks) {
  sCommonParams& p = EncCommParams;
  const int32_t delta = p.LowerDeltaQP + static_cast<int32_t>(p.QPY) - p.prevqp;
  blocks->me.SetSigned(me::kLowerDeltaQp, std::max(delta, 0));
  if (p.eStaticAreasLowQpSel == STATICAREAS_LOWQP_INLINE) {
    CalculateLowerMbQpFlag(&p);
  } else if (p.eStaticAreasLowQpSel == STATICAREAS_LOWQP_TASK) {
    sStaticAreaTaskState& task = p.staticArea.task;
    do {
      vrm::os::SemaphoreWait(staticAreaTask_.outputReadySema);
    } while (task.mapReady == 0);
    p.totalLowQPMB = task.flaggedMbs;
    std::copy(std::begin(task.map), std::end(task.map), std::begin(p.staticArea.sentMap));
    SendStaticMap();
  }
  staticDelivery_.mapSent = true;
  prevLowerDeltaQP = blocks->me.GetSigned(me::kLowerDeltaQp);
  blocks->me.Set(me::kMapMode, 1);
  staticDelivery_.frameCounter = 0;
}

void CHEVCController::HoldMap(sFrameBlocks* blocks) {
  sCommonParams& p = EncCommParams;
  if (p.eStaticAreasLowQpSel == STATICAREAS_LOWQP_INLINE) {
    staticDelivery_.mapSent = true;
  }
  blocks->me.SetSigned(me::kLowerDeltaQp, prevLowerDeltaQP);
  const uint32_t layer = p.PipeContext().frameInfo.temporalId;
  if (layer == 0 && (staticDelivery_.intraFlag || staticDelivery_.frameCounter >= 3)) {
    staticDelivery_.frameCounter = 0;
    staticDelivery_.intraFlag = false;
    staticDelivery_.mapSent = true;
  } else if (layer == 1 && staticDelivery_.frameCounter >= 4) {
    blocks->me.Set(me::kMapMode, 1);
    SendStaticMap();
  }
}

void CHEVCController::UpdateStaticArea(CODED_DATA_HDR* header, uint32_t lowQpCoded) {
  sCommonParams& p = EncCommParams;
  const uint32_t mapMode = mcpuBlocks_.me.Get(me::kMapMode);
  const eFrameType type = p.PipeContext().frameInfo.frameType;
  const bool intra = IsIOrIdrFrame(type);
  if (mapMode == 2) {
    header->lowQpBlocks = p.totalLowQPMB;
    if (!intra) {
      header->lowQpBlocksWithCoefficients = lowQpCoded;
    }
  }
  const uint32_t inPeriod = base::RemainderOrSelf(p.frame_num, p.idr_period);
  if (mapMode == 1 && inPeriod >= 2 && !intra && p.lowerDeltaQpMode == kDeliverFresh) {
    const uint32_t n = p.totalLowQPMB;
    const uint32_t v = lowQpCoded;
    p.LowerDeltaQP += v < n * 15 / 100   ? 4
                      : v < n * 25 / 100 ? 3
                      : v < n * 50 / 100 ? 2
                      : v < n * 75 / 100 ? 1
                                         : 0;
    p.LowerDeltaQP = std::clamp(p.LowerDeltaQP, 0, p.bDataRateLimitMode ? LowerQpCeiling() : 12);
  }
  SampleStillBlocks(header);
  if (!intra) {
    ++staticDelivery_.frameCounter;
  }
}

int32_t CHEVCController::LowerQpCeiling() const {
  const int32_t qp = static_cast<int32_t>(SliceQp(PipeSlice()));
  return qp <= 27   ? 6
         : qp <= 31 ? 5
         : qp <= 35 ? 4
         : qp <= 39 ? 3
         : qp <= 43 ? 2
         : qp <= 47 ? 1
                    : 0;
}

void CHEVCController::SampleStillBlocks(CODED_DATA_HDR* header) {
  sCommonParams& p = EncCommParams;
  const bool hostIdle =
      p.eStaticAreasLowQpSel == STATICAREAS_LOWQP_HOST && p.staticArea.command == kStaticAreaIdle;
  if (hostIdle) {
    return;
  }
  const uint32_t i = p.cycleIndex++;
  if (i != p.ibStartIdx && i != p.ibSampleTwo && i != p.ibSampleThree) {
    return;
  }
  const bool large = p.width > 1920 || p.height > 1088;
  const uint32_t rows = large ? (p.valid_mb_height + 1) / 2 : p.valid_mb_height;
  const uint32_t words = rows * p.staticMapWordsPerRow;
  const base::Register32 bitmap = reg::mcpu::kUnits[reg::mcpu::kRcr5].Data(kRcrBitmap);
  if (p.eStaticAreasLowQpSel == STATICAREAS_LOWQP_TASK) {
    sCbp0FlagBuf* buffer = TryGetEmptyCbp0FlagBufFromQueue(&p.staticArea.task.queue);
    VRM_ASSERT_TEXT(buffer != nullptr, "0");
    VRM_ASSERT(words <= BITMAP_16X16_BUF_SIZE_IN_WORDS);
    ReadWords(bitmap, buffer->bitmap, words * sizeof(uint32_t));
    buffer->startsPeriod = p.staticArea.bCbp0CntBufReset;
    p.staticArea.bCbp0CntBufReset = false;
    GetEmptyCbp0FlagBufFromQueueDone(&p.staticArea.task.queue);
    vrm::os::SemaphoreSignal(staticAreaTask_.inputReadySema);
    return;
  }
  VRM_ASSERT_TEXT(words > 0, "nRemWords > 0");
  VRM_ASSERT_TEXT(words <= BITMAP_BLOCK_BUF_SIZE_IN_WORDS,
                  "nRemWords <= BITMAP_BLOCK_BUF_SIZE_IN_WORDS");
  uint32_t read[BITMAP_BLOCK_BUF_SIZE_IN_WORDS];
  ReadWords(bitmap, read, words * sizeof(uint32_t));
  AccumulateCbp0Cnts(&p, read, !p.staticArea.bCbp0CntBufReset);
  p.staticArea.bCbp0CntBufReset = false;
  if (p.eStaticAreasLowQpSel == STATICAREAS_LOWQP_HOST) {
    header->ui32_numAccumSkipMbCntNMbs = CalcAccumCPB0CntNMbs();
    VRM_ASSERT_TEXT(header->ui32_numAccumSkipMbCntNMbs <= p.valid_mb_height * p.pic_width_in_mbs,
                    "coded_data_hdr->ui32_numAccumSkipMbCntNMbs <= "
                    "EncCommParams.valid_mb_height*EncCommParams.pic_width_in_mbs");
  }
}

}  // namespace vexo
