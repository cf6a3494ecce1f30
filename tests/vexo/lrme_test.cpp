// The low-resolution motion search as a stage of its own: one run ahead of the pipe, or alone for
// a host that wants only its results. A frame may take several runs; each searches the frame's
// low-resolution references with the slice header that the frame's first run prepared.

#include <gtest/gtest.h>

#include <vector>

#include "sim/devices/vexo_encoder/coding/decoder.h"
#include "sim/host/vexo/vexo_stream.h"
#include "tests/vexo/vexo_test.h"
#include "vexo/registers/motion.h"

namespace sim {
namespace {

using namespace vexo;

struct SeparateCase {
  const char* name;
  bool hevc;
  uint32_t bFrames;
  uint32_t runRows;  // 0: each frame in one run
  uint32_t height;
};

constexpr uint32_t kFrames = 4;
constexpr uint32_t kWidth = 192;

const SeparateCase kSeparateCases[] = {
    {"H.264", false, 0, 0, 128},
    {"H.264 with B frames", false, 2, 0, 128},
    {"HEVC with a hierarchy of B frames", true, 3, 0, 128},
    {"H.264 in runs of 16 rows", false, 0, 16, 512},
    {"HEVC in runs of 16 rows", true, 0, 16, 512},
};

// The search of one frame runs beside the pipe of the one before, so the host gives two sets of
// result buffers; here both sets are the same buffers, which the model does not mind.
void SearchAheadOfThePipe(VEXO_VIDEO_PARAMS& video) {
  video.low_res_pipe_sync_mode = 1;
  for (uint32_t i = 0; i < kLowResResultBuffers; ++i) {
    video.p_apsLowResResults[1][i] = video.p_apsLowResResults[0][i];
  }
}

TEST(VexoLrme, StreamsWithTheSearchAheadOfThePipeDecodeExactly) {
  for (const SeparateCase& c : kSeparateCases) {
    ConfiguredVexo vexo;
    const Video video = MovingPattern(kWidth, c.height, kFrames);
    StreamSettings settings;
    settings.hevc = c.hevc;
    settings.bFrames = c.bFrames;
    settings.runRows = c.runRows;
    settings.totalFrames = kFrames;
    settings.adjust = SearchAheadOfThePipe;
    VexoStream stream(vexo.host, 1, kWidth, c.height, settings);
    stream.Open();
    EncodeAll(stream, video);
    stream.Finish();

    const DecodeResult decoded = DecodeStream(stream.stream(), c.hevc ? "hevc" : "h264");
    EXPECT_TRUE(decoded.ok) << c.name << ": " << decoded.log;
    std::vector<uint8_t> pictures;
    for (const std::vector<uint8_t>& frame : video.frames) {
      pictures.insert(pictures.end(), frame.begin(), frame.end());
    }
    EXPECT_TRUE(decoded.pictures == pictures) << c.name << ": the decoded pictures differ";
    // One search for each run of the pipe.
    EXPECT_EQ(vexo.board.encoder.counts().lrmeRuns, vexo.board.encoder.counts().pipeRuns) << c.name;
    EXPECT_FALSE(vexo.board.core.HasLogged("ASSERT")) << c.name;
  }
}

// The search's cost words at QP 38 with a low-resolution lambda of 4096: 20 x 4096 in 1/1024
// units, and the 11/16 and 1/16 fractions of each of its three widths.
TEST(VexoLrme, TheCostWordsFollowTheFramesQp) {
  struct CostCase {
    bool hevc;
    uint32_t lambda, smallCost, mediumCost, largeCost;
  };
  for (const CostCase c : {CostCase{false, 0xA05050, 0x378005, 0x378005, 0x378005},
                           CostCase{true, 0x282850, 0x378005, 0x1C0003, 0xE4001}}) {
    ConfiguredVexo vexo;
    const Video video = MovingPattern(kWidth, 128, 2);
    StreamSettings settings;
    settings.hevc = c.hevc;
    settings.fixedQp = true;
    settings.totalFrames = 2;
    settings.adjust = [](VEXO_VIDEO_PARAMS& video) {
      SearchAheadOfThePipe(video);
      video.sRCParams.ui32InitialQpI = video.sRCParams.ui32InitialQpP = 38;
      video.sRCParams.ME_LowResLambda = 4096;
    };
    VexoStream stream(vexo.host, 1, kWidth, 128, settings);
    stream.Open();
    EncodeAll(stream, video);
    stream.Finish();
    const char* const name = c.hevc ? "HEVC" : "H.264";
    const VexoEncoder& encoder = vexo.board.encoder;
    EXPECT_EQ(encoder.Get(reg::lrme::kLambda), c.lambda) << name;
    EXPECT_EQ(encoder.Get(reg::lrme::kSmallCost), c.smallCost) << name;
    EXPECT_EQ(encoder.Get(reg::lrme::kMediumCost), c.mediumCost) << name;
    EXPECT_EQ(encoder.Get(reg::lrme::kLargeCost), c.largeCost) << name;
  }
}

// A frame that the host's search takes in two runs: the second goes on with the slice header
// that the first prepared, in the other context.
TEST(VexoLrme, AStandAloneSearchInRunsAnswersEachFrameOnce) {
  ConfiguredVexo vexo;
  const Video video = MovingPattern(kWidth, 512, kFrames);
  StreamSettings settings{.hevc = true, .runRows = 16, .lrmeOnly = true};
  settings.totalFrames = kFrames;
  VexoStream stream(vexo.host, 1, kWidth, 512, settings);
  stream.Open();
  EncodeAll(stream, video);
  stream.Drain();
  ASSERT_EQ(stream.results().size(), kFrames);
  EXPECT_EQ(stream.results()[0].type, kFrameIdr);
  for (uint32_t i = 1; i < kFrames; ++i) {
    EXPECT_EQ(stream.results()[i].type, kFrameP) << "frame " << i;
  }
  EXPECT_EQ(vexo.board.encoder.counts().lrmeRuns, 2 * kFrames);
  EXPECT_FALSE(vexo.board.core.HasLogged("ASSERT"));
}

}  // namespace
}  // namespace sim
