// A rear camera's capture core inside its wrapper, run in the image on the placeholder sensor:
// its frames reach the main output every half second of virtual time, each whole and in order,
// and a stop during streaming is answered at the next frame done with every buffer back.

#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

TEST_F(IriskProbe, ACameraOnThePlaceholderSensorStreamsAndStopsInTheImage) {
  constexpr uint64_t kFrames = 4;
  const Command answer = channels_.Command(Make(Id::kCapture, {kFrames}), 10 * kSecond);
  ASSERT_EQ(answer.header.status, irisk_probe::kDone);
  EXPECT_EQ(answer.words[0], kFrames) << "frames taken";
  EXPECT_EQ(answer.words[1], kFrames) << "frames of ten buffers with their raw buffer";
  EXPECT_EQ(answer.words[2], kFrames) << "frames numbered from 0, with their host metadata";
  // Each of the simulator's one-shot timers starts within a kernel tick: a tick either way.
  EXPECT_NEAR(static_cast<double>(answer.words[3]), 500.0, 1.0) << "ms between frames";
  // Asked just after a frame done: the next one comes 500 ms later, and the simulator settles
  // for 30 ms as it stops.
  EXPECT_GE(answer.words[4], 500u);
  EXPECT_LE(answer.words[4], 534u);
  EXPECT_EQ(answer.words[5], 1u) << "every pool full again";
}

TEST_F(IriskProbe, AZoomSentWhileTheCameraStreamsReachesTheNextFrameToStart) {
  constexpr uint64_t kFrames = 6;
  constexpr uint64_t kZoomAfter = 1;  // sent once frame 1 is out
  constexpr uint64_t kWindow = 320 | uint64_t{240} << 16;
  constexpr uint64_t kSequence = 77;
  const Command answer = channels_.Command(
      Make(Id::kCaptureZoom, {kFrames, kZoomAfter, kWindow, kSequence}), 10 * kSecond);
  ASSERT_EQ(answer.header.status, irisk_probe::kDone);
  EXPECT_EQ(answer.words[0], kFrames) << "frames taken";
  EXPECT_EQ(answer.words[5], kFrames) << "frames numbered in order";
  // Frame 2 is armed when frame 1 comes out; its start takes the zoom, and frame 3, armed at its
  // end, is the first to read out the new window, cropped to it and with the zoom's number.
  EXPECT_EQ(answer.words[1], kZoomAfter + 2) << "first frame with the new sensor window";
  EXPECT_EQ(answer.words[2], kZoomAfter + 2) << "first frame with the zoom's sequence";
  EXPECT_EQ(answer.words[3], kZoomAfter + 2) << "first frame with the new input crop";
  EXPECT_EQ(answer.words[4], kWindow) << "the last frame's sensor window";
}

}  // namespace
}  // namespace sim
