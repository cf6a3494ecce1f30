// The register programs of an H.264 stream's quantisers, as the encoder holds them after frames:
// rounding offsets by slice type, the coefficient-cancellation switches and the scaling matrices.
// A matrix register carries an entry m with its reciprocal 65536 / m in the upper half.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sim/devices/vexo_encoder/coding/decoder.h"
#include "sim/host/vexo/vexo_stream.h"
#include "tests/vexo/vexo_test.h"
#include "vexo/registers/avc.h"

namespace sim {
namespace {

using namespace vexo;
namespace intra_est = reg::avc::intra_est;
namespace luma = reg::avc::recon_luma;
namespace chroma = reg::avc::recon_chroma;

/// Codes an I frame and then P frames of a small H.264 stream.
void EncodeAvc(Vexo& vexo, const StreamSettings& settings) {
  vexo.host.Config();
  const Video video = MovingPattern(192, 128, settings.totalFrames);
  VexoStream stream(vexo.host, 1, 192, 128, settings);
  stream.Open();
  EncodeAll(stream, video);
  stream.Finish();
  const DecodeResult decoded = DecodeStream(stream.stream(), "h264");
  EXPECT_TRUE(decoded.ok) << decoded.log;
  EXPECT_FALSE(vexo.board.core.HasLogged("ASSERT"));
}

TEST(VexoQuantiser, RoundingOffsetsFollowTheSliceTypeAndCancellationTakesTheHostsSkipBits) {
  Vexo vexo;
  // The last word of the chroma rounding offsets, as each frame's program leaves it.
  std::vector<uint32_t> lastOffsets;
  const base::Register32 last = chroma::kRoundingOffsets[6];
  vexo.board.encoder.AfterWrite(last, [&](uint64_t value) {
    if (lastOffsets.empty() || lastOffsets.back() != value) {
      lastOffsets.push_back(static_cast<uint32_t>(value));
    }
  });
  StreamSettings settings;
  settings.totalFrames = 3;
  settings.adjust = [](VEXO_VIDEO_PARAMS& params) {
    params.rounding_offset_mode = 3;
    params.skip_coeff_cancel = 2;
  };
  EncodeAvc(vexo, settings);

  // Mode 3: I slices 682 and 853, P slices 342 and 819.
  EXPECT_EQ(lastOffsets, (std::vector<uint32_t>{0x02AA0355, 0x01560333}));
  EXPECT_EQ(vexo.board.encoder.Get(chroma::kRoundingOffsets[0]), 0x01560156u);
  EXPECT_EQ(vexo.board.encoder.Get(intra_est::kRoundingOffsets[2]), 0u);
  // Bit 0 of the skip word switches luma cancellation, bit 1 chroma's.
  EXPECT_EQ(vexo.board.encoder.Get(luma::kCancelHeader[2]), 0x40000u);
  EXPECT_EQ(vexo.board.encoder.Get(chroma::kCancelHeader[2]), 0x40001u);
  EXPECT_EQ(vexo.board.encoder.Get(chroma::kCancelHeader[5]), 0x50001u);
  EXPECT_EQ(vexo.board.encoder.Get(luma::kCancelCost4[0]), 3u);
  EXPECT_EQ(vexo.board.encoder.Get(luma::kCancelCost8[11]), 2u);
  EXPECT_EQ(vexo.board.encoder.Get(luma::kCancelCost8[24]), 0u);
}

// Six different lists of each size: every block takes one list, and each of its words pairs that
// list's entry with the entry's own reciprocal.
TEST(VexoQuantiser, EachMatrixBlockTakesItsOwnListWithItsOwnReciprocals) {
  constexpr uint16_t kEntries[6] = {16, 8, 32, 64, 6, 128};
  auto value = [](uint16_t m) -> uint32_t {
    switch (m) {
      case 6:
        return 0x2AAA0006;
      case 8:
        return 0x20000008;
      case 16:
        return 0x10000010;
      case 32:
        return 0x08000020;
      case 64:
        return 0x04000040;
      default:
        return 0x02000080;  // 128
    }
  };
  Vexo vexo;
  StreamSettings settings;
  settings.totalFrames = 2;
  settings.adjustAvcSps = [&](H264_SEQUENCE_HEADER_PARAMS& sps) {
    for (int list = 0; list < 6; ++list) {
      std::fill(std::begin(sps.ScalingList4x4[list]), std::end(sps.ScalingList4x4[list]),
                kEntries[list]);
      std::fill(std::begin(sps.ScalingList8x8[list]), std::end(sps.ScalingList8x8[list]),
                kEntries[list]);
    }
    // The first intra luma list rises along the zig-zag scan, to show where each entry lands.
    for (uint16_t i = 0; i < 16; ++i) {
      sps.ScalingList4x4[0][i] = 16 + i;
    }
  };
  EncodeAvc(vexo, settings);

  struct Block {
    const char* name;
    base::Register32 first;
    int words;
    int list;
  };
  // The 4x4 lists are intra Y, Cb, Cr, inter Y, Cb, Cr; the 8x8 ones as the SPS codes them,
  // intra then inter for Y, Cb and Cr.
  const Block blocks[] = {
      {"luma 4x4 inter", luma::kMatrix4[16], 16, 3},
      {"chroma 4x4 intra Cb", chroma::kMatrix4[0], 16, 1},
      {"chroma 4x4 intra Cr", chroma::kMatrix4[16], 16, 2},
      {"chroma 4x4 inter Cb", chroma::kMatrix4[32], 16, 4},
      {"chroma 4x4 inter Cr", chroma::kMatrix4[48], 16, 5},
      {"intra 8x8", intra_est::kMatrix8, 64, 0},
      {"luma 8x8 intra", luma::kMatrix8[0], 64, 0},
      {"luma 8x8 inter", luma::kMatrix8[64], 64, 1},
      {"chroma 8x8 intra Cb", chroma::kMatrix8[0], 64, 2},
      {"chroma 8x8 intra Cr", chroma::kMatrix8[64], 64, 4},
      {"chroma 8x8 inter Cb", chroma::kMatrix8[128], 64, 3},
      {"chroma 8x8 inter Cr", chroma::kMatrix8[192], 64, 5},
  };
  for (const Block& block : blocks) {
    for (int k = 0; k < block.words; ++k) {
      ASSERT_EQ(vexo.board.encoder.Get(block.first[k]), value(kEntries[block.list]))
          << block.name << ", word " << k;
    }
  }
  // Raster positions 1, 4 and 15 are zig-zag positions 1, 2 and 15.
  for (base::Register32 matrix : {intra_est::kMatrix4, luma::kMatrix4[0]}) {
    EXPECT_EQ(vexo.board.encoder.Get(matrix[0]), 0x10000010u);
    EXPECT_EQ(vexo.board.encoder.Get(matrix[1]) & 0xFF, 17u);
    EXPECT_EQ(vexo.board.encoder.Get(matrix[4]) & 0xFF, 18u);
    EXPECT_EQ(vexo.board.encoder.Get(matrix[15]) & 0xFF, 31u);
  }
}

}  // namespace
}  // namespace sim
