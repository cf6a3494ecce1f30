// Whole streams through the image: the host's commands, the firmware's headers, references and
// stitching, and the encoder model's blocks. A real decoder must give back every picture exactly.

#include <gtest/gtest.h>

#include <optional>

#include "sim/devices/vexo_encoder/coding/decoder.h"
#include "sim/host/vexo/vexo_stream.h"
#include "tests/vexo/vexo_test.h"

namespace sim {
namespace {

struct Case {
  const char* name;
  StreamSettings settings;
  uint32_t width, height, frames;
};

std::vector<uint8_t> Concatenated(const Video& video) {
  std::vector<uint8_t> all;
  for (const std::vector<uint8_t>& frame : video.frames) {
    all.insert(all.end(), frame.begin(), frame.end());
  }
  return all;
}

class VexoEncode : public testing::TestWithParam<Case> {};

TEST_P(VexoEncode, TheDecoderGivesTheSourceBack) {
  const Case& c = GetParam();
  Vexo vexo;
  vexo.host.Config();
  const Video video = MovingPattern(c.width, c.height, c.frames);
  StreamSettings settings = c.settings;
  settings.totalFrames = c.frames;
  VexoStream stream(vexo.host, 1, c.width, c.height, settings);
  stream.Open();
  for (const std::vector<uint8_t>& picture : video.frames) {
    stream.Encode(picture);
  }
  stream.Finish();
  const DecodeResult decoded = DecodeStream(stream.stream(), settings.hevc ? "hevc" : "h264");
  EXPECT_TRUE(decoded.ok) << decoded.log;
  EXPECT_EQ(decoded.pictures.size(), Concatenated(video).size());
  EXPECT_TRUE(decoded.pictures == Concatenated(video)) << "the decoded pictures differ";
  EXPECT_GT(vexo.board.encoder.counts().skippedBlocks, 0u);
}

StreamSettings Avc(bool cabac, uint32_t bFrames = 0) {
  StreamSettings settings;
  settings.cabac = cabac;
  settings.bFrames = bFrames;
  return settings;
}

StreamSettings Hevc(uint32_t bFrames = 0) {
  StreamSettings settings;
  settings.hevc = true;
  settings.bFrames = bFrames;
  return settings;
}

INSTANTIATE_TEST_SUITE_P(Streams, VexoEncode,
                         testing::Values(Case{"AvcCavlc", Avc(false), 192, 128, 4},
                                         Case{"AvcCabac", Avc(true), 200, 130, 4},
                                         Case{"Hevc", Hevc(), 192, 128, 4}),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace sim
