// The output channels of the two HEVC entropy engines, as a frame's transcode leaves them.

#include <gtest/gtest.h>

#include <vector>

#include "sim/devices/vexo_encoder/coding/decoder.h"
#include "sim/host/vexo/vexo_stream.h"
#include "tests/vexo/vexo_test.h"
#include "vexo/registers/dma.h"

namespace sim {
namespace {

using namespace vexo;

// Each engine may fill half of the frame's buffer; the channel's limit word is a fifty-second of
// the whole buffer, in 64-byte units.
TEST(VexoTranscode, EachEngineTakesHalfTheBufferAndALimitFromAllOfIt) {
  constexpr uint32_t kOutputBytes = 60000;
  Vexo vexo;
  vexo.host.Config();
  StreamSettings settings;
  settings.hevc = true;
  settings.totalFrames = 1;
  settings.outputBytes = kOutputBytes;
  const Video video = MovingPattern(192, 128, 1);
  VexoStream stream(vexo.host, 1, 192, 128, settings);
  stream.Open();
  stream.Encode(video.frames[0]);
  stream.Finish();
  for (uint32_t engine = 0; engine < 2; ++engine) {
    const reg::dma::BufferChannel output = reg::dma::write::HevcOutput(engine);
    EXPECT_EQ(vexo.board.encoder.Get(output.size), kOutputBytes / 2);
    EXPECT_EQ(vexo.board.encoder.Get(output.limit), 1152u);  // 60000 / 52 = 1153
  }
  const DecodeResult decoded = DecodeStream(stream.stream(), "hevc");
  EXPECT_TRUE(decoded.ok) << decoded.log;
}

}  // namespace
}  // namespace sim
