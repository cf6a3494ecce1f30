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

std::vector<uint8_t> Concatenated(const Video& video) {
  std::vector<uint8_t> all;
  for (const std::vector<uint8_t>& frame : video.frames) {
    all.insert(all.end(), frame.begin(), frame.end());
  }
  return all;
}

// Where the host allows it, a P frame of a layered-P stream that follows a P frame with as many
// references has only its buffers programmed again: here every frame after the first two. The
// stream still decodes to its pictures, which it could not if a buffer of the frame before were
// left in place.
TEST(VexoPipeChannels, PFramesLikeTheOneBeforeHaveOnlyTheirBuffersProgrammedAgain) {
  constexpr uint32_t kFrames = 8;
  for (const bool allowed : {false, true}) {
    for (const uint16_t layers : {1, 2}) {
      ConfiguredVexo vexo;
      uint32_t reduced = 0;
      vexo.board.core.Watch(
          vexo.board.core.firmware().AddressOf("vexo::CHEVCController::setPipe4PFrame"),
          [&reduced] { ++reduced; });
      StreamSettings settings;
      settings.hevc = true;
      settings.temporalLayers = layers;
      settings.idrPeriod = 100;
      settings.totalFrames = kFrames;
      settings.adjustPicture = [allowed](VEXO_PICMGMT_PARAMS& picture) {
        picture.bAllowReducedP = allowed;
      };
      const Video video = MovingPattern(192, 128, kFrames);
      VexoStream stream(vexo.host, 1, 192, 128, settings);
      stream.Open();
      EncodeAll(stream, video);
      stream.Finish();
      const DecodeResult decoded = DecodeStream(stream.stream(), "hevc");
      EXPECT_TRUE(decoded.ok) << decoded.log;
      EXPECT_TRUE(decoded.pictures == Concatenated(video)) << "layers " << layers;
      EXPECT_EQ(reduced, allowed ? kFrames - 2 : 0) << "layers " << layers;
    }
  }
}

}  // namespace
}  // namespace sim
