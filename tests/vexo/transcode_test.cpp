// What the transcode leaves: the output channels of the two HEVC entropy engines, and the H.264
// stream's bin count against the limit of the standard.

#include "vexo/registers/transcode.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim/devices/vexo_encoder/coding/decoder.h"
#include "sim/host/vexo/vexo_stream.h"
#include "tests/vexo/vexo_test.h"
#include "vexo/abi/coded_data.h"
#include "vexo/registers/dma.h"

namespace sim {
namespace {

using namespace vexo;

// Each engine may fill half of the frame's buffer; the channel's limit word is a fifty-second of
// the whole buffer, in 64-byte units.
TEST(VexoTranscode, EachEngineTakesHalfTheBufferAndALimitFromAllOfIt) {
  constexpr uint32_t kOutputBytes = 60000;
  ConfiguredVexo vexo;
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

// The standard bounds a picture's bins by 32/3 of its bytes and 1/32 of its raw bits: for each bin
// beyond that, 3/96 of a cabac_zero_word, and at least one.
TEST(VexoTranscode, AnH264FrameWithTooManyBinsAsksForCabacZeroWords) {
  constexpr uint32_t kRawBitsOf192x128 = 96 * 3072 / 32;  // 96 macroblocks of 4:2:0
  for (const uint32_t excess : {0u, 1u, 97u}) {
    SCOPED_TRACE(excess);
    ConfiguredVexo vexo;
    VexoEncoder& encoder = vexo.board.encoder;
    encoder.OnRead(reg::transcode::avc::kBins, [&encoder, excess]() -> uint64_t {
      const uint64_t bytes = encoder.Get(reg::transcode::avc::kBytes);
      return bytes * 32 / 3 + kRawBitsOf192x128 + excess;
    });
    uint64_t header = 0;
    StreamSettings settings;
    settings.totalFrames = 1;
    settings.adjustPicture = [&](VEXO_PICMGMT_PARAMS& picture) {
      header = picture.sOutput.coded_dataHeader;
    };
    VexoStream stream(vexo.host, 1, 192, 128, settings);
    stream.Open();
    stream.Encode(MovingPattern(192, 128, 1).frames[0]);
    stream.Finish();
    const uint32_t words = vexo.host.channels.memory().Load<CODED_DATA_HDR>(header).cabacZeroWords;
    EXPECT_EQ(words, excess == 0 ? 0u : excess * 3 / 96 + 1);
    const DecodeResult decoded = DecodeStream(stream.stream(), "h264");
    EXPECT_TRUE(decoded.ok) << decoded.log;
  }
}

}  // namespace
}  // namespace sim
