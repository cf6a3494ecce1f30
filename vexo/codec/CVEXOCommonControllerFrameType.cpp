// The type of each frame, asked for in display order as the host submits it; and the first pass's
// records, from which the final pass looks ahead.
#include "vexo/codec/CVEXOCommonController.h"
#include "vexo/utils/MappedMemory.h"

namespace vexo {
namespace {

constexpr size_t MultiPassInputBytes(uint32_t records) {
  return offsetof(sMultiPassInput, records) + records * sizeof(_S_VEXO_MultiPassStats);
}

}  // namespace

void CVEXOCommonController::GetFrameType(VEXO_PICMGMT_PARAMS* pPicParams, uint32_t* lowDelay,
                                         uint16_t* temporalId, uint16_t* level, uint32_t* anchor) {
  Print(" + CVEXOCommonController::getFrameType thread:%p\n", ThreadId());
  sPictureInfo& picture = pPicParams->sFrameInfo;
  RCFrameInfo info = MakeRCFrameInfo(picture.frameNumber, picture.frameType, picture.pts,
                                     picture.timeScale, pPicParams->sRcUpdate);
  if (hRateControl != nullptr) {
    FollowRateControl(info, pPicParams->sRcUpdate.bTransitionToPOnly);
  }

  FrameTypeDecision decision;
  if (EncCommParams.IsFinalPass()) {
    ProcessFirstPassStats(info, pPicParams);
    decision = frameType_.FrameType(&info, lowDelay, lookAhead_, EncCommParams.codec_type);
    pPicParams->firstPassVariance = decision.firstPassVariance;
  } else {
    decision = frameType_.FrameType(&info, lowDelay, adaptiveB_, EncCommParams.bMultiPassEnable);
  }
  picture.frameType = decision.frameType;
  picture.PicOrderCntVal = info.framesSinceIrap;
  pPicParams->hierarchicalMode = decision.patternMode;
  *temporalId = decision.temporalId;
  *level = decision.level;
  *anchor = decision.anchorFlag;

  if (hRateControl != nullptr && info.noHistory) {
    Print("RateControl Reset!!");
    hRateControl->Reset(&info);
  }
  Print(" - CVEXOCommonController::getFrameType thread:%p\n", ThreadId());
}

void CVEXOCommonController::FollowRateControl(const RCFrameInfo& info, bool transitionToPOnly) {
  const HIERARCHICAL_MODE mode = hRateControl->getHierarchicalMode();
  if (transitionToPOnly && (mode == kHierarchyLayeredB || mode == kHierarchyB)) {
    frameType_.SetTransitionToPOnly(true);
  }
  hRateControl->updatePTS(&info);
  if (info.pts != 0) {
    float fps;
    float duration;
    hRateControl->getFpsAndDuration(&fps, &duration);
    frameType_.UpdateFpsAndDuration(fps, duration);
  }
}

void CVEXOCommonController::ProcessFirstPassStats(const RCFrameInfo& info,
                                                  const VEXO_PICMGMT_PARAMS* pPicParams) {
  VRM_ASSERT(pPicParams->sInput.MultiPassStatsInBuffer != 0);
  const bool first = info.frameNumber == 0;
  const uint32_t records = first ? kLookAheadRecords : 1;
  const MappedMemory buffer(pPicParams->sInput.MultiPassStatsInBuffer,
                            MultiPassInputBytes(records));

  if (first) {
    lookAhead_.Clear();
    scenes_.Clear();
  }
  multiPass_.QueueFirstPassRecords(buffer.As<sMultiPassInput>()->records, records, info.frameNumber,
                                   lookAhead_, scenes_);
}

void CVEXOCommonController::TakeFirstPassSummaries(const VEXO_PICMGMT_PARAMS* pPicParams) {
  if (!EncCommParams.IsFinalPass()) {
    return;
  }
  VRM_ASSERT(pPicParams->sInput.MultiPassStatsInBuffer != 0);
  const uint32_t frameNumber = EncCommParams.PipeContext().frameInfo.frameNumber;
  if (frameNumber == EncCommParams.lrmeKeyFrameNumber) {
    const MappedMemory buffer(pPicParams->sInput.MultiPassStatsInBuffer, MultiPassInputBytes(1));
    multiPass_.SetSequenceSummary(buffer.As<sMultiPassInput>()->sequence);
  }
  if (scenes_.Count() > 0 && scenes_.Head().startDisplayOrder <= frameNumber) {
    multiPass_.SetSceneSummary(scenes_.Head());
    scenes_.Pop();
  }
}

}  // namespace vexo
