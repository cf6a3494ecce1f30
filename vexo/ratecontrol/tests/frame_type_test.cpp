// The temporal layers that the frame-type decision gives a stream of P frames.

#include <gtest/gtest.h>

#include <vector>

#include "vexo/ratecontrol/AdaptiveB.h"
#include "vexo/ratecontrol/CFrameType.h"

namespace vexo {
namespace {

constexpr uint32_t kFrameRate = 30;

/// The temporal ids of the first frames of a timed stream of P frames in `layers` layers.
std::vector<uint16_t> LayeredPIds(uint32_t layers, uint32_t frames) {
  sCFrameTypeInitParams params{};
  params.idrPeriod = 0xFFFFFFFF;
  params.numTemporalLayers = layers;
  params.patternMode = kHierarchyLayeredP;
  params.frameRate = kFrameRate;
  params.nonDroppableFrameRate = kNotGiven;
  CFrameType decision;
  decision.init(&params);
  AdaptiveB adaptive;
  std::vector<uint16_t> ids;
  for (uint32_t n = 0; n < frames; ++n) {
    RCFrameInfo frame{};
    frame.frameNumber = n;
    frame.frameType = kFrameP;
    frame.pts = n;
    frame.timeScale = kFrameRate;
    uint32_t lowDelay = 0;
    ids.push_back(decision.FrameType(&frame, &lowDelay, adaptive, false).temporalId);
  }
  return ids;
}

// The layer table has rows for up to three layers above the base; more take the last row, and
// nothing is read beyond the table.
TEST(FrameType, MoreTemporalLayersThanTheTableHoldsTakeItsLastRow) {
  const std::vector<uint16_t> three = LayeredPIds(3, 8);
  EXPECT_EQ(three, (std::vector<uint16_t>{0, 3, 2, 3, 1, 3, 2, 3}));
  for (uint32_t layers = 4; layers <= 7; ++layers) {
    EXPECT_EQ(LayeredPIds(layers, 8), three) << layers;
  }
}

}  // namespace
}  // namespace vexo
