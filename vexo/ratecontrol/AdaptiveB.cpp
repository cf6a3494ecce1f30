#include "vexo/ratecontrol/AdaptiveB.h"

#include <algorithm>
#include <cstdlib>
#include <span>

namespace vexo {
namespace {

/// Enters a metric as the newest, and returns the least positive one, or -1.
int8_t PushMetric(std::span<int8_t> metrics, int8_t newest) {
  std::shift_right(metrics.begin(), metrics.end(), 1);
  metrics[0] = newest;
  int8_t least = -1;
  for (int8_t metric : metrics) {
    if (metric > 0 && (least < 0 || metric < least)) {
      least = metric;
    }
  }
  return least;
}

}  // namespace

uint32_t BFramesForAvc(const sPredictability& video) {
  const auto within = [&](uint32_t x, uint32_t y, int32_t p, int32_t b) {
    return video.motionX <= x && video.motionY <= y && video.pMetric <= p && video.bMetric <= b;
  };
  return within(88, 64, 74, 70) + within(64, 45, 9, 19) + within(9, 13, 6, 8);
}

bool KeepsHierarchyForHevc(const sPredictability& video) {
  const bool anchorsTooFarApart = video.pMetric > 67 && video.pMetric >= 3 * video.bMetric;
  return video.motionX < 150 && video.motionY < 100 && !anchorsTooFarApart;
}

void AdaptiveB::Init(uint32_t maxBFrames, uint32_t adaptBPocDelay, bool enable,
                     VEXO_VIDEO_CODEC_TYPE type) {
  *this = {};
  enabled = enable;
  codec = type;
  maxB = currentB = maxBFrames;
  changeDelay = std::min(adaptBPocDelay, kMaxDelay);
}

void AdaptiveB::UpdateStats(const sFrameStats& stats) {
  if (!enabled) {
    return;
  }
  const sMotion motion = AverageMotion(stats, Distance(stats));
  if (stats.totalBlocks != 0) {
    const auto percent = static_cast<int8_t>(stats.markedBlocks * 100 / stats.totalBlocks);
    if (stats.sliceType == kSliceB) {
      metrics_.bMetricMin = PushMetric(metrics_.b, percent);
    } else if (stats.sliceType == kSliceP) {
      metrics_.pMetricMin = PushMetric(metrics_.p, percent);
    }
  }
  if (stats.sliceType != kSliceP) {
    return;
  }
  const uint32_t chosen =
      codec == VEXO_VIDEO_CODEC_HEVC
          ? ChooseForHevc(stats, motion)
          : std::min(maxB,
                     BFramesForAvc({motion.x, motion.y, metrics_.pMetricMin, metrics_.bMetricMin}));
  if (chosen != currentB) {
    currentB = chosen;
    QueueChange(stats.order);
    metrics_ = {};
  }
}

uint32_t AdaptiveB::Distance(const sFrameStats& stats) {
  if (codec == VEXO_VIDEO_CODEC_HEVC) {
    return stats.order - stats.refOrder;
  }
  if (stats.sliceType != kSliceB) {
    prevAnchorOrder = lastAnchorOrder;
    lastAnchorOrder = stats.order;
  }
  return stats.order - prevAnchorOrder;
}

// Over as many recent frames as it takes to have sampled two pictures' worth of blocks.
AdaptiveB::sMotion AdaptiveB::AverageMotion(const sFrameStats& stats, uint32_t distance) {
  if (distance == 0) {
    return {};
  }
  const auto perFrame = [&](int64_t sum) {
    return static_cast<uint32_t>(std::abs(sum) / distance);
  };
  const sMotion own = {perFrame(stats.sumA), perFrame(stats.sumB), stats.sampleBlocks};
  sMotion sum = own;
  for (const sMotion& earlier : history_) {
    if (sum.blocks >= 2 * stats.totalBlocks) {
      break;
    }
    sum = {sum.x + earlier.x, sum.y + earlier.y, sum.blocks + earlier.blocks};
  }
  std::shift_right(history_, history_ + kMotionHistory, 1);
  history_[0] = own;
  return sum.blocks != 0 ? sMotion{sum.x / sum.blocks, sum.y / sum.blocks, sum.blocks} : sum;
}

// The thresholds for going back are lower, so that it does not flap.
uint32_t AdaptiveB::ChooseForHevc(const sFrameStats& stats, const sMotion& motion) const {
  if (currentB <= 2) {
    return motion.x >= 120 || motion.y >= 80 ? currentB : maxB;
  }
  const bool keep =
      3 * stats.stillBlocks >= stats.totalBlocks ||
      KeepsHierarchyForHevc({motion.x, motion.y, metrics_.pMetricMin, metrics_.bMetricMin});
  return keep ? currentB : 0;
}

void AdaptiveB::QueueChange(uint32_t order) {
  if (changesWritten_ - changesRead_ == kChanges) {
    ++changesRead_;
  }
  changes_[changesWritten_++ % kChanges] = {order, currentB};
}

std::optional<uint32_t> AdaptiveB::TakeChange(uint32_t frameNumber) {
  std::optional<uint32_t> newest;
  for (; changesRead_ != changesWritten_; ++changesRead_) {
    const sChange& change = changes_[changesRead_ % kChanges];
    if (change.order + changeDelay > frameNumber) {
      break;
    }
    newest = change.bFrames;
  }
  return newest;
}

}  // namespace vexo
