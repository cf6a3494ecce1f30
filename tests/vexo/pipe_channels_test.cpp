// The DMA channels of the pipe as the frame programming leaves them.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sim/devices/vexo_encoder/coding/decoder.h"
#include "sim/host/vexo/vexo_stream.h"
#include "tests/vexo/vexo_test.h"
#include "vexo/registers/dma.h"

namespace sim {
namespace {

using namespace vexo;

// The channel that writes a frame's motion vectors for later frames: an HEVC frame without a
// buffer for them leaves the channel's start offset alone, one with a buffer clears it; H.264
// clears it either way.
TEST(VexoPipeChannels, OnlyAColocatedOutputWithABufferHasItsStartOffsetClearedInHevc) {
  constexpr uint32_t kFrames = 2;
  for (const bool hevc : {true, false}) {
    for (const bool buffer : {true, false}) {
      ConfiguredVexo vexo;
      uint32_t clears = 0;
      vexo.board.encoder.AfterWrite(reg::dma::write::kColocated.startOffset,
                                    [&clears](uint64_t) { ++clears; });

      StreamSettings settings;
      settings.hevc = hevc;
      settings.totalFrames = kFrames;
      if (!buffer) {
        settings.adjust = [](VEXO_VIDEO_PARAMS& video) {
          std::ranges::fill(video.p_apsColocated, 0);
        };
      }
      const Video video = MovingPattern(192, 128, kFrames);
      VexoStream stream(vexo.host, 1, 192, 128, settings);
      stream.Open();
      EncodeAll(stream, video);
      stream.Finish();
      const DecodeResult decoded = DecodeStream(stream.stream(), hevc ? "hevc" : "h264");
      EXPECT_TRUE(decoded.ok) << decoded.log;
      EXPECT_EQ(clears, hevc && !buffer ? 0u : kFrames) << "hevc " << hevc << " buffer " << buffer;
    }
  }
}

}  // namespace
}  // namespace sim
