// Frames that the pipe codes in several runs, each continuing at the next row of blocks.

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

// The host's per-block decisions are read from where each run's first row begins: from the
// frame's own buffer, however many runs came before.
TEST(VexoPipeRuns, EachRunReadsTheBlockDecisionsOfItsOwnRows) {
  constexpr uint32_t kWidth = 192, kHeight = 256, kFrames = 2;
  constexpr uint32_t kColumns = kWidth / 16;
  constexpr uint32_t kRecordBytes = 0x180;  // one H.264 macroblock's decisions
  constexpr uint32_t kRunRows = 2;
  ConfiguredVexo vexo;
  const uint64_t decisions =
      vexo.chip.host_allocator().Allocate(kColumns * (kHeight / 16) * kRecordBytes + 4096, 128);
  std::vector<uint64_t> addresses;
  vexo.board.encoder.AfterWrite(reg::dma::read::kFirmwareData.address,
                                [&](uint64_t value) { addresses.push_back(value); });

  StreamSettings settings;
  settings.totalFrames = kFrames;
  settings.runRows = kRunRows;
  settings.adjust = [](VEXO_VIDEO_PARAMS& video) { video.bEnableFwOverride = 1; };
  settings.adjustPicture = [&](VEXO_PICMGMT_PARAMS& picture) { picture.sInput.FwData = decisions; };
  const Video video = MovingPattern(kWidth, kHeight, kFrames);
  VexoStream stream(vexo.host, 1, kWidth, kHeight, settings);
  stream.Open();
  EncodeAll(stream, video);
  stream.Finish();

  // A run takes at least six rows, whatever the host asks: three runs a frame, from rows 0, 6
  // and 12.
  std::vector<uint64_t> expected;
  for (uint32_t frame = 0; frame < kFrames; ++frame) {
    for (const uint32_t firstRow : {0u, 6u, 12u}) {
      expected.push_back(decisions + uint64_t{firstRow} * kColumns * kRecordBytes);
    }
  }
  EXPECT_EQ(vexo.board.encoder.counts().pipeRuns, expected.size());
  EXPECT_EQ(addresses, expected);
  const DecodeResult decoded = DecodeStream(stream.stream(), "h264");
  EXPECT_TRUE(decoded.ok) << decoded.log;
}

// What the model counted over every run of the frames, block by block, is what the frames'
// coded-data headers add up to; each header names its own frame.
TEST(VexoPipeRuns, TheCodedDataHeaderSumsTheRunsOfItsFrame) {
  constexpr uint32_t kWidth = 192, kHeight = 256, kFrames = 3;
  for (const bool hevc : {false, true}) {
    SCOPED_TRACE(hevc ? "HEVC" : "H.264");
    ConfiguredVexo vexo;
    std::vector<uint64_t> headers;
    StreamSettings settings;
    settings.hevc = hevc;
    settings.totalFrames = kFrames;
    settings.runRows = 6;
    settings.adjustPicture = [&](VEXO_PICMGMT_PARAMS& picture) {
      headers.push_back(picture.sOutput.coded_dataHeader);
    };
    const Video video = MovingPattern(kWidth, kHeight, kFrames);
    VexoStream stream(vexo.host, 1, kWidth, kHeight, settings);
    stream.Open();
    EncodeAll(stream, video);
    stream.Finish();
    const auto& counts = vexo.board.encoder.counts();
    EXPECT_GT(counts.pipeRuns, kFrames) << "each frame takes several runs";

    const uint32_t blockSide = hevc ? 32 : 16;
    const uint32_t blocks = (kWidth / blockSide) * (kHeight / blockSide);
    ASSERT_EQ(headers.size(), kFrames);
    uint32_t intra = 0, skipped = 0;
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
      const auto header = vexo.host.channels.memory().Load<CODED_DATA_HDR>(headers[frame]);
      EXPECT_EQ(header.frameNumber, frame);
      EXPECT_EQ(header.ui16_I_MbCnt + header.ui16_Inter_MbCnt + header.ui16_Skipped_MbCnt, blocks);
      intra += header.ui16_I_MbCnt;
      skipped += header.ui16_Skipped_MbCnt;
    }
    EXPECT_EQ(intra, counts.pcmBlocks);
    EXPECT_EQ(skipped, counts.skippedBlocks);
    const DecodeResult decoded = DecodeStream(stream.stream(), hevc ? "hevc" : "h264");
    EXPECT_TRUE(decoded.ok) << decoded.log;
  }
}

}  // namespace
}  // namespace sim
