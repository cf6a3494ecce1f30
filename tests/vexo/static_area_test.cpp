// An H.264 stream's static-area low QP over its frames: the motion micro-CPU is given a fresh map
// of still blocks once a period, counted by the firmware itself or made by the static-area task
// from the bitmaps that the pipe runs leave.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sim/devices/vexo_encoder/coding/decoder.h"
#include "sim/host/vexo/vexo_stream.h"
#include "tests/vexo/vexo_test.h"
#include "vexo/registers/mcpu.h"

namespace sim {
namespace {

using namespace vexo;

/// The motion micro-CPU's map mode as each frame's blocks leave it: 1 where the frame takes a
/// fresh map.
std::vector<uint32_t> MapModes(eStaticAreasLowQp selector, uint32_t frames) {
  Vexo vexo;
  vexo.host.Config();
  std::vector<uint32_t> modes;
  const base::Register32 mode = reg::mcpu::kUnits[reg::mcpu::kMotionEst].Data(0x918);
  vexo.board.encoder.AfterWrite(
      mode, [&](uint64_t value) { modes.push_back(static_cast<uint32_t>(value)); });
  StreamSettings settings;
  settings.totalFrames = frames;
  settings.adjust = [selector](VEXO_VIDEO_PARAMS& video) {
    video.sRCParams.eStaticAreasLowQpSel = selector;
    video.sRCParams.bEnableQPMod = 1;
  };
  const Video video = MovingPattern(192, 128, frames);
  VexoStream stream(vexo.host, 1, 192, 128, settings);
  stream.Open();
  for (const std::vector<uint8_t>& picture : video.frames) {
    stream.Encode(picture);
  }
  stream.Finish();
  EXPECT_FALSE(vexo.board.core.HasLogged("ASSERT"));
  const DecodeResult decoded = DecodeStream(stream.stream(), "h264");
  EXPECT_TRUE(decoded.ok) << decoded.log;
  // The word is written once before the first frame's blocks, when the stream starts.
  EXPECT_GE(modes.size(), frames);
  return {modes.end() - std::min<size_t>(frames, modes.size()), modes.end()};
}

// Counted by the firmware, a period is three frames: the first frame's bitmap starts the counts,
// and every third frame after it takes the map.
TEST(VexoStaticArea, InlineCountsGiveAFreshMapEveryThirdFrame) {
  EXPECT_EQ(MapModes(STATICAREAS_LOWQP_INLINE, 10),
            (std::vector<uint32_t>{0, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
}

// The task's period is four frames, of which it is sent three bitmaps; it makes the map while the
// fourth frame is coded, and the queue to it never fills.
TEST(VexoStaticArea, TheTaskMakesAMapEveryFourthFrame) {
  EXPECT_EQ(MapModes(STATICAREAS_LOWQP_TASK, 14),
            (std::vector<uint32_t>{0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0}));
}

}  // namespace
}  // namespace sim
