/*
 * Checks two pure functions used around a channel's start and stop: the choice of capture
 * streaming mode, and the stop timeout computed from the frame time in microseconds.
 */
#include "irisk/flow/flow_run.h"

#include <gtest/gtest.h>

namespace irisk {
namespace {

TEST(FlowRun, CaptureModeFollowsTheFlowModeOrMapsTheRequest) {
  struct Case {
    uint32_t flowMode;
    eStreamingMode requested;
    eStreamingMode expected;
  };
  // Flow mode 3 overrides the request; in the others only on-the-fly requests change.
  const Case cases[] = {
      {3, kStreamingDma, kStreamingSifDma},          {3, kStreamingOtf, kStreamingSifDma},
      {0, kStreamingOtf, kStreamingDmaOtf},          {1, kStreamingOtf, kStreamingDmaOtf},
      {2, kStreamingRawInput5, kStreamingRawInput5}, {0, kStreamingDma, kStreamingDma},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CaptureStreamingModeMap(eImageFlowStreamingMode{c.flowMode}, c.requested), c.expected)
        << c.flowMode << " " << int{c.requested};
  }
}

TEST(FlowRun, CaptureStopWaitsFourFramesButNoLessThanAChannelStop) {
  EXPECT_EQ(CaptureStopTimeout(33333.0f), 1500);   // 133 ms is below the floor
  EXPECT_EQ(CaptureStopTimeout(500000.0f), 2000);  // 4 x 500 ms
  EXPECT_EQ(CaptureStopTimeout(0.0f), 1500);       // no sensor
  EXPECT_EQ(CaptureStopTimeout(-1.0f), 1500);
  // Four such frames are 4e9 ms, beyond a 32-bit int, so the result is held at its maximum.
  EXPECT_EQ(CaptureStopTimeout(1e12f), 2147483647);
}

}  // namespace
}  // namespace irisk
