// The final pass's decider. It knows where the scenes change and how well the next frames were
// predicted, so it plans each run of B frames as a whole and never has to cut one short.

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "base/arithmetic.h"
#include "base/bits.h"
#include "vexo/ratecontrol/CFrameType.h"
#include "vrm/log/report.h"

namespace vexo {
namespace {

constexpr int32_t kScannedRecords = 10;
constexpr uint32_t kJudgedBFrames = 3;
constexpr uint32_t kShortestGop = 10;

// Motion is divided by the distance to the reference, so near and far references compare: a sum of
// -1200 at distance 3 adds 400. Lists without blocks or distance are left out, which also avoids a
// division by zero.
struct sMotionSum {
  void Add(const sListMotion& list) {
    if (list.blocks != 0 && list.distance != 0) {
      x += std::abs(int64_t{list.sumX}) / list.distance;
      y += std::abs(int64_t{list.sumY}) / list.distance;
      blocks += list.blocks;
    }
  }

  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t blocks = 0;
};

// Adds in 64 bits and clamps, so that a very long scene cannot wrap round and end before it
// starts.
uint32_t SaturatingSum(uint64_t a, uint64_t b) { return std::min<uint64_t>(a + b, UINT32_MAX); }

}  // namespace

FrameTypeDecision CFrameType::FrameType(RCFrameInfo* frame, uint32_t* lowDelayOut,
                                        const LookAheadQueue& queue, VEXO_VIDEO_CODEC_TYPE codec) {
  const bool hevc = codec == VEXO_VIDEO_CODEC_HEVC;
  const bool layered = params_.numTemporalLayers >= 2;
  const HIERARCHICAL_MODE layerMode = layered ? kHierarchyLayeredB
                                      : hevc  ? kHierarchyB
                                              : kHierarchyNone;
  const _S_VEXO_MultiPassStats& record = queue.Head();
  const uint32_t display_order = frame->frameNumber;
  *lowDelayOut = params_.lowDelay;
  anchorFlag = false;
  position = (position + 1) % (layered ? kLongestPattern : kGroup);
  if (display_order == 0) {
    StartLookAhead(record, layerMode);
  }
  VRM_ASSERT(display_order <= next_irap_display_order);
  VRM_ASSERT(next_irap_display_order <= next_scene_display_order);
  // Counted before PlaceIrap, which sets the count back to 0 at a scene start.
  scenePFrames_ += record.sliceType == kSliceP;

  const uint32_t framesToIrap = next_irap_display_order - display_order;
  if (plan_ != kPlanNone) {
    patternMode = layerMode;
    FollowPlan(framesToIrap);
    AlignPosition();
  } else if (framesToIrap == 0) {
    PlaceIrap(display_order, record);
  } else {
    ChooseBCount(queue, codec);
    PlanRun(framesToIrap, layerMode);
  }
  frame->framesSinceIrap = display_order - lastIdrOrder_;
  TakeIdentifiers(position);

  FrameTypeDecision decision = Decision();
  decision.firstPassVariance = record.varianceSum;
  // Other codecs get neither levels nor a separate type for reference B frames. decidedType keeps
  // the real one.
  if (!hevc) {
    decision.level = 0;
    decision.frameType = decidedType == kFrameRefB ? kFrameB : decidedType;
  }
  return decision;
}

void CFrameType::StartLookAhead(const _S_VEXO_MultiPassStats& record, HIERARCHICAL_MODE layerMode) {
  // With both boundaries at 0, frame 0 counts as a scene start, and PlaceIrap sets the real ones.
  next_irap_display_order = next_scene_display_order = 0;
  // The picture is padded to multiples of 32 before its 8x8 blocks are counted: 1920x1080 gives
  // 1920 * 1088 / 64 = 32640.
  blocks8x8_ = base::AlignUp(+record.width, 32) * base::AlignUp(+record.height, 32) / 64;
  patternMode = params_.bFrames != 0 ? layerMode : kHierarchyLayeredP;
  plan_ = kPlanNone;
  adaptiveBCount = params_.bFrames;
}

// Each step yields the type of this frame and the plan for the rest, so kPlanGroup plays out as B,
// reference B, B, P over four calls.
void CFrameType::FollowPlan(uint32_t framesToIrap) {
  struct sStep {
    eFrameType type;
    ePlan rest;
  };
  static constexpr sStep kSteps[] = {
      {kFrameNone, kPlanNone},         // kPlanNone
      {kFrameRefB, kPlanBThenP},       // kPlanRefBThenBThenP
      {kFrameB, kPlanP},               // kPlanBThenP
      {kFrameP, kPlanNone},            // kPlanP
      {kFrameRefB, kPlanB},            // kPlanRefBThenB
      {kFrameB, kPlanNone},            // kPlanB
      {kFrameB, kPlanRefBThenBThenP},  // kPlanGroup
      {kFrameB, kPlanRefBThenB},       // kPlanOpenGroup
  };
  decidedType = kSteps[plan_].type;
  plan_ = kSteps[plan_].rest;
  anchorFlag = decidedType == kFrameP && framesToIrap == 1;
}

// In a run shorter than a group, the references must still lie on lower levels than the frames that
// refer to them.
void CFrameType::AlignPosition() {
  // A reference B frame goes to position 2 or 6, and a P frame to the next multiple of 4. In a run
  // of B and P from position 1, the P frame thus moves from 2 to 4.
  if (decidedType == kFrameRefB) {
    position = (position & kGroup) + kGroup / 2;
  } else if (decidedType == kFrameP) {
    position = base::AlignUp(position, kGroup) %
               (params_.numTemporalLayers >= 2 ? kLongestPattern : kGroup);
  }
}

// A scene always starts with an IDR frame.
bool CFrameType::IsGopOpen() const {
  return !params_.closedGop && next_irap_display_order != next_scene_display_order;
}

void CFrameType::PlaceIrap(uint32_t frameNumber, const _S_VEXO_MultiPassStats& record) {
  decidedType = IsGopOpen() ? kFrameI : kFrameIdr;
  if (decidedType == kFrameIdr) {
    lastIdrOrder_ = frameNumber;
  }
  position = 0;

  const uint64_t keyFrames = params_.keyFrameInterval != 0
                                 ? params_.frameRate * params_.keyFrameInterval / 10000
                                 : params_.frameRate;
  const uint32_t gop = std::max<uint64_t>(std::min<uint64_t>(params_.idrPeriod, keyFrames), 1);
  if (frameNumber == next_scene_display_order) {
    const bool known = record.summary.summaryValid && record.summary.frames != 0;
    next_scene_display_order = SaturatingSum(frameNumber, known ? record.summary.frames : gop);
    scenePFrames_ = 0;
  }
  const uint32_t sceneLeft = next_scene_display_order - frameNumber;
  uint32_t length = std::min(gop, sceneLeft);
  if (gop > kShortestGop && sceneLeft > gop && sceneLeft - gop < kShortestGop) {
    // Rather two GOPs of half the length, in whole groups, than a remnant too short before the next
    // scene.
    length = kGroup * (sceneLeft / (2 * kGroup)) + params_.closedGop;
  }
  next_irap_display_order = frameNumber + length;
}

void CFrameType::ChooseBCount(const LookAheadQueue& queue, VEXO_VIDEO_CODEC_TYPE codec) {
  if (params_.bFrames == 0) {
    return;
  }
  if (params_.numTemporalLayers == 0) {
    adaptiveBCount = std::min(params_.bFrames, LookAheadBFrames(queue, codec));
  } else if (params_.numTemporalLayers == 1 && position % 2 != 0) {
    const uint32_t count = LookAheadBFrames(queue, codec) != 0 ? kGroup - 1 : 0;
    if (count != adaptiveBCount) {
      // A changed count starts its pattern afresh: position 3 becomes 1.
      position = (position & kGroup) + 1;
    }
    adaptiveBCount = count;
  }
}

void CFrameType::PlanRun(uint32_t framesToIrap, HIERARCHICAL_MODE layerMode) {
  // The runs that end in a P frame, by their length; and those that the next I frame ends.
  constexpr ePlan kClosedRuns[] = {kPlanNone, kPlanP, kPlanBThenP, kPlanRefBThenBThenP, kPlanGroup};
  constexpr ePlan kOpenRuns[] = {kPlanNone, kPlanB, kPlanRefBThenB, kPlanOpenGroup};

  const bool hierarchy = adaptiveBCount >= kGroup - 1;
  uint32_t length = std::min({adaptiveBCount + 1, kGroup, framesToIrap});
  const bool open = hierarchy && IsGopOpen();
  if (open) {
    // Shorter runs now, so that a whole group can lead up to the I frame.
    const uint32_t d = framesToIrap;
    // Leaves exactly three frames for the open group at the end. Nine frames to go become runs of
    // 3 and 3, then the last 3; eight become 3, 2 and 3.
    length = d == 4 ? 1 : d == 5 ? 2 : d == 6 || d == 8 || d == 9 || d == 12 ? 3 : length;
  }
  plan_ = open && framesToIrap < kGroup ? kOpenRuns[framesToIrap] : kClosedRuns[length];
  FollowPlan(framesToIrap);
  anchorFlag |= open && framesToIrap == kGroup;

  if (adaptiveBCount == 0) {
    patternMode = kHierarchyLayeredP;
    position %= 1u << params_.numTemporalLayers;
  } else {
    patternMode = hierarchy ? layerMode : kHierarchyNone;
    AlignPosition();
  }
}

uint32_t CFrameType::LookAheadBFrames(const LookAheadQueue& queue,
                                      VEXO_VIDEO_CODEC_TYPE codec) const {
  // The first P frame of a scene says nothing: its reference belongs to the scene before.
  bool settled = scenePFrames_ != 0;
  sMotionSum motion;
  std::optional<int32_t> pMetric;
  // Starts at the highest percentage, so the lowest share among the first three B records wins.
  int32_t bMetric = 100;
  uint32_t bRecords = 0;
  for (int32_t i = 0; i < std::min(queue.Count(), kScannedRecords); ++i) {
    const _S_VEXO_MultiPassStats& record = queue.At(i);
    if (record.displayOrder >= next_scene_display_order ||
        (pMetric && bRecords >= kJudgedBFrames)) {
      break;
    }
    const bool p = record.sliceType == kSliceP;
    if (record.sliceType != kSliceB && !(p && settled)) {
      // An unsettled P record is skipped but settles the scene, so the next P record counts.
      settled |= p;
      continue;
    }
    motion.Add(record.lists[0]);
    motion.Add(record.lists[1]);
    const int32_t share = base::DivideOrZero(record.entropy.shareBlocks * 100, blocks8x8_);
    if (p) {
      pMetric = pMetric.value_or(share);
    } else if (++bRecords <= kJudgedBFrames) {
      bMetric = std::min(bMetric, share);
    }
  }
  // Without a record of both kinds there is nothing to compare, and the full group is kept.
  if (!pMetric || bRecords == 0) {
    return kGroup - 1;
  }
  const sPredictability video = {base::DivideOrZero(motion.x, motion.blocks),
                                 base::DivideOrZero(motion.y, motion.blocks), *pMetric, bMetric};
  if (codec == VEXO_VIDEO_CODEC_HEVC) {
    return KeepsHierarchyForHevc(video) ? kGroup - 1 : 0;
  }
  return BFramesForAvc(video);
}

}  // namespace vexo
