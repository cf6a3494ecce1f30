/*
 * Checks by arithmetic alone, with no pool or host memory, the strides, plane sizes, alignments
 * and compression settings that the layout functions return. A layout is a plain value: its planes
 * carry the per-buffer numbers, and BlockSize and BufferSize turn them into the bytes to ask for.
 * Pyramid layouts start from PyramidSize, which settles missing dimensions and rounding first. The
 * tests share no state, so each can run alone.
 */
#include "irisk/flow/flow_buffer_layouts.h"

#include <gtest/gtest.h>

namespace irisk {
namespace {

// A block of one plane in a static pool: each buffer takes its size rounded up to the alignment,
// and the block has room to align the first one and to end on a cache line.
TEST(FlowBufferLayouts, SetUpBlocksHaveTheSizesThatTheHostIsAsked) {
  struct Case {
    const char* pool;
    uint64_t count;
    uint64_t size;
    uint64_t block;
  };
  const Case cases[] = {
      {"VFlowVisSDetKey", 12, 16580, 199806}, {"PCEAFDX", 1, 115200, 115326},
      {"PCEAFSCORE", 1, 64000, 64126},        {"PCEALGOB", 1, 13160, 13310},
      {"PCEGMS", 2, 64064, 128254},           {"DownScaleRaw", 12, 114688, 1376382},
  };
  uint64_t pages = 0;
  for (const Case& c : cases) {
    // For the first row, 16580 goes up to 16640, twelve of those make 199680, and 126 spare bytes
    // (63 at each end) give 199806.
    const sBufferLayout layout = sBufferLayout{}.Plane(c.size, 0, 64);
    EXPECT_EQ(layout.BlockSize(c.count), c.block) << c.pool;
    // Each block is rounded up to 16384-byte pages on its own before adding: 13 + 8 + 4 + 1 + 8 +
    // 85 = 119 pages.
    pages += (c.block + 16383) / 16384;
  }
  EXPECT_EQ(pages * 16384, 1949696u);
}

TEST(FlowBufferLayouts, PyramidTakesTheDefaultSensorWithoutASizeAndRoundsTheHeight) {
  EXPECT_EQ(PyramidSize(0, 1001).width, 4224u);
  EXPECT_EQ(PyramidSize(1000, 0).height, 3184u);
  EXPECT_EQ(PyramidSize(1000, 1001).width, 1000u);
  // 1008, like the default 3184, divides by 16, so four halvings still leave whole lines.
  EXPECT_EQ(PyramidSize(1000, 1001).height, 1008u);
}

TEST(FlowBufferLayouts, PyramidLevelsHalveAndRoundTheirLinesTo128) {
  const sBufferLayout y = PyramidYLayout(PyramidSize(1000, 1001), 2, 0);
  ASSERT_EQ(y.planes, 2u);
  // Plane 0 is already the half-size level: 1000 halves to 500 and rounds to 512, then 250 rounds
  // to 256.
  EXPECT_EQ(y.strides[0], 512u);
  EXPECT_EQ(y.strides[1], 256u);
  EXPECT_EQ(y.sizes[0], 512u * 504);
  EXPECT_EQ(y.sizes[1], 256u * 252);
  EXPECT_EQ(LineBytes(1000, 19), 1336u);
  EXPECT_EQ(LineBytes(1000, 18), 2000u);
  EXPECT_EQ(LineBytes(1000, 2), 1000u);
  // Only one to four levels make a pyramid; outside that range the layout comes back with no
  // planes, which callers must check before using it.
  EXPECT_EQ(PyramidYLayout(PyramidSize(1000, 1001), 0, 0).planes, 0u);
  EXPECT_EQ(PyramidYLayout(PyramidSize(1000, 1001), 5, 0).planes, 0u);
}

// The first start of any channel asks for five of each at the default size, whatever the sensor:
// about 4.7 MB of luma and 2.3 MB of chroma a buffer.
TEST(FlowBufferLayouts, DefaultPyramidBuffersAtFourLevels) {
  const sPyramidSize size = PyramidSize(0, 0);
  const sBufferLayout y = PyramidYLayout(size, 4, 0);
  const uint64_t lumaPlanes[] = {2176 * 1592, 1152 * 796, 640 * 398, 384 * 199};
  for (unsigned k = 0; k < 4; ++k) {
    EXPECT_EQ(y.sizes[k], lumaPlanes[k]) << k;
  }
  EXPECT_NEAR(static_cast<double>(y.BufferSize()), 4.7e6, 0.05e6);
  const sBufferLayout uv = PyramidUVLayout(size, 4, 0, false);
  // Without full-size chroma, plane 0 shrinks to 128 bytes but keeps its place, so plane 1 is
  // still the half-size level, with luma plane 0's stride and half its 1592 lines.
  EXPECT_EQ(uv.sizes[0], 128u);
  EXPECT_EQ(uv.strides[1], 2176u);
  EXPECT_EQ(uv.sizes[1], 2176u * 796);
  EXPECT_NEAR(static_cast<double>(uv.BufferSize()), 2.3e6, 0.05e6);
  EXPECT_EQ(PyramidUVLayout(size, 4, 0, true).sizes[0], 4224u * 1592);
}

TEST(FlowBufferLayouts, RegistrationThumbnailAndHueMapStrides) {
  const sBufferLayout vhdr = VHDRRegistrationLayout(1000, 500);
  EXPECT_EQ(vhdr.strides[0], 2048u);
  EXPECT_EQ(vhdr.sizes[0], 1048576u);
  const sBufferLayout thumbnail = ThumbnailLayout(100, 50);
  EXPECT_EQ(thumbnail.strides[0], 256u);
  EXPECT_EQ(thumbnail.sizes[0], 2u * 50 * 256);
  const sBufferLayout hue = HueMapLayout(100, 50);
  EXPECT_EQ(hue.strides[0], 1216u);
  EXPECT_EQ(hue.sizes[0], 1216u * 12);
  // Eight is the floor for hue maps: five thumbnails still get eight, while twelve get twelve.
  EXPECT_EQ(HueMapCount(5), 8u);
  EXPECT_EQ(HueMapCount(12), 12u);
}

TEST(FlowBufferLayouts, MemoryCacheSizeOfTheColourTilesForAOneDegreeWarp) {
  // 458752 is (56 + 56) x 4096, equal shares for luma and full-height chroma.
  EXPECT_EQ(ClrBeTileMCacheSize(4000, 3000, 2, 1.0f), 458752u);
  // A short picture keeps the margin at half its height: 20 + 15 lines make 4 x (5 + 2).
  EXPECT_EQ(ClrBeTileMCacheSize(4000, 40, 2, 1.0f), 28u * 2 * 4096);
  // Half-height chroma doubles the lines' share; a two-byte format widens the line by 4/3.
  EXPECT_EQ(ClrBeTileMCacheSize(4000, 3000, 0, 1.0f), (56u + 112) * 4096);
  EXPECT_EQ(ClrBeTileMCacheSize(3000, 3000, 25, 1.0f), (48u + 48) * 4096);
}

TEST(FlowBufferLayouts, ColourTilesHaveCompressedPlanesOfHeaderAndStrips) {
  const sBufferLayout tiles = ClrBeTileLayout(4000, 3000, 2, 8, 64);
  ASSERT_EQ(tiles.planes, 2u);
  ASSERT_TRUE(tiles.compressed);
  EXPECT_EQ(tiles.strides[0], 4096u);
  EXPECT_EQ(tiles.alignments[1], 512u);
  // The data part covers 476 strips' worth of 4096-byte lines, not the picture's 3000, after a
  // header of 128 bytes for each of the 3000 lines; the last 512 equals the alignment.
  EXPECT_EQ(tiles.sizes[0], 384000u + 476 * 4096 + 512);
  EXPECT_EQ(tiles.sizes[1], 384000u + 472 * 4096 + 512);
  // Slot 3 repeats the alignment, slots 4 and 5 the header size, and slot 6 the size of the whole
  // uncompressed plane, which is larger than the memory the plane takes.
  const uint32_t luma[9] = {1, 0, 0, 512, 384000, 384000, 4096 * 3000, 1, 1};
  for (unsigned i = 0; i < 9; ++i) {
    EXPECT_EQ(tiles.compression[0].settings[i], luma[i]) << i;
  }
  EXPECT_EQ(tiles.compression[0].enable, 1u);
  // Half-height chroma: half the header and half the data, each rounded up again.
  const sBufferLayout half = ClrBeTileLayout(4000, 3000, 0, 8, 64);
  EXPECT_EQ(half.compression[1].settings[4], 192000u);
  EXPECT_EQ(half.compression[1].settings[6], 4096u * 1500);
  EXPECT_EQ(half.sizes[1], 192000u + ((8 + 1) * 4 + 404) * 4096 + 512);
  EXPECT_EQ(ClrBeTileLineBytes(1000, 10), 1280u);
}

TEST(FlowBufferLayouts, CompressedLocalRawAddsAHeaderInFront) {
  const sBufferLayout plain = LocalRawLayout(5040, 4032, 3024, false);
  EXPECT_EQ(plain.sizes[0], 5040u * 3024);
  EXPECT_EQ(plain.strides[0], 5040u);
  EXPECT_EQ(plain.alignments[0], 64u);
  EXPECT_FALSE(plain.compressed);
  const sBufferLayout packed = LocalRawLayout(5040, 4032, 3024, true);
  EXPECT_EQ(packed.sizes[0], 5040u * 3024 + 128 * 3024);
  // Once compressed, the stride is the header's 128 bytes a line, no longer the 5040 of the
  // pixels, so it cannot be used to step through pixel lines.
  EXPECT_EQ(packed.strides[0], 128u);
  EXPECT_EQ(packed.alignments[0], 128u);
  EXPECT_EQ(packed.compression[0].settings[3], 128u);
  EXPECT_EQ(packed.compression[0].settings[6], 5040u * 3024);
  EXPECT_EQ(packed.compression[0].settings[8], 1u);
  EXPECT_EQ(packed.compression[0].settings[0], 0u);
}

TEST(FlowBufferLayouts, SplitPhaseDetectionPacketsAndTheirLines) {
  sSplitPDGeometry geometry{};
  ASSERT_TRUE(SplitPDGeometryGet(1000, 300, &geometry));
  EXPECT_EQ(geometry.stride, 304u);
  EXPECT_EQ(geometry.width, 300u);
  // Three lines hold only 900 of the 1000, so a fourth, partly filled line is counted.
  EXPECT_EQ(geometry.lines, 4u);
  EXPECT_FALSE(SplitPDGeometryGet(1000, 0, &geometry));
}

TEST(FlowBufferLayouts, NoiseReductionScalesTakeTheirLevelsStrips) {
  // The two configurations get clearly different line widths and strip counts, so that each
  // expected size below shows which one, and which level, a plane came from.
  sMsMbnrM$ConfigInfo five{};
  sMsMbnrM$ConfigInfo two{};
  for (unsigned k = 0; k < kMsMbnrLevels; ++k) {
    five.lineBytes[k] = 1000 >> k;
    five.stripLines[k] = static_cast<uint16_t>(10 + k);
    two.lineBytes[k] = 3000 + k;
    two.stripLines[k] = 7;
  }
  const sBufferLayout low = MBNRLowLayout(five, two);
  ASSERT_EQ(low.planes, 2u);
  // Plane 0 comes from the second configuration (about 3000 rounds to 3072, 7 lines), plane 1 from
  // level 0 of the first (1000 rounds to 1024, 10 lines).
  EXPECT_EQ(low.strides[0], 3072u);
  EXPECT_EQ(low.sizes[0], 3072u * 7);
  EXPECT_EQ(low.sizes[1], 1024u * 10);
  const sBufferLayout high = MBNRHighLayout(five);
  ASSERT_EQ(high.planes, 4u);
  EXPECT_EQ(high.strides[0], 512u);
  // The high planes are levels 1 to 4, one off from the plane index: plane 3 is level 4, whose 62
  // bytes round to 128 and whose strip has 14 lines.
  EXPECT_EQ(high.sizes[3], 128u * 14);

  five.levelCount = 5;
  five.deepestHalfHeight = 20;
  five.height[2] = 30;
  const sMsBEInitParam param = MsBEInitParamBuild(five, 0x4000);
  EXPECT_EQ(param.extraChannels, 5u);
  // Entry 0 describes the deepest half scale, not level 0: 31 bytes x 20 lines = 620. Entry 2 is
  // level 2 itself, 250 x 30, with unrounded lines.
  EXPECT_EQ(param.size[0], (1000u >> 5) * 20);
  EXPECT_EQ(param.size[2], 250u * 30);
  EXPECT_EQ(param.address[4], 0x4000u);
  EXPECT_EQ(param.valueA, 684u);
  EXPECT_EQ(param.valueB, 513u);
}

}  // namespace
}  // namespace irisk
