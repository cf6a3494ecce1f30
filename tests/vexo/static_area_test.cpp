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

std::vector<uint8_t> Concatenated(const Video& video) {
  std::vector<uint8_t> all;
  for (const std::vector<uint8_t>& frame : video.frames) {
    all.insert(all.end(), frame.begin(), frame.end());
  }
  return all;
}

struct StaticAreaRun {
  std::vector<uint32_t>
      modes;                   // the motion micro-CPU's map mode: 1 where a frame takes a fresh map
  std::vector<bool> mapsSent;  // whether that frame's blocks were given a map; not told for the
                               // first, whose memories the stream's start clears
};

/// Codes a stream of 30 frames a second of which `nonDroppableRate` a second must stay references.
/// With `stamped` the pictures carry time stamps, which the firmware needs to drop references.
/// The stream must come back from the decoder exactly.
StaticAreaRun RunStaticArea(eStaticAreasLowQp selector, uint32_t frames,
                            uint32_t nonDroppableRate = 30, bool stamped = false) {
  ConfiguredVexo vexo;
  StaticAreaRun run;
  const auto& motion = reg::mcpu::kUnits[reg::mcpu::kMotionEst];
  // The map lands beside the block and before it, so the block's mode word closes each frame.
  bool mapSent = false;
  vexo.board.encoder.AfterWrite(motion.Data(0x930), [&](uint64_t) { mapSent = true; });
  vexo.board.encoder.AfterWrite(motion.Data(0x918), [&](uint64_t value) {
    run.modes.push_back(static_cast<uint32_t>(value));
    run.mapsSent.push_back(mapSent);
    mapSent = false;
  });
  StreamSettings settings;
  settings.totalFrames = frames;
  settings.adjust = [selector, nonDroppableRate](VEXO_VIDEO_PARAMS& video) {
    video.sRCParams.eStaticAreasLowQpSel = selector;
    video.sRCParams.bEnableQPMod = 1;
    video.sRCParams.ui32AverageNonDroppableFrameRate = nonDroppableRate;
  };
  int64_t pts = 0;
  if (stamped) {
    settings.adjustPicture = [&pts](VEXO_PICMGMT_PARAMS& picture) {
      picture.sFrameInfo.timeScale = 30000;
      picture.sFrameInfo.pts = pts;
      pts += 1000;
    };
  }
  const Video video = MovingPattern(192, 128, frames);
  VexoStream stream(vexo.host, 1, 192, 128, settings);
  stream.Open();
  EncodeAll(stream, video);
  stream.Finish();
  EXPECT_FALSE(vexo.board.core.HasLogged("ASSERT"));
  const DecodeResult decoded = DecodeStream(stream.stream(), "h264");
  EXPECT_TRUE(decoded.ok) << decoded.log;
  EXPECT_TRUE(decoded.pictures == Concatenated(video)) << "the decoded pictures differ";
  // The word is written once before the first frame's blocks, when the stream starts.
  EXPECT_GE(run.modes.size(), frames);
  const size_t skip = run.modes.size() - std::min<size_t>(frames, run.modes.size());
  run.modes.erase(run.modes.begin(), run.modes.begin() + skip);
  run.mapsSent.erase(run.mapsSent.begin(), run.mapsSent.begin() + skip);
  return run;
}

std::vector<uint32_t> MapModes(eStaticAreasLowQp selector, uint32_t frames) {
  return RunStaticArea(selector, frames).modes;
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

// With a mini-GOP the task is sent bitmaps only at three places in each mini-GOP. Where those
// places coincide (mini-GOPs of three frames or fewer) it never has a whole period, and a frame
// that would take its map codes on without one, whether every frame stays a reference (no time
// stamps) or some are dropped.
TEST(VexoStaticArea, AMiniGopWithTheTaskRunsToItsEndAndDecodesExactly) {
  const struct {
    uint32_t nonDroppableRate;
    bool stamped;
  } cases[] = {{10, false}, {10, true}, {15, true}, {20, true}, {0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nonDroppableRate << " non-droppable frames a second"
                                    << (c.stamped ? ", stamped" : ""));
    const StaticAreaRun run =
        RunStaticArea(STATICAREAS_LOWQP_TASK, 14, c.nonDroppableRate, c.stamped);
    if (c.nonDroppableRate == 10) {
      EXPECT_EQ(std::count(run.mapsSent.begin() + 1, run.mapsSent.end(), true), 0);
    }
  }
}

// Six non-droppable frames of thirty make mini-GOPs of five frames, every fifth a reference. The
// task is sent three bitmaps of each mini-GOP, and the next mini-GOP's reference waits for their
// map and takes it, every time.
TEST(VexoStaticArea, EachMiniGopsReferenceTakesTheTasksMapOfTheOneBefore) {
  const StaticAreaRun run = RunStaticArea(STATICAREAS_LOWQP_TASK, 16, 6, true);
  const std::vector<uint32_t> fresh = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(run.modes, fresh);
  EXPECT_EQ(std::vector<bool>(run.mapsSent.begin() + 1, run.mapsSent.end()),
            std::vector<bool>(fresh.begin() + 1, fresh.end()));
}

}  // namespace
}  // namespace sim
