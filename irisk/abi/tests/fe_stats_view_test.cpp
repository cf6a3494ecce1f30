// A statistics buffer laid out by hand, byte by byte, as the block's description says the firmware
// and the hardware lay it, and read back through the reader. Every offset below is worked out here
// from the description, not taken from the records.
#include "irisk/abi/fe_stats_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace irisk {
namespace {

void Put(std::vector<uint8_t>& b, size_t offset, size_t width, uint64_t value) {
  for (size_t i = 0; i < width; ++i) {
    b.at(offset + i) = static_cast<uint8_t>(value >> 8 * i);
  }
}
void Put32(std::vector<uint8_t>& b, size_t offset, uint32_t value) { Put(b, offset, 4, value); }
void Put16(std::vector<uint8_t>& b, size_t offset, uint16_t value) { Put(b, offset, 2, value); }

// The frame: a 3 x 2 tile grid; every part of the main area on, with 40 bytes of row sums and 24 of
// column sums; AE/AWB windows 0 (AE), 2 (AE, 96-byte element) and 5 (AWB only); AF windows 1
// (base), 4 (base, part A, count part) and 9 (base, part B); window 3 has its extended bit but is
// off, and AF window 6 has a part-A bit but is off. 4 x 3 thumbnail pixels of two thumbnails, 2 x 2
// local histogram blocks, and a 2 x 2 dense AF grid.
constexpr size_t kTiles = 19584;              // tile statistics, 3 x 2 x 64 = 384 bytes
constexpr size_t kMain = kTiles + 384;        // 19968
constexpr size_t kColorHist = kMain;          // 16384 bytes
constexpr size_t kHist = kColorHist + 16384;  // 36352, 3072 bytes
constexpr size_t kHist0B = kHist + 3072;      // 39424, 3072 bytes
constexpr size_t kHist1 = kHist0B + 3072;     // 42496, 4096 bytes
constexpr size_t kRowSums = kHist1 + 4096;    // 46592, 40 bytes
constexpr size_t kColSums = kRowSums + 40;    // 46632, 24 bytes
constexpr size_t kP = kColSums + 24;          // 46656: the packed elements
constexpr size_t kPackedAe0 = kP;             // 64
constexpr size_t kPackedAe2 = kP + 64;        // 96
constexpr size_t kPackedAwb5 = kP + 160;      // 64
constexpr size_t kPackedAf1 = kP + 224;       // 128
constexpr size_t kPackedAf4 = kP + 352;       // 128 + 48 + 24
constexpr size_t kPackedAf9 = kP + 552;       // 128 + 48
constexpr uint32_t kPackedBytes = 16384 + 3072 + 3072 + 4096 + 40 + 24 + 224 + 128 + 200 + 176;
constexpr size_t kAeSlots = kP + 4736;
constexpr size_t kAfSlots = kP + 5504;
constexpr uint32_t kRoom = 16384 + 3072 + 3072 + 4096 + 40 + 24 + 5120;  // 31808
constexpr size_t kThumbnails = (kMain + kRoom + 4799) / 64 * 64;         // 56512
constexpr size_t kLocalHist = (kThumbnails + 48 + 63) / 64 * 64;         // 56576
constexpr size_t kLocalHistEnd = kLocalHist + 4 * 128;                   // 57088
constexpr size_t kAfTiles = (kLocalHistEnd + 63) / 64 * 64;
constexpr size_t kTotal = kAfTiles + 0x120000;

std::vector<uint8_t> HandBuiltBuffer() {
  std::vector<uint8_t> b(kTotal);
  Put32(b, 0, kTotal);
  // Windows: sizes are height | width << 16.
  Put32(b, 4 + 4 * 0, 0x00200010);
  b[132 + 0] = 1;
  Put32(b, 4 + 4 * 2, 0x00300018);
  b[132 + 2] = 1;
  Put32(b, 36 + 4 * 5, 0x00100008);
  b[140 + 5] = 1;
  Put16(b, 264, 1 << 2 | 1 << 3);  // extended: window 2, and window 3, which is off
  for (const unsigned j : {1u, 4u, 9u}) {
    Put32(b, 68 + 4 * j, 0x00400040);
    b[148 + j] = 1;
  }
  Put16(b, 266, 1 << 4 | 1 << 6);  // part A: window 4, and window 6, which is off
  Put16(b, 268, 1 << 9);           // part B
  Put16(b, 270, 1 << 4);           // count part
  b[164] = b[165] = b[166] = 1;
  // Main-area parts.
  Put16(b, 168, 1);
  Put16(b, 170, 40);
  Put16(b, 172, 1);
  Put16(b, 174, 1);
  Put16(b, 180, 1);
  Put16(b, 16370, 1);
  Put16(b, 16372, 24);
  Put16(b, 16376, 1);
  // Tiles.
  Put16(b, 192, 3);
  Put16(b, 194, 2);
  // Thumbnails: an 8 x 6 region down-sampled by 2 x 2, two thumbnails.
  Put32(b, 204, 8 << 16 | 6);
  Put16(b, 224, 2);
  Put16(b, 226, 2);
  Put32(b, 228, 2);
  // Local histogram: a 16 x 8 region in 8 x 4 blocks.
  Put32(b, 232, 16 << 16 | 8);
  Put16(b, 236, 1);
  Put16(b, 238, 64);
  Put16(b, 240, 8);
  Put16(b, 242, 4);
  // Dense AF grid counts.
  Put16(b, 0x210, 2);
  Put16(b, 0x212, 2);
  // Area offsets.
  Put32(b, 16272, kMain);
  Put32(b, 16276, kRoom);
  Put32(b, 16288, kTiles);
  Put32(b, 16292, 384);
  Put32(b, 16304, kThumbnails);
  Put32(b, 16308, 48);
  Put32(b, 16320, kLocalHist);
  Put32(b, 16324, 512);
  Put32(b, 16336, kLocalHistEnd);
  Put32(b, 16352, kAfTiles);
  Put32(b, 16356, 0x120000);
  Put32(b, 16360, kPackedBytes);
  return b;
}

class FEStatsHandBuilt : public ::testing::Test {
 protected:
  std::vector<uint8_t> bytes_ = HandBuiltBuffer();
  CFEStatsReader Reader() const { return CFEStatsReader(bytes_.data(), bytes_.size()); }
};

TEST_F(FEStatsHandBuilt, MainPartsLieInTheHardwaresOrder) {
  const CFEStatsReader reader = Reader();
  ASSERT_TRUE(reader.Valid());
  ASSERT_TRUE(reader.CoversTotalSize());
  const struct {
    eFEStatsMainPart part;
    size_t offset;
    uint32_t bytes;
  } parts[] = {
      {eFEStatsMainPart::kColorHistogram, kColorHist, 16384},
      {eFEStatsMainPart::kHistogram, kHist, 3072},
      {eFEStatsMainPart::kHistogram0B, kHist0B, 3072},
      {eFEStatsMainPart::kHistogram1, kHist1, 4096},
      {eFEStatsMainPart::kLumaRowSums, kRowSums, 40},
      {eFEStatsMainPart::kLumaColSums, kColSums, 24},
  };
  for (const auto& part : parts) {
    const auto area = reader.MainPart(part.part);
    EXPECT_EQ(area.data(), bytes_.data() + part.offset) << static_cast<unsigned>(part.part);
    EXPECT_EQ(area.size(), part.bytes) << static_cast<unsigned>(part.part);
  }
  EXPECT_EQ(reader.PackedStart(), kP);
  EXPECT_EQ(reader.PackedBytes(), kPackedBytes);
  EXPECT_EQ(reader.PackedBytes(), reader.Header().mainStatsBytes);
}

TEST_F(FEStatsHandBuilt, BinsAndSumsReadTheirOwnWords) {
  Put32(bytes_, kColorHist + 4160 + 256 * 7 + 4 * 5, 0xC0105);  // chroma bin column 5, row 7
  Put32(bytes_, kColorHist + 4160 + 256 * 31 + 4 * 31, 0xC1F1F);
  Put32(bytes_, kHist + 4 * 255, 1234);  // luma, saturated
  Put32(bytes_, kHist0B + 4 * (256 * 2 + 10), 55);
  Put32(bytes_, kHist1 + 4 * (256 * 3 + 200), 66);
  Put32(bytes_, kRowSums + 4 * 9, 0x0A0A0A0A);  // rows 36-39, the last whole word
  Put32(bytes_, kColSums + 4 * 5, 0x05050505);
  const CFEStatsReader reader = Reader();
  EXPECT_EQ(reader.ChromaBin(5, 7), 0xC0105u);
  EXPECT_EQ(reader.ChromaBin(31, 31), 0xC1F1Fu);
  EXPECT_EQ(reader.ChromaBin(32, 0), std::nullopt);
  // A row whole: its 32 words from column 0.
  const std::span<const uint8_t> row7 = reader.ChromaRow(7);
  ASSERT_EQ(row7.size(), 128u);
  EXPECT_EQ(row7.data(), bytes_.data() + kColorHist + 4160 + 256 * 7);
  EXPECT_EQ(reader.ChromaRow(31).size(), 128u);
  EXPECT_TRUE(reader.ChromaRow(32).empty());
  EXPECT_EQ(reader.HistogramBin(eFEStatsMainPart::kHistogram, 0, 255), 1234u);
  EXPECT_EQ(reader.HistogramBin(eFEStatsMainPart::kHistogram0B, 2, 10), 55u);
  EXPECT_EQ(reader.HistogramBin(eFEStatsMainPart::kHistogram1, 3, 200), 66u);
  EXPECT_EQ(reader.HistogramBin(eFEStatsMainPart::kHistogram, 3, 0), std::nullopt);
  EXPECT_EQ(reader.HistogramBin(eFEStatsMainPart::kLumaRowSums, 0, 0), std::nullopt);
  EXPECT_EQ(reader.LumaSum(eFEStatsMainPart::kLumaRowSums, 9), 0x0A0A0A0Au);
  EXPECT_EQ(reader.LumaSum(eFEStatsMainPart::kLumaRowSums, 10), std::nullopt);
  EXPECT_EQ(reader.LumaSum(eFEStatsMainPart::kLumaColSums, 5), 0x05050505u);
  EXPECT_EQ(reader.LumaSum(eFEStatsMainPart::kLumaColSums, 6), std::nullopt);
}

TEST_F(FEStatsHandBuilt, PackedElementsFollowOneAnotherByWindow) {
  const CFEStatsReader reader = Reader();
  const struct {
    unsigned window;
    size_t offset;
    uint32_t bytes;
  } aeAwb[] = {{0, kPackedAe0, 64}, {2, kPackedAe2, 96}, {5, kPackedAwb5, 64}};
  for (const auto& e : aeAwb) {
    const sFEStatsPlace place = reader.PackedAeAwbPlace(e.window);
    EXPECT_EQ(place.offset, e.offset) << e.window;
    EXPECT_EQ(place.bytes, e.bytes) << e.window;
  }
  EXPECT_EQ(reader.PackedAeAwbPlace(3).bytes, 0u);  // off, whatever its extended bit says
  const struct {
    unsigned window;
    eAfElemPart part;
    size_t offset;
    uint32_t bytes;
  } af[] = {
      {1, eAfElemPart::kBase, kPackedAf1, 128}, {1, eAfElemPart::kPartA, 0, 0},
      {4, eAfElemPart::kBase, kPackedAf4, 128}, {4, eAfElemPart::kPartA, kPackedAf4 + 128, 48},
      {4, eAfElemPart::kPartB, 0, 0},           {4, eAfElemPart::kCount, kPackedAf4 + 176, 24},
      {6, eAfElemPart::kPartA, 0, 0},  // off, whatever its part-A bit says
      {9, eAfElemPart::kBase, kPackedAf9, 128}, {9, eAfElemPart::kPartB, kPackedAf9 + 128, 48},
      {9, eAfElemPart::kCount, 0, 0},
  };
  for (const auto& e : af) {
    const sFEStatsPlace place = reader.PackedAfPlace(e.window, e.part);
    EXPECT_EQ(place.bytes, e.bytes) << e.window << "/" << static_cast<unsigned>(e.part);
    if (e.bytes != 0) {
      EXPECT_EQ(place.offset, e.offset) << e.window << "/" << static_cast<unsigned>(e.part);
    }
  }
}

TEST_F(FEStatsHandBuilt, SlotsHoldWhatTheProcessingLeft) {
  // AE/AWB window 2's slot: word n of the element holds 0x200 + n.
  for (unsigned n = 0; n < 24; ++n) {
    Put32(bytes_, kAeSlots + 96 * 2 + 4 * n, 0x200 + n);
  }
  // AF window 9's slot: the base's first sum of output 0, the aux value at 120, part B's last sum.
  Put(bytes_, kAfSlots + 248 * 9 + 0, 8, 0x0000000900000001);
  Put32(bytes_, kAfSlots + 248 * 9 + 120, 0x99);
  Put(bytes_, kAfSlots + 248 * 9 + 216, 8, 0x1234);
  Put32(bytes_, kAfSlots + 248 * 15 + 244, 0xF5);  // the last word of the last slot
  const CFEStatsReader reader = Reader();
  _AEAWB_Stat_Elem ae;
  ASSERT_TRUE(reader.AeAwbSlot(2, &ae));
  EXPECT_EQ(ae.componentSum[0][0], 0x200u);
  EXPECT_EQ(ae.componentSum[1][3], 0x207u);
  EXPECT_EQ(ae.pixelCount[2], 0x20Eu);
  EXPECT_EQ(ae.extended[1][3], 0x217u);
  _AF_Stat_Elem_Wexa af;
  ASSERT_TRUE(reader.AfSlot(9, &af));
  EXPECT_EQ(af.firstSum[0], 0x0000000900000001u);
  EXPECT_EQ(af.auxValue[3].value, 0x99u);
  EXPECT_EQ(af.partB[5], 0x1234u);
  ASSERT_TRUE(reader.AfSlot(15, &af));
  EXPECT_EQ(af.countPart[5], 0xF5u);
  EXPECT_FALSE(reader.AeAwbSlot(8, &ae));
  EXPECT_FALSE(reader.AfSlot(16, &af));
  // The slots reach past the room, but not into the thumbnails.
  EXPECT_LE(reader.AfSlotPlace(15).offset + 248, kThumbnails);
  EXPECT_GT(reader.AfSlotPlace(15).offset + 248, kMain + kRoom);
}

TEST_F(FEStatsHandBuilt, TilesThumbnailsAndLocalHistogramsByPosition) {
  for (unsigned n = 0; n < 16; ++n) {
    Put32(bytes_, kTiles + 64 * (1 * 3 + 2) + 4 * n, 0x500 + n);  // column 2, row 1
  }
  Put16(bytes_, kThumbnails + 2 * ((2 * 4 + 3) * 2 + 1), 0x7A7A);  // pixel (3, 2), thumbnail 1
  Put16(bytes_, kLocalHist + 128 * (1 * 2 + 1) + 2 * 63, 0x6363);  // block (1, 1), bin 63
  Put(bytes_, kAfTiles + 144 * (1 * 2 + 1) + 136, 8, 0xAF);        // AF tile (1, 1), last u64
  const CFEStatsReader reader = Reader();
  _TILE_Stat_Elem tile;
  ASSERT_TRUE(reader.Tile(2, 1, &tile));
  EXPECT_EQ(tile.redSum[0], 0x500u);
  EXPECT_EQ(tile.secondSum[1], 0x505u);
  EXPECT_EQ(tile.pixelCount[3], 0x50Fu);
  EXPECT_FALSE(reader.Tile(3, 0, &tile));
  EXPECT_FALSE(reader.Tile(0, 2, &tile));
  EXPECT_EQ(reader.ThumbnailSample(3, 2, 1), 0x7A7Au);
  EXPECT_EQ(reader.ThumbnailSample(4, 0, 0), std::nullopt);
  EXPECT_EQ(reader.ThumbnailSample(0, 0, 2), std::nullopt);
  EXPECT_EQ(reader.LocalHistBin(1, 1, 63), 0x6363u);
  EXPECT_EQ(reader.LocalHistBin(2, 0, 0), std::nullopt);
  EXPECT_EQ(reader.LocalHistBin(0, 0, 64), std::nullopt);
  const auto afTile = reader.AfTile(1, 1);
  ASSERT_EQ(afTile.size(), kAfTileBytes);
  EXPECT_EQ(afTile[136], 0xAF);
  EXPECT_TRUE(reader.AfTile(2, 0).empty());
  EXPECT_EQ(reader.AfTileArea().size(), 0x120000u);
}

TEST_F(FEStatsHandBuilt, AroundTheAfTilesLieEveryOtherAreaAndTheTail) {
  // 256 bytes past the tiles, as the luma sums' room gives some buffers.
  bytes_.resize(kTotal + 256);
  const auto around = Reader().AroundAfTiles();
  EXPECT_EQ(around[0].offset, 0u);
  EXPECT_EQ(around[0].bytes, kAfTiles);
  EXPECT_GE(around[0].bytes, kLocalHistEnd);
  EXPECT_GE(around[0].bytes, kAfSlots + 248 * 10);
  EXPECT_EQ(around[1].offset, kTotal);
  EXPECT_EQ(around[1].bytes, 256u);

  // Tiles that would pass the buffer's end are no area: the whole buffer is the rest.
  const CFEStatsReader cut(bytes_.data(), kTotal - 64);
  EXPECT_EQ(cut.AroundAfTiles()[0].bytes, kTotal - 64);
  EXPECT_EQ(cut.AroundAfTiles()[1].bytes, 0u);
  Put32(bytes_, 16356, 0);  // a channel without the dense grid
  EXPECT_EQ(Reader().AroundAfTiles()[0].bytes, kTotal + 256);
  EXPECT_EQ(Reader().AroundAfTiles()[1].bytes, 0u);
}

TEST(FEStatsReader, FocusCellsReadTheirCornersAndRectangle) {
  std::vector<uint8_t> b(kFEStatsDataOffset);
  // The face region (1) has 16 cells; cell 13 is in column tables at + 256 + 52 and row tables at
  // + 512 + 52.
  Put32(b, 0x2EC + 4, 16);
  const size_t column = 256 * 1 + 4 * 13, row = 512 * 1 + 4 * 13;
  const uint32_t values[] = {1, 2, 3, 4, 5, 6, 7, 8, 100, 200, 40, 30};
  const size_t places[] = {0x2FC + column,  0x6FC + row,  0xEFC + column,  0x12FC + row,
                           0x1AFC + column, 0x1EFC + row, 0x26FC + column, 0x2AFC + row,
                           0x4044 + column, 0x4444 + row, 0x32FC + column, 0x36FC + row};
  for (size_t n = 0; n < 12; ++n) {
    Put32(b, places[n], values[n]);
  }
  const CFEStatsReader reader(b.data(), b.size());
  const auto cell = reader.AfCell(eFEStatsAfRegion::kFace, 13);
  ASSERT_TRUE(cell.has_value());
  EXPECT_EQ(cell->topLeftColumn, 1u);
  EXPECT_EQ(cell->topLeftRow, 2u);
  EXPECT_EQ(cell->topRightColumn, 3u);
  EXPECT_EQ(cell->topRightRow, 4u);
  EXPECT_EQ(cell->bottomLeftColumn, 5u);
  EXPECT_EQ(cell->bottomLeftRow, 6u);
  EXPECT_EQ(cell->bottomRightColumn, 7u);
  EXPECT_EQ(cell->bottomRightRow, 8u);
  EXPECT_EQ(cell->x, 100u);
  EXPECT_EQ(cell->y, 200u);
  EXPECT_EQ(cell->width, 40u);  // the table of 64 a region holds widths
  EXPECT_EQ(cell->height, 30u);
  EXPECT_FALSE(reader.AfCell(eFEStatsAfRegion::kFace, 16).has_value());
  EXPECT_FALSE(reader.AfCell(eFEStatsAfRegion::kDefault, 0).has_value());  // no cells
  Put32(b, 0x2EC, 1000);  // a count past the tables' room
  EXPECT_TRUE(reader.AfCell(eFEStatsAfRegion::kDefault, 63).has_value());
  EXPECT_FALSE(reader.AfCell(eFEStatsAfRegion::kDefault, 64).has_value());
}

TEST(FEStatsReader, WithEveryPartOffThePackedElementsStartTheMainArea) {
  std::vector<uint8_t> b(kFEStatsDataOffset + 16384);
  Put32(b, 16272, kFEStatsDataOffset);  // no tiles either
  const CFEStatsReader reader(b.data(), b.size());
  EXPECT_EQ(reader.PackedStart(), kFEStatsDataOffset);
  EXPECT_EQ(reader.AeAwbSlotPlace(0).offset, kFEStatsDataOffset + 4736u);
  EXPECT_EQ(reader.AfSlotPlace(0).offset, kFEStatsDataOffset + 5504u);
  EXPECT_EQ(reader.PackedBytes(), 0u);
  for (unsigned p = 0; p < kFEStatsMainParts; ++p) {
    EXPECT_TRUE(reader.MainPart(static_cast<eFEStatsMainPart>(p)).empty()) << p;
  }
  _TILE_Stat_Elem tile;
  EXPECT_FALSE(reader.Tile(0, 0, &tile));  // an interval of 0 gives no tiles
}

TEST(FEStatsReader, RefusesWhatLiesOutsideTheBuffer) {
  std::vector<uint8_t> b = HandBuiltBuffer();
  // Cut the buffer inside the AF slots: the early slots stay readable, the late ones do not.
  const size_t cut = kAfSlots + 248 * 8;
  const CFEStatsReader shortReader(b.data(), cut);
  _AF_Stat_Elem_Wexa af;
  EXPECT_TRUE(shortReader.AfSlot(7, &af));
  EXPECT_FALSE(shortReader.AfSlot(8, &af));
  EXPECT_FALSE(shortReader.CoversTotalSize());
  EXPECT_TRUE(shortReader.ThumbnailArea().empty());
  EXPECT_TRUE(shortReader.AfTileArea().empty());

  // Offsets that a corrupted header might hold: near the top of 32 bits, or inside the header.
  Put32(b, 16272, 0xFFFFFFC0);
  Put32(b, 16304, 0xFFFFFFF0);
  Put32(b, 16308, 0x20);
  Put32(b, 16320, 1024);
  Put32(b, 16288, 0);
  Put16(b, 170, 0xFFFF);
  const CFEStatsReader reader(b.data(), b.size());
  EXPECT_TRUE(reader.MainPart(eFEStatsMainPart::kColorHistogram).empty());
  EXPECT_EQ(reader.ChromaBin(0, 0), std::nullopt);
  EXPECT_TRUE(reader.ChromaRow(0).empty());
  _AEAWB_Stat_Elem ae;
  EXPECT_FALSE(reader.AeAwbSlot(0, &ae));
  EXPECT_TRUE(reader.ThumbnailArea().empty());
  EXPECT_TRUE(reader.LocalHistArea().empty());  // it would lie in the header
  EXPECT_TRUE(reader.TileArea().empty());
  _TILE_Stat_Elem tile;
  EXPECT_FALSE(reader.Tile(0, 0, &tile));

  const std::vector<uint8_t> tooShort(kFEStatsHeaderBytes - 1);
  EXPECT_FALSE(CFEStatsReader(tooShort.data(), tooShort.size()).Valid());
  EXPECT_FALSE(CFEStatsReader(nullptr, 0).Valid());
  EXPECT_FALSE(CFEStatsReader(b.data() + 4, b.size() - 4).Valid());  // not aligned for a header
}

TEST(FEStatsWriter, MovingPackedPartsToSlotsLeavesAbsentPartsAsTheyWere) {
  std::vector<uint8_t> b = HandBuiltBuffer();
  for (size_t n = 0; n < 200; ++n) {
    b[kPackedAf4 + n] = static_cast<uint8_t>(n + 1);  // base, part A, count part of window 4
  }
  std::memset(b.data() + kAfSlots + 248 * 4, 0xEE, 248);  // what the slot held before
  const CFEStatsWriter writer(b.data(), b.size());
  for (unsigned p = 0; p < kAfElemParts; ++p) {
    const auto part = static_cast<eAfElemPart>(p);
    const auto from = writer.Area(writer.PackedAfPlace(4, part));
    if (from.empty()) {
      continue;
    }
    const sAfElemPartPlace inSlot = kAfElemPartPlaces[p];
    _AF_Stat_Elem_Wexa element;
    std::memcpy(reinterpret_cast<uint8_t*>(&element) + inSlot.offset, from.data(), from.size());
    ASSERT_TRUE(writer.StoreAfSlotPart(4, part, element));
  }
  _AF_Stat_Elem_Wexa slot;
  ASSERT_TRUE(writer.AfSlot(4, &slot));
  const auto* s = reinterpret_cast<const uint8_t*>(&slot);
  EXPECT_EQ(s[0], 1);      // the base's first byte
  EXPECT_EQ(s[127], 128);  // its last
  EXPECT_EQ(s[128], 129);  // part A
  EXPECT_EQ(s[175], 176);
  EXPECT_EQ(s[176], 0xEE);  // part B is absent: the slot keeps its bytes
  EXPECT_EQ(s[223], 0xEE);
  EXPECT_EQ(s[224], 177);  // the count part follows part A in the packed element
  EXPECT_EQ(s[247], 200);

  _AEAWB_Stat_Elem ae{};
  ae.pixelCount[0] = 77;
  ASSERT_TRUE(writer.StoreAeAwbSlot(0, ae, kAeAwbElemShortBytes));
  EXPECT_FALSE(writer.StoreAeAwbSlot(0, ae, kAeAwbSlotBytes + 1));
  EXPECT_FALSE(writer.StoreAeAwbSlot(8, ae, kAeAwbSlotBytes));
  _AEAWB_Stat_Elem back;
  ASSERT_TRUE(writer.AeAwbSlot(0, &back));
  EXPECT_EQ(back.pixelCount[0], 77u);
}

}  // namespace
}  // namespace irisk
