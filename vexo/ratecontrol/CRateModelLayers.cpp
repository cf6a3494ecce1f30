// Frames that nothing refers to are coded more coarsely; the more so, the calmer the video, since
// their prediction then carries them.

#include <algorithm>
#include <span>

#include "base/arithmetic.h"
#include "vexo/ratecontrol/CRateModel.h"

namespace vexo {
namespace {

constexpr uint16_t kTopLevel = 3;
constexpr int32_t kAdaptiveBOffset = 3;

/// How many of the bounds `activity` stays below.
int32_t Calmness(int64_t activity, const int32_t (&bounds)[4]) {
  return std::ranges::count_if(bounds, [&](int32_t bound) { return activity < bound; });
}

/// By position among the droppable frames between two references.
std::span<const int8_t> LayerOffsets(int32_t droppableRatio) {
  static constexpr int8_t kSeven[] = {1, 1, 0, 0, 0, -1, -1};
  static constexpr int8_t kThree[] = {1, 0, -1};
  static constexpr int8_t kOther[] = {0};
  if (droppableRatio == 7) {
    return kSeven;
  }
  return droppableRatio == 3 ? std::span<const int8_t>(kThree) : kOther;
}

}  // namespace

int32_t CRateModel::AddLayerOffset(const sDecision& frame, int32_t qp) {
  const bool flat = hierarchicalMode == kHierarchyNone;
  int32_t offset = 0;
  if (!drlEnabled && !flat) {
    offset = TemporalLayerOffset(frame, qp);
  } else if (!drlEnabled && HasDroppableFrames() && savedParams.numTemporalLayers == 0) {
    offset = DroppableFrameOffset(frame);
  } else if (frame.sliceType == kSliceB && savedParams.adaptiveB && (flat || !IsHevc())) {
    offset = kAdaptiveBOffset;
  }
  return std::min(qp + offset, maxQpLimit);
}

int32_t CRateModel::DroppableFrameOffset(const sDecision& frame) {
  const int32_t intervals =
      HasTimeStamp()
          ? base::SaturatingCast<int16_t>(frameRate * clock_.durationInst / frameInfo.timeScale)
          : 1;
  const float complexity = run_.model.complexityPow;
  int32_t position = 1;
  if (frameInfo.layerSkip && intervals == 1) {
    ++run_.droppablePosition;
    run_.activity = base::SaturatingCast<int32_t>(complexity);
  } else {
    const bool reference = frame.IsIntra() || run_.droppablePosition >= droppableRatio;
    position = run_.droppablePosition = reference ? 0 : run_.droppablePosition + intervals;
    const uint32_t blocks = BlockCount8x8();
    const uint32_t weight = base::DivideOrZero(blocks, blocks - frameInfo.refCount + 1);
    run_.activity = run_.activity / 2 + base::SaturatingCast<int32_t>(complexity * weight) / 2;
  }
  if ((position == 1 && !frameInfo.layerSkip) || (frame.IsIntra() && frame.displayIndex != 0)) {
    run_.level = Calmness(run_.activity, {1000, 500, 300, 200}) >> (droppableRatio == 1);
  }
  if (position < 1 || run_.level < 1) {
    return 0;
  }
  const std::span<const int8_t> layerOffsetTable = LayerOffsets(droppableRatio);
  const size_t layerOffsetCount = layerOffsetTable.size();
  return run_.level + layerOffsetTable[std::min<size_t>(position, layerOffsetCount) - 1];
}

int32_t CRateModel::TemporalLayerOffset(const sDecision& frame, int32_t qp) {
  constexpr uint64_t kFullHdBlocks = 32640;
  if (frame.displayIndex == 0) {
    run_.hintSum = run_.hintCount = 0;
    run_.level = 2;
    run_.collectingHints = false;
  }
  // A hint is about the frame before, so those of top-level frames come one frame late.
  if (run_.collectingHints) {
    const bool small = savedParams.width < 1920 && savedParams.height < 1088;
    run_.hintSum +=
        small ? base::DivideOrZero(frame.hint * kFullHdBlocks, BlockCount8x8()) : frame.hint;
    ++run_.hintCount;
  }
  run_.collectingHints = run_.hierarchyLevel == kTopLevel;

  if (run_.hierarchyLevel == kTopLevel) {
    // The offset shrinks by quarters where the QP is high already.
    const int32_t full = run_.level;
    int32_t quarters = 3;
    for (int32_t bound = 40; quarters > 0 && qp + run_.level >= qpBdOffset + bound; bound += 2) {
      run_.level = full * quarters-- / 4;
    }
    return run_.level = run_.staticFlag ? 0 : run_.level;
  }
  if (run_.temporalId == 0 && run_.hierarchyLevel < 2) {
    if (run_.staticFlag) {
      run_.level = 0;
    } else if (run_.hintCount > 0) {
      run_.level = Calmness(run_.hintSum / run_.hintCount, {3200, 2800, 2400, 2000});
    }
    run_.hintSum = run_.hintCount = 0;
  }
  return 0;
}

}  // namespace vexo
