// Each named field of the statistics records, written as raw bytes at the place the block's
// description gives and read back through the record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "irisk/abi/fe_stats.h"
#include "irisk/abi/fe_stats_config.h"
#include "irisk/abi/fe_stats_view.h"

namespace irisk {
namespace {

// One row of the header table: raw bytes go in at a literal place and the named member must give
// the same number back. The places are written out rather than taken from offsetof, so a member
// that moves in the record fails its row instead of moving the expectation with it.
struct FieldCase {
  const char* name;
  // Counted from the start of the header. For an array element the displacement is part of the
  // sum, as in 0x26C + 8 for element 2 of a table of 4-byte words.
  size_t offset;
  size_t width;  // bytes, little-endian
  // Must fit in width bytes, because the higher bytes are dropped on writing while the comparison
  // uses the whole value. It should not be zero either: the rest of the buffer is zero, so a zero
  // would match at a wrong place too.
  uint64_t value;
  // Widens the member to 64 bits so that one signature serves all widths. Some rows cast to
  // uint32_t first, which keeps a 32-bit value from being sign-extended on the way.
  std::function<uint64_t(const _FE_3A_Stats_Wexa&)> read;
};

// Stores the low width bytes of value, lowest first, whatever the byte order of the host. For
// example 0x00400030 at offset 4 becomes 30 00 40 00 in bytes 4 to 7. The index is unchecked, so
// offset + width must lie within the vector, and width may be at most 8, since a shift by 64 bits
// is undefined.
void PutLittleEndian(std::vector<uint8_t>& bytes, size_t offset, size_t width, uint64_t value) {
  for (size_t i = 0; i < width; ++i) {
    // The multiplication binds tighter than the shift, so this is value >> (8 * i); the cast then
    // keeps the lowest eight bits.
    bytes[offset + i] = static_cast<uint8_t>(value >> 8 * i);
  }
}

// Builds one FieldCase initialiser. The expression has to call the header h, the lambda's
// parameter, and must have no comma outside parentheses, or the preprocessor would split it into
// two arguments.
#define FIELD(name, offset, width, value, expression)                                             \
  {                                                                                               \
    name, offset, width, value, [](const _FE_3A_Stats_Wexa& h) -> uint64_t { return expression; } \
  }

// Offsets as the header table, the dense-AF grid's description and the block driver state them.
const FieldCase kHeaderFields[] = {
    FIELD("statsTotalSize", 0, 4, 0x12345C0, h.statsTotalSize),
    FIELD("aeWindowSize[0]", 4, 4, 0x00400030, h.aeWindowSize[0]),
    FIELD("aeWindowSize[7]", 32, 4, 0x00410031, h.aeWindowSize[7]),
    FIELD("awbWindowSize[1]", 40, 4, 0x00200010, h.awbWindowSize[1]),
    FIELD("afWindowSize[15]", 128, 4, 0x00100008, h.afWindowSize[15]),
    FIELD("aeWindowEnable[3]", 135, 1, 1, h.aeWindowEnable[3]),
    FIELD("awbWindowEnable[7]", 147, 1, 1, h.awbWindowEnable[7]),
    FIELD("afWindowEnable[15]", 163, 1, 1, h.afWindowEnable[15]),
    FIELD("aeStatsValid", 164, 1, 1, h.aeStatsValid),
    FIELD("afStatsValid", 165, 1, 1, h.afStatsValid),
    FIELD("awbStatsValid", 166, 1, 1, h.awbStatsValid),
    FIELD("lumaRowSumEnable", 168, 2, 1, h.lumaRowSumEnable),
    FIELD("lumaRowSumHeight", 170, 2, 480, h.lumaRowSumHeight),
    FIELD("colorHistEnable", 172, 2, 1, h.colorHistEnable),
    FIELD("histEnable", 174, 2, 1, h.histEnable),
    FIELD("hist1Enable", 180, 2, 1, h.hist1Enable),
    FIELD("hShift", 182, 1, 2, h.hShift),
    FIELD("vShift", 183, 1, 1, h.vShift),
    FIELD("tileRegionWidth", 188, 2, 1000, h.tileRegionWidth),
    FIELD("tileRegionHeight", 190, 2, 750, h.tileRegionHeight),
    FIELD("tileColumns", 192, 2, 32, h.tileColumns),
    FIELD("tileRows", 194, 2, 16, h.tileRows),
    FIELD("tileOffsetX", 196, 2, 12, h.tileOffsetX),
    FIELD("tileOffsetY", 198, 2, 4, h.tileOffsetY),
    FIELD("cropScaleWidth", 200, 2, 2016, h.cropScaleWidth),
    FIELD("cropScaleHeight", 202, 2, 1512, h.cropScaleHeight),
    FIELD("thumbnailSize", 204, 4, 0x01000080, h.thumbnailSize),
    FIELD("thumbnailX", 208, 2, 8, h.thumbnailX),
    FIELD("thumbnailY", 210, 2, 6, h.thumbnailY),
    FIELD("thumbnailEnable[5]", 222, 2, 1, h.thumbnailEnable[5]),
    FIELD("thumbnailDsX", 224, 2, 16, h.thumbnailDsX),
    FIELD("thumbnailDsY", 226, 2, 12, h.thumbnailDsY),
    FIELD("thumbnailCount", 228, 4, 5, static_cast<uint32_t>(h.thumbnailCount)),
    FIELD("localHistSize", 232, 4, 0x02000100, h.localHistSize),
    FIELD("localHistEnable", 236, 2, 1, h.localHistEnable),
    FIELD("localHistBins", 238, 2, 64, h.localHistBins),
    FIELD("localHistBlockW", 240, 2, 32, h.localHistBlockW),
    FIELD("localHistBlockH", 242, 2, 16, h.localHistBlockH),
    FIELD("fpnsSize", 244, 4, 0x00100010, h.fpnsSize),
    FIELD("fpnsEnable", 248, 2, 1, h.fpnsEnable),
    FIELD("faceAfWindowIndex", 250, 2, 0xFFFF, h.faceAfWindowIndex),
    FIELD("faceAfWindowSize", 252, 4, 0x00600060, h.faceAfWindowSize),
    FIELD("floatAfWindowIndex", 256, 2, 3, h.floatAfWindowIndex),
    FIELD("floatAfWindowSize", 260, 4, 0x00200020, h.floatAfWindowSize),
    FIELD("aeAwbExtendedMask", 264, 2, 0xA5, h.aeAwbExtendedMask),
    FIELD("afPartAMask", 266, 2, 0x8001, h.afPartAMask),
    FIELD("afPartBMask", 268, 2, 0x4002, h.afPartBMask),
    FIELD("afCountMask", 270, 2, 0x2004, h.afCountMask),
    FIELD("faceAfWindowX", 272, 2, 100, h.faceAfWindowX),
    FIELD("faceAfWindowY", 274, 2, 80, h.faceAfWindowY),
    FIELD("faceAfWindowHwX", 276, 2, 96, h.faceAfWindowHwX),
    FIELD("faceAfWindowHwY", 278, 2, 76, h.faceAfWindowHwY),
    FIELD("faceAfWindowStatSize", 280, 4, 0x00300040, h.faceAfWindowStatSize),
    FIELD("afTileX", 0x208, 2, 40, h.afTileX),
    FIELD("afTileY", 0x20A, 2, 24, h.afTileY),
    FIELD("afTileWidth", 0x20C, 2, 8, h.afTileWidth),
    FIELD("afTileHeight", 0x20E, 2, 12, h.afTileHeight),
    FIELD("afTileColumns", 0x210, 2, 64, h.afTileColumns),
    FIELD("afTileRows", 0x212, 2, 128, h.afTileRows),
    FIELD("afTileOutputSelect", 0x218, 4, 1, h.afTileOutputSelect),
    FIELD("denseAFValid", 540, 4, 1, h.denseAFValid),
    FIELD("denseAFFaceValid", 544, 4, 1, h.denseAFFaceValid),
    FIELD("afGridValid", 548, 4, 1, h.afGridValid),
    FIELD("denseAFOtherValid", 552, 4, 1, h.denseAFOtherValid),
    FIELD("afGridStartX", 0x22C, 4, 16, h.afGridStartX),
    FIELD("afGridStartY", 0x230, 4, 20, h.afGridStartY),
    FIELD("afGridEndX", 0x234, 4, 528, h.afGridEndX),
    FIELD("afGridEndY", 0x238, 4, 404, h.afGridEndY),
    FIELD("afGridTileWidth", 0x23C, 4, 8, h.afGridTileWidth),
    FIELD("afGridTileHeight", 0x240, 4, 12, h.afGridTileHeight),
    FIELD("afGridColumns", 0x244, 4, 64, h.afGridColumns),
    FIELD("afGridRows", 0x248, 4, 32, h.afGridRows),
    FIELD("regionCellsAcross[1]", 0x24C + 4, 4, 4, h.regionCellsAcross[1]),
    FIELD("regionCellsDown[0]", 0x25C, 4, 3, h.regionCellsDown[0]),
    FIELD("regionFirstColumn[2]", 0x26C + 8, 4, 7, h.regionFirstColumn[2]),
    FIELD("regionFirstRow[3]", 0x27C + 12, 4, 9, h.regionFirstRow[3]),
    FIELD("regionLastColumn[0]", 0x28C, 4, 21, h.regionLastColumn[0]),
    FIELD("regionLastRow[1]", 0x29C + 4, 4, 22, h.regionLastRow[1]),
    FIELD("regionColumnSpan[2]", 0x2AC + 8, 4, 3, h.regionColumnSpan[2]),
    FIELD("regionRowSpan[3]", 0x2BC + 12, 4, 4, h.regionRowSpan[3]),
    FIELD("regionColumnSpanCopy[0]", 0x2CC, 4, 3, h.regionColumnSpanCopy[0]),
    FIELD("regionRowSpanCopy[1]", 0x2DC + 4, 4, 4, h.regionRowSpanCopy[1]),
    FIELD("regionCellCount[2]", 0x2EC + 8, 4, 16, h.regionCellCount[2]),
    // Per-cell tables: region r, cell c at base + stride r + 4 c.
    FIELD("cellTopLeftColumn[1][5]", 0x2FC + 256 + 20, 4, 11, h.cellTopLeftColumn[1][5]),
    FIELD("cellTopLeftRow[2][100]", 0x6FC + 1024 + 400, 4, 12, h.cellTopLeftRow[2][100]),
    FIELD("cellTopRightColumn[3][63]", 0xEFC + 768 + 252, 4, 13, h.cellTopRightColumn[3][63]),
    FIELD("cellTopRightRow[0][127]", 0x12FC + 508, 4, 14, h.cellTopRightRow[0][127]),
    FIELD("cellBottomLeftColumn[2][0]", 0x1AFC + 512, 4, 15, h.cellBottomLeftColumn[2][0]),
    FIELD("cellBottomLeftRow[1][1]", 0x1EFC + 512 + 4, 4, 16, h.cellBottomLeftRow[1][1]),
    FIELD("cellBottomRightColumn[0][2]", 0x26FC + 8, 4, 17, h.cellBottomRightColumn[0][2]),
    FIELD("cellBottomRightRow[3][3]", 0x2AFC + 1536 + 12, 4, 18, h.cellBottomRightRow[3][3]),
    FIELD("cellWidth[1][2]", 0x32FC + 256 + 8, 4, 40, h.cellWidth[1][2]),
    FIELD("cellHeight[2][3]", 0x36FC + 1024 + 12, 4, 36, h.cellHeight[2][3]),
    FIELD("scaleX", 16124, 4, 0x10000, h.scaleX),
    FIELD("scaleY", 16128, 4, 0x8000, h.scaleY),
    FIELD("afWindowX[0]", 16132, 4, 12, static_cast<uint32_t>(h.afWindowX[0])),
    FIELD("afWindowX[15]", 16192, 4, 500, static_cast<uint32_t>(h.afWindowX[15])),
    FIELD("afWindowY[0]", 16196, 4, 4, static_cast<uint32_t>(h.afWindowY[0])),
    FIELD("afWindowY[15]", 16256, 4, 300, static_cast<uint32_t>(h.afWindowY[15])),
    FIELD("mainStatsOffset", 16272, 4, 52352, h.mainStatsOffset),
    FIELD("mainStatsRoom", 16276, 4, 5120, h.mainStatsRoom),
    FIELD("tileStatsOffset", 16288, 4, 19584, h.tileStatsOffset),
    FIELD("tileStatsBytes", 16292, 4, 32768, h.tileStatsBytes),
    FIELD("thumbnailPointer", 0x3FA8, 8, 0x0123456789ABCDEF, h.thumbnailPointer),
    FIELD("thumbnailOffset", 16304, 4, 62208, h.thumbnailOffset),
    FIELD("thumbnailBytes", 16308, 4, 7680, h.thumbnailBytes),
    FIELD("localHistOffset", 16320, 4, 69888, h.localHistOffset),
    FIELD("localHistBytes", 16324, 4, 8192, h.localHistBytes),
    FIELD("localHistEnd", 16336, 4, 78080, h.localHistEnd),
    FIELD("fpnsBytes", 16340, 4, 64, h.fpnsBytes),
    FIELD("afTileStatsOffset", 16352, 4, 78144, h.afTileStatsOffset),
    FIELD("afTileStatsBytes", 16356, 4, 0x120000, h.afTileStatsBytes),
    FIELD("mainStatsBytes", 16360, 4, 27416, h.mainStatsBytes),
    FIELD("afHorzFilterSet", 16364, 1, 2, h.afHorzFilterSet),
    FIELD("afBandPassIndex[0]", 16366, 1, 7, h.afBandPassIndex[0]),
    FIELD("afBandPassIndex[1]", 16367, 1, 6, h.afBandPassIndex[1]),
    FIELD("afIirIndex[0]", 16368, 1, 5, h.afIirIndex[0]),
    FIELD("afIirIndex[1]", 16369, 1, 4, h.afIirIndex[1]),
    FIELD("lumaColSumEnable", 16370, 2, 1, h.lumaColSumEnable),
    FIELD("lumaColSumWidth", 16372, 2, 640, h.lumaColSumWidth),
    FIELD("hist0BEnable", 16376, 2, 1, h.hist0BEnable),
    FIELD("afBandPassNextIndex[0]", 16386, 1, 3, h.afBandPassNextIndex[0]),
    FIELD("afBandPassNextIndex[1]", 16387, 1, 2, h.afBandPassNextIndex[1]),
    FIELD("denseAFCentre[0]", 16388, 4, 100, h.denseAFCentre[0]),
    FIELD("denseAFCentre[3]", 16400, 4, 400, h.denseAFCentre[3]),
    FIELD("denseAFFace[0]", 16404, 4, 120, h.denseAFFace[0]),
    FIELD("denseAFFace[3]", 16416, 4, 220, h.denseAFFace[3]),
    FIELD("afGridExtent[0]", 16420, 4, 8, static_cast<uint32_t>(h.afGridExtent[0])),
    FIELD("afGridExtent[3]", 16432, 4, 600, static_cast<uint32_t>(h.afGridExtent[3])),
    FIELD("regionMappingValid[3]", 0x4034 + 12, 4, 1, h.regionMappingValid[3]),
    FIELD("cellX[3][63]", 0x4044 + 768 + 252, 4, 77, h.cellX[3][63]),
    FIELD("cellY[3][127]", 0x4444 + 1536 + 508, 4, 78, h.cellY[3][127]),
};

// Sets one field at a time in an otherwise zero header. If tileColumns, written as 20 00 at bytes
// 192 and 193, were declared two bytes later, it would read 0 instead of 32 and its row would
// fail.
TEST(FEStatsHeader, EachFieldReadsTheBytesAtItsPlace) {
  for (const FieldCase& field : kHeaderFields) {
    // Made anew for each row and zero-filled, so bytes of an earlier row cannot make a later one
    // pass.
    std::vector<uint8_t> bytes(sizeof(_FE_3A_Stats_Wexa));
    PutLittleEndian(bytes, field.offset, field.width, field.value);
    _FE_3A_Stats_Wexa header;
    // Copying, rather than casting the vector's pointer, avoids alignment and aliasing trouble,
    // and it overwrites the whole of the uninitialised header.
    std::memcpy(&header, bytes.data(), sizeof header);
    // EXPECT rather than ASSERT lets the loop go on, so one run names all the rows that disagree.
    EXPECT_EQ(field.read(header), field.value) << field.name;
  }
}

TEST(FEStatsHeader, TheLastCellOfTheLastTableEndsTheHeader) {
  // The header runs four bytes beyond the end of cellY. With cellY[3][127] at 0x4444 + 1536 + 508
  // = 19520 as the last element, the table ends at 19524 and the header at 19528.
  EXPECT_EQ(offsetof(_FE_3A_Stats_Wexa, cellY) + sizeof(_FE_3A_Stats_Wexa::cellY) + 4,
            kFEStatsHeaderBytes);
  // The data may start right at the header's end or after a gap, but not inside the header.
  EXPECT_LE(kFEStatsHeaderBytes, kFEStatsDataOffset);
  EXPECT_EQ(kFEStatsDataOffset % kFEStatsAlign, 0u);
}

// Words in order, as the result registers are read back: element word n holds n + 1.
template <typename Element>
Element FromWords(unsigned words) {
  // The caller must ask for at least sizeof(Element) / 4 words, because the copy below takes
  // sizeof(Element) bytes whatever the count is.
  std::vector<uint32_t> raw(words);
  for (unsigned n = 0; n < words; ++n) {
    // Counting from 1 gives each word its own non-zero value, so a member displaced by even one
    // word reads a different number. A member at byte offset b is expected to read b / 4 + 1.
    raw[n] = n + 1;
  }
  Element element;
  std::memcpy(&element, raw.data(), sizeof element);
  return element;
}

// The 24 words make 96 bytes: three groups of four sums, four pixel counts, then two extended
// groups of four. componentSum[g][s] is word 4 g + s and so reads 4 g + s + 1.
TEST(FEStatsElements, AeAwbGroupsFollowOneAnotherBySlot) {
  const auto element = FromWords<_AEAWB_Stat_Elem>(24);
  EXPECT_EQ(element.componentSum[0][0], 1u);
  EXPECT_EQ(element.componentSum[1][2], 7u);  // group 1, slot 2: word 6
  EXPECT_EQ(element.componentSum[2][3], 12u);
  EXPECT_EQ(element.pixelCount[1], 14u);  // the face windows' count at byte 52 of their slot
  // Word 16, at byte 64. An element without the extended part ends just before it, which is why
  // the packed form takes either 64 or 96 bytes.
  EXPECT_EQ(element.extended[0][0], 17u);
  EXPECT_EQ(element.extended[1][3], 24u);
}

// Four arrays of four words, 64 bytes in all, with the channel as the inner index: the first
// channel's sum is followed by the second channel's sum, not by the next array's.
TEST(FEStatsElements, TileClassesFollowOneAnotherByChannel) {
  const auto tile = FromWords<_TILE_Stat_Elem>(16);
  EXPECT_EQ(tile.redSum[0], 1u);
  EXPECT_EQ(tile.redSum[1], 2u);       // byte 4
  EXPECT_EQ(tile.secondSum[0], 5u);    // byte 16
  EXPECT_EQ(tile.blueSum[1], 10u);     // byte 36
  EXPECT_EQ(tile.pixelCount[0], 13u);  // byte 48
}

// The 62 words make 248 bytes, the stride of an AF slot. Each 64-bit sum takes two words, so one
// that starts at word n is expected to read (n + 2) << 32 | (n + 1).
TEST(FEStatsElements, AfSumsAreLowWordFirstAndTheAuxWordsSkipOne) {
  const auto af = FromWords<_AF_Stat_Elem_Wexa>(62);
  // Words 0 and 1 hold 1 and 2, giving 0x0000000200000001. The constant has to be 64 bits wide
  // before the shift, since shifting a 32-bit int by 32 is undefined.
  EXPECT_EQ(af.firstSum[0], uint64_t{2} << 32 | 1);
  EXPECT_EQ(af.secondSum[3], uint64_t{16} << 32 | 15);  // bytes 56-63
  EXPECT_EQ(af.count[0], 17u);                          // byte 64
  // Word 19, at byte 76; the counts are single words, and the 64-bit sums resume at byte 80.
  EXPECT_EQ(af.count[3], 20u);
  EXPECT_EQ(af.secondSumTail[0], uint64_t{22} << 32 | 21);  // byte 80: output 4
  EXPECT_EQ(af.secondSumTail[1], uint64_t{24} << 32 | 23);  // byte 88: output 5
  EXPECT_EQ(af.auxValue[0].value, 25u);                     // byte 96
  // Each entry takes eight bytes with its value in the first four, so entry 3 is at 96 + 3 * 8 =
  // 120, word 30. Without the skipped words it would read 28.
  EXPECT_EQ(af.auxValue[3].value, 31u);                     // byte 120
  EXPECT_EQ(af.partA[0], uint64_t{34} << 32 | 33);          // byte 128
  EXPECT_EQ(af.partB[5], uint64_t{56} << 32 | 55);          // bytes 216-223
  EXPECT_EQ(af.countPart[0], 57u);                          // byte 224
  // Word 61, bytes 244 to 247, is the last of the element.
  EXPECT_EQ(af.countPart[5], 62u);
}

// Here each sum is a single word, so the element shrinks to 34 words, or 136 bytes, and no member
// can be read at its offset in the full form.
TEST(FEStatsElements, ReducedAfFormKeepsCountsZeroAndTwo) {
  const auto af = FromWords<_AF_Stat_Elem_8Bit_Wexa>(34);
  EXPECT_EQ(af.firstSum[3], 4u);
  EXPECT_EQ(af.secondSum[0], 5u);
  EXPECT_EQ(af.count0, 9u);
  // Directly after count0 at word 8: no room is left for a count 1 between them, and the
  // second-sum tail begins at word 10.
  EXPECT_EQ(af.count2, 10u);
  EXPECT_EQ(af.secondSumTail[1], 12u);
  // The four values are adjacent words, 12 to 15, with none skipped; in the full form the same
  // index reads 31.
  EXPECT_EQ(af.auxValue[3], 16u);
  EXPECT_EQ(af.partA[0], 17u);
  // Part A fills words 16 to 21, so part B starts at word 22. Six words each for part A, part B
  // and the count part bring the last check to word 33.
  EXPECT_EQ(af.partB[0], 23u);
  EXPECT_EQ(af.countPart[5], 34u);
}

}  // namespace
}  // namespace irisk
