// The low-resolution motion search as a stage of its own, one run ahead of the pipe: each run
// searches the frame's low-resolution references, which the pipe's own choice of references
// between two runs of a frame must not take away.

#include <gtest/gtest.h>

#include <vector>

#include "sim/devices/vexo_encoder/coding/decoder.h"
#include "sim/host/vexo/vexo_stream.h"
#include "tests/vexo/vexo_test.h"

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
    Vexo vexo;
    vexo.host.Config();
    const Video video = MovingPattern(kWidth, c.height, kFrames);
    StreamSettings settings;
    settings.hevc = c.hevc;
    settings.bFrames = c.bFrames;
    settings.runRows = c.runRows;
    settings.totalFrames = kFrames;
    settings.adjust = SearchAheadOfThePipe;
    VexoStream stream(vexo.host, 1, kWidth, c.height, settings);
    stream.Open();
    for (const std::vector<uint8_t>& picture : video.frames) {
      stream.Encode(picture);
    }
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

}  // namespace
}  // namespace sim
