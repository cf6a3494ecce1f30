// The section parsers of the integrators' layouts: lens shading and colour re-calibration,
// distortion, field curvature, extrinsics, focus-pixel coefficients, the colour override, defect
// tagging and image rotation. Each is made through its registry row over a block of exactly the
// layout's size; CRCs are judged by the bitwise CRC-8 of the test fixture, the packed floats are
// written from their definitions here.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "irisk/drivers/nvm/CNVMParserSectionBases.h"
#include "irisk/drivers/nvm/nvm_parser_registry.h"
#include "irisk/drivers/nvm/tests/section_owner.h"
#include "irisk/drivers/nvm/tests/section_parent.h"
#include "irisk/drivers/nvm/tests/whole_image_fixture.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/capture_replies.h"
#include "irisk/records/distortion_records.h"
#include "irisk/records/dual_colour_recal.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::PutU16;
using testing::PutU32;

constexpr uint16_t kHalfOne = 0x3C00;    // 1.0
constexpr uint16_t kHalfTwo = 0x4000;    // 2.0
// Half floats have one sign bit, five exponent bits biased by 15 and ten mantissa bits. 0x4200 has
// exponent 16 and mantissa 0x200, which gives 2 * 1.5 = 3.0.
constexpr uint16_t kHalfThree = 0x4200;  // 3.0
constexpr uint16_t kHalfFour = 0x4400;   // 4.0
constexpr uint16_t kHalfHalf = 0x3800;   // 0.5

void PutF32(std::vector<uint8_t>& b, size_t at, float v) {
  PutU32(b, at, std::bit_cast<uint32_t>(v));
}
void PutF64(std::vector<uint8_t>& b, size_t at, double v) {
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  // The low byte goes first, as in the other multi-byte fields of these blocks.
  for (int i = 0; i < 8; ++i) {
    b[at + i] = static_cast<uint8_t>(bits >> (8 * i));
  }
}
/// A normal single-precision value in the 24-bit form: the top 16 mantissa bits, and the
/// exponent rebiased from 127 to 63 beside the sign.
void PutF24(std::vector<uint8_t>& b, size_t at, float v) {
  const uint32_t bits = std::bit_cast<uint32_t>(v);
  // Zero needs its own path: its exponent field is 0, and 0 - 127 + 63 would wrap around in
  // unsigned arithmetic. The comparison holds for -0.0 too, and the sign bit is kept.
  if (v == 0.0f) {
    testing::PutF24(b, at, 0, 0, static_cast<uint8_t>(bits >> 24 & 0x80));
    return;
  }
  // For 2.5 the biased exponent 128 becomes 64 and the mantissa 0x200000 becomes 0x4000, stored as
  // 00 40 40. The seven lowest mantissa bits are dropped, so 0.0125 does not survive exactly while
  // 2.5 does.
  const uint32_t exponent = ((bits >> 23) & 0xFF) - 127 + 63;
  const uint32_t mantissa = (bits >> 7) & 0xFFFF;
  testing::PutF24(b, at, static_cast<uint8_t>(mantissa), static_cast<uint8_t>(mantissa >> 8),
                  static_cast<uint8_t>((bits >> 24 & 0x80) | exponent));
}

/// The parser that the registry's row for the key makes over `block`; null when none.
template <typename Base>
std::unique_ptr<Base> Make(eNVMParserListKind kind, uint16_t module, uint8_t variant,
                           uint8_t revision, std::vector<uint8_t>& block, vrm::CObject* owner) {
  const sNVMParserList& list = kNVMParserLists[kind];
  // The lookup goes by module, variant and revision as the tests give them, not by the block's
  // first byte. A wrong registry row thus fails the test as surely as a wrong parser.
  const sNVMParserListEntry* entry =
      NVMParserListFind({module, variant, revision}, list.entries, list.count);
  if (entry == nullptr || entry->Create == nullptr) {
    return nullptr;
  }
  // Asks the vector to give up spare capacity, so that a read past the layout leaves the
  // allocation. The parser then points into this same vector: tests may change bytes in place, but
  // must not resize it while the parser lives.
  block.shrink_to_fit();
  return std::unique_ptr<Base>(static_cast<Base*>(
      entry->Create("Test", owner, block.data(), static_cast<uint32_t>(block.size()))));
}

// Tests set the project and build on the owner before the parser reads them, since several
// sections choose sizes or formats by these and not by the block.
class H4Sections : public ::testing::Test {
 protected:
  void SetUp() override { vrm::CNativeRig::LogTake(); }
  vrm::CNativeRig rig_;
  testing::CSectionOwner owner;
};

// ---- Lens shading ----

/// A 17 x 13 grid with the CRC over its dimensions, its points and `extra` bytes after them.
std::vector<uint8_t> ShadingBlock(uint8_t first, uint32_t extra) {
  // Four bytes of header and 17 * 13 points of four bytes make 888, plus the extra bytes.
  std::vector<uint8_t> b(4 + 17 * 13 * 4 + extra);
  b[0] = first;
  b[2] = 17;
  b[3] = 13;
  for (size_t i = 4; i < b.size(); ++i) {
    // Multiplying by 7 gives neighbouring bytes different values, so a grid copied from a shifted
    // offset does not compare equal.
    b[i] = static_cast<uint8_t>(i * 7);
  }
  // Computed last, because it covers the data from byte 2 to the end: 886 bytes without extras,
  // 888 with two.
  b[1] = testing::Crc8(&b[2], b.size() - 2);
  return b;
}

TEST_F(H4Sections, ShadingGridIsCopiedAndItsCrcJudgedOverTheDimensionsToo) {
  struct {
    uint16_t module;
    uint8_t variant, revision;
    uint32_t extra;  // bytes after the grid that the CRC covers
  } const rows[] = {
      {0x39, 32, 2, 0},  // QC_V2
      {0x58, 0, 3, 0},   // MO_V3
      {0x31, 0, 2, 0},   // 17x13_Kq9xBase
      {0x31, 0, 3, 2},   // H4_19x15_Base: 888 bytes of CRC
      {0x47, 14, 5, 0},  // PA_V5
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.revision);
    // The revision sits above two low bits, and bit 0 says that a CRC is present. Revision 5 gives
    // 5 << 2 | 1 = 0x15.
    const uint8_t first = static_cast<uint8_t>(row.revision << 2 | 1);
    std::vector<uint8_t> b = ShadingBlock(first, row.extra);
    auto shading = Make<CNVMParserColorShadingBase>(eNVMParserListColorShading, row.module,
                                                    row.variant, row.revision, b, &owner);
    ASSERT_NE(shading, nullptr);
    std::vector<uint8_t> grid(884);
    // The result of GetLSC is the CRC verdict, 1 for a match, whereas GetLSCRevision below answers
    // 0 for success.
    EXPECT_EQ(shading->GetLSC(grid.data(), 884), 1);
    EXPECT_EQ(0, std::memcmp(grid.data(), &b[4], 884));
    uint8_t revision = 0;
    EXPECT_EQ(shading->GetLSCRevision(&revision), 0);
    EXPECT_EQ(revision, row.revision);

    // A wrong CRC still delivers the grid; a block without the flag never matches.
    b[1] ^= 1;
    // Cleared first, so that the comparison proves a new copy and not what the earlier call left.
    std::fill(grid.begin(), grid.end(), 0);
    EXPECT_EQ(shading->GetLSC(grid.data(), 884), 0);
    EXPECT_EQ(0, std::memcmp(grid.data(), &b[4], 884));
    b[1] ^= 1;
    // The CRC has just been put right again, so the 0 that follows can come from nothing but the
    // missing flag.
    b[0] = static_cast<uint8_t>(row.revision << 2);
    EXPECT_EQ(shading->GetLSC(grid.data(), 884), 0);

    // One byte short of the CRC's span: no parser.
    std::vector<uint8_t> cut(b.begin(), b.end() - 1);
    EXPECT_EQ(Make<CNVMParserColorShadingBase>(eNVMParserListColorShading, row.module, row.variant,
                                               row.revision, cut, &owner),
              nullptr);
  }
}

TEST_F(H4Sections, AShadingGridLargerThanTheBufferIsNotCopied) {
  // 0x0D is revision 3 with the CRC flag set, so a refused copy can't be blamed on a missing flag.
  std::vector<uint8_t> b = ShadingBlock(0x0D, 0);
  auto shading =
      Make<CNVMParserColorShadingBase>(eNVMParserListColorShading, 0x39, 32, 3, b, &owner);
  ASSERT_NE(shading, nullptr);
  // One byte less than the 884 of the grid. The filler 0xEE shows whether the buffer was touched.
  std::vector<uint8_t> small(883, 0xEE);
  EXPECT_EQ(shading->GetLSC(small.data(), 883), 0);
  EXPECT_EQ(small[0], 0xEE);
}

TEST_F(H4Sections, ShadingRevisionIsMaskedButInfoShowsTheWholeTop) {
  // 0x8C >> 2 is 35, or 0x23. The getter drops the upper bit and answers 3, while the info prints
  // the 35 whole.
  std::vector<uint8_t> b = ShadingBlock(0x8C, 0);
  auto shading =
      Make<CNVMParserColorShadingBase>(eNVMParserListColorShading, 0x39, 32, 3, b, &owner);
  ASSERT_NE(shading, nullptr);
  uint8_t revision = 0;
  shading->GetLSCRevision(&revision);
  EXPECT_EQ(revision, 3);
  EXPECT_NE(vrm::CNativeRig::InfoOf(*shading).find(" /  35\n"), std::string::npos);
}

TEST_F(H4Sections, ReCalibrationRatiosMoveTo2Point14) {
  std::vector<uint8_t> b(12);
  b[0] = 1;
  PutU16(b, 2, 0x0800);
  PutU16(b, 4, 0x0400);
  PutU16(b, 10, kHalfHalf);
  auto recal = Make<CNVMParserColorReCalBase>(eNVMParserListColorReCal, 0x3C, 0, 1, b, &owner);
  ASSERT_NE(recal, nullptr);
  sDualColorReCalData data{};
  EXPECT_EQ(recal->GetDualColorReCalData(&data), 0);
  EXPECT_EQ(data.mode, 1);
  // 0x0800 becomes 0x4000, a shift by three bits: the block has 1.0 at 0x0800, the 2.14 form has
  // it at 0x4000. The second ratio, 0x0400, is a half in both.
  EXPECT_EQ(data.D50_R_G, 0x4000);
  EXPECT_EQ(data.D50_B_G, 0x2000);
  EXPECT_EQ(data.D50_AE_ratio, 0.5f);
  EXPECT_NE(vrm::CNativeRig::InfoOf(*recal).find("D50_R_G       1.000000"), std::string::npos);
  std::vector<uint8_t> cut(11);
  EXPECT_EQ(Make<CNVMParserColorReCalBase>(eNVMParserListColorReCal, 0x3C, 0, 1, cut, &owner),
            nullptr);
}

// ---- Distortion ----

struct DistOffsets {
  // Where each group of fields starts in one layout. The first centre pair and the other one have
  // separate offsets, though a layout may give both the same.
  uint32_t disOc, oc, groups[4], orders, linearM, pflMin, pix, aux;
};
// The long form has four bytes more between the three linear-model floats and pflMin. This moves
// pflMin and the fields after it by four and explains 293 bytes against 289.
constexpr DistOffsets kLong = {0x12,  0x18, {0x1E, 0x4A, 0x76, 0xA2}, 0xCE, 0xEE, 0xFE,
                               0x113, 0x11D};
constexpr DistOffsets kShort = {0x12,  0x18, {0x1E, 0x4A, 0x76, 0xA2}, 0xCE, 0xEE, 0xFA,
                                0x10F, 0x119};
// Both centre offsets are 0x12 here, since this layout stores one centre. The fields behind it lie
// six bytes earlier than in the other two, and there is no room for chart values.
constexpr DistOffsets kPa = {0x12, 0x12, {0x18, 0x44, 0x70, 0x9C}, 0xC8, 0xD8, 0xE4, 0xF5, 0xFF};

/// A distortion block: group g's coefficient i is (g + 1) * 10 + i, the orders 2, 4, ..., the
/// charts 1, 2, 3, 4 and 0.5 (value 6 is the temperature).
std::vector<uint8_t> DistBlock(size_t size, const DistOffsets& o, bool charts, uint16_t pixel) {
  std::vector<uint8_t> b(size);
  b[0] = 1;
  PutF32(b, 0x0B, 4.25f);
  PutF24(b, 0x0F, 2.5f);
  PutF24(b, o.disOc, 0.0f);
  PutF24(b, o.disOc + 3, -0.75f);
  // With a shared offset this write would replace the centre just stored, so the second pair is
  // written only where it has a place of its own.
  if (o.oc != o.disOc) {
    PutF24(b, o.oc, 0.125f);
    PutF24(b, o.oc + 3, 1.5f);
  }
  // A group is five floats followed by three doubles, 20 + 24 = 44 bytes. The doubles get an extra
  // 0.1, which a float can't hold exactly, so a parser that narrows them fails an exact
  // comparison.
  for (int g = 0; g < 4; ++g) {
    for (int i = 0; i < 5; ++i) {
      PutF32(b, o.groups[g] + 4 * i, static_cast<float>((g + 1) * 10 + i));
    }
    for (int i = 5; i < 8; ++i) {
      PutF64(b, o.groups[g] + 20 + 8 * (i - 5), (g + 1) * 10 + i + 0.1);
    }
  }
  for (int i = 0; i < 16; ++i) {
    // Sixteen bytes hold two runs of 2, 4, ... 16: the first eight are the base orders, the next
    // eight the dynamic ones.
    b[o.orders + i] = static_cast<uint8_t>(2 * (i % 8 + 1));
  }
  // The values sit at 0xDE in the long and short forms. In the third layout that address lies
  // inside the linear model, so its blocks must be built without charts.
  if (charts) {
    const uint16_t values[8] = {kHalfOne, kHalfTwo, kHalfThree, kHalfFour, 0, 0, kHalfHalf, 0};
    for (int i = 0; i < 8; ++i) {
      PutU16(b, 0xDE + 2 * i, values[i]);
    }
  }
  PutF32(b, o.linearM, 0.001f);
  PutF32(b, o.linearM + 4, -2.0f);
  PutF32(b, o.linearM + 8, 7.5f);
  PutF32(b, o.pflMin, 100.0f);
  PutF32(b, o.pflMin + 4, 900.0f);
  PutU16(b, o.pix, pixel);
  PutU16(b, o.aux, kHalfTwo);
  return b;
}

TEST_F(H4Sections, LongDistortionBlockFillsTheRecordOfItsArrangement) {
  owner.project = 0x39;
  // The last argument leaves the stored pixel size zero, which makes the parser fall back on a
  // nominal size for the project.
  std::vector<uint8_t> b = DistBlock(293, kLong, true, 0);
  auto dist = Make<CNVMParserDistCalBase>(eNVMParserListDistCal, 0x39, 32, 2, b, &owner);
  ASSERT_NE(dist, nullptr);
  // The model number is set from outside after the parser is made; left alone it is 0 and flips
  // nothing.
  dist->modelNumber = 1;
  auto cal = std::make_unique<sDistortionCalData>();
  EXPECT_EQ(dist->ParseDistCalData(cal.get()), 0);
  EXPECT_EQ(cal->version, 0xC306u);
  EXPECT_EQ(cal->efl, 4.25);
  EXPECT_EQ(cal->radius, 2.5);
  // Model 1 flips the x of both centres, a zero included.
  EXPECT_EQ(cal->oc_X, -0.125);
  EXPECT_EQ(cal->oc_Y, 1.5);
  EXPECT_EQ(cal->dis_oc_x, 0.0);
  // -0.0 equals 0.0 in a comparison, so the flipped zero can be told from an untouched one only by
  // its sign bit.
  EXPECT_TRUE(std::signbit(double{cal->dis_oc_x}));
  EXPECT_EQ(cal->dis_oc_y, -0.75);
  EXPECT_EQ(cal->baseCoef[0], 10.0);
  // Group 0, coefficient 7: (0 + 1) * 10 + 7 + 0.1. The checks after it take one sample from each
  // remaining group: 24 is group 1 coefficient 4, 35.1 is group 2 coefficient 5, 46.1 is group 3
  // coefficient 6.
  EXPECT_EQ(cal->baseCoef[7], 17.1);
  EXPECT_EQ(cal->dynCoef[4], 24.0);
  EXPECT_EQ(cal->baseInverseCoef[5], 35.1);
  EXPECT_EQ(cal->dynInverseCoef[6], 46.1);
  EXPECT_EQ(cal->basePolynomialOrder[7], 16);
  EXPECT_EQ(cal->dynPolynomialOrder[0], 2);
  EXPECT_EQ(cal->apsChartValues[3], 4.0);
  EXPECT_EQ(cal->temperature, 0.5);
  // The float is widened before comparing, because the double 0.001 is not the same number.
  EXPECT_EQ(cal->apsModelLinearM, static_cast<double>(0.001f));
  EXPECT_EQ(cal->apsOpticalOffset, 7.5);
  EXPECT_EQ(cal->focusPFLChartMin, 100.0);
  EXPECT_EQ(cal->focusPFLChartMax, 900.0);
  // This is 1.4 as a float, widened to double: the nominal size, since the block has zero there.
  // The size in nanometres is a thousand times that and may differ in the last bits, hence the
  // looser comparison.
  EXPECT_EQ(cal->pixSize_um, 1.399999976158142);
  EXPECT_DOUBLE_EQ(cal->pixSize_nm, 1399.999976158142);
  EXPECT_EQ(cal->auxLensValue, 2.0);
  // The sizes come from the project and the board, not from the block. Two entries are filled, and
  // the third stays at the zero of the new record.
  EXPECT_EQ(cal->outputWidth[0], 672);
  EXPECT_EQ(cal->outputWidth[1], 1152);
  EXPECT_EQ(cal->outputHeight4x3[1], 864);
  EXPECT_EQ(cal->outputHeight16x9[0], 360);
  EXPECT_EQ(cal->outputWidth[2], 0);

  std::vector<uint8_t> cut(b.begin(), b.end() - 1);
  EXPECT_EQ(Make<CNVMParserDistCalBase>(eNVMParserListDistCal, 0x39, 32, 2, cut, &owner), nullptr);
}

TEST(H4SectionBoards, OutputSizesFollowTheProjectAndTheBoard) {
  testing::CSectionOwner owner;
  struct {
    uint16_t project;
    uint32_t board;
    uint16_t width, height4x3, height16x9;
  } const cases[] = {
      {0x28, 196, 640, 512, 400}, {0x28, 6, 1224, 936, 720}, {0x39, 196, 640, 512, 400},
      {0x3F, 196, 640, 480, 360}, {0x35, 6, 1224, 936, 720},
  };
  for (const auto& c : cases) {
    // The board is fixed when the rig is built, so each case builds its own, and the fixture with
    // its single rig is not used.
    vrm::CNativeRig rig({.platformId = c.board});
    owner.project = c.project;
    std::vector<uint8_t> b = DistBlock(293, kLong, true, kHalfOne);
    // The registry key is the same in all the cases, so the sizes can vary only with the owner's
    // project and the board.
    auto dist = Make<CNVMParserDistCalBase>(eNVMParserListDistCal, 0x58, 0, 1, b, &owner);
    ASSERT_NE(dist, nullptr);
    auto cal = std::make_unique<sDistortionCalData>();
    dist->ParseDistCalData(cal.get());
    EXPECT_EQ(cal->outputWidth[0], c.width) << c.project << " " << c.board;
    EXPECT_EQ(cal->outputWidth[1], c.width);
    EXPECT_EQ(cal->outputHeight4x3[1], c.height4x3);
    EXPECT_EQ(cal->outputHeight16x9[0], c.height16x9);
  }
}

TEST_F(H4Sections, AnUnlistedProjectKeepsTheSizesAndThePixelSizeAndParsesTheRest) {
  owner.project = 0x44;
  std::vector<uint8_t> b = DistBlock(289, kShort, true, 0);
  auto dist = Make<CNVMParserDistCalBase>(eNVMParserListDistCal, 0x3E, 32, 1, b, &owner);
  ASSERT_NE(dist, nullptr);
  dist->DbgLevelSet(10);
  dist->modelNumber = 2;
  auto cal = std::make_unique<sDistortionCalData>();
  // Planted values: an unlisted project has to leave the sizes and the pixel size as the caller
  // had them.
  cal->outputWidth[0] = 11;
  cal->pixSize_um = 2.0;
  dist->ParseDistCalData(cal.get());
  EXPECT_NE(vrm::CNativeRig::LogTake().find("ParseDistCalData: Unsupport project 0x44"),
            std::string::npos);
  EXPECT_EQ(cal->outputWidth[0], 11);
  EXPECT_EQ(cal->pixSize_um, 2.0);
  // Still derived from the size in micrometres, here the caller's own 2.0 and not one from the
  // block.
  EXPECT_EQ(cal->pixSize_nm, 2000.0);
  EXPECT_EQ(cal->oc_X, 0.125);  // model 2 leaves the centres
  EXPECT_EQ(cal->focusPFLChartMin, 100.0);
  EXPECT_EQ(cal->efl, 4.25);
}

TEST_F(H4Sections, TheFocusRecordTakesTheChartsTwiceTheThirdAndTheFixedPointFocalLength) {
  owner.project = 0x31;
  std::vector<uint8_t> b = DistBlock(306, kShort, true, kHalfOne);
  // Three extra halves follow the short form's last field, with a flag byte behind them. The
  // registry's revision 5 reads them; the plain form at the end of this test does not.
  PutU16(b, 0x11F, kHalfOne);
  PutU16(b, 0x121, kHalfTwo);
  PutU16(b, 0x123, kHalfThree);
  b[0x125] = 9;
  auto dist = Make<CNVMParserDistCalBase>(eNVMParserListDistCal, 0x31, 0, 5, b, &owner);
  ASSERT_NE(dist, nullptr);
  auto aps = std::make_unique<sApsCalData>();
  EXPECT_EQ(dist->GetAPSCalData(aps.get()), 0);
  EXPECT_EQ(aps->dynamicDistortionFactor_m, 0.001f);
  EXPECT_EQ(aps->dynamicDistortionFactor_b, -2.0f);
  // Fixed point with 16 fraction bits: 4.25 * 65536 = 278528. The same number goes into two
  // fields.
  EXPECT_EQ(aps->aps_EFL, static_cast<int32_t>(4.25 * 65536));
  EXPECT_EQ(aps->EFL, aps->aps_EFL);
  EXPECT_EQ(aps->pflZEstimate, 3.0f);
  const float charts[5] = {aps->apsChartValue0, aps->apsChartValue1, aps->apsChartValue2,
                           aps->apsChartValue3, aps->apsChartValue4};
  // The block holds charts 1, 2, 3, 4. The record has five places, so the third value is entered
  // twice and the fourth moves to the end. The focal estimate checked above is that third value as
  // well.
  const float expected[5] = {1.0f, 2.0f, 3.0f, 3.0f, 4.0f};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(charts[i], expected[i]) << i;
  }
  EXPECT_EQ(aps->apsOpticalOffset, 7.5f);
  EXPECT_EQ(aps->distCalAuxValues[2], 3.0f);
  // The block's 9 comes out as 1: a nonzero byte is turned into a plain flag.
  EXPECT_EQ(aps->distCalAuxFlag, 1);

  // The plain short form has no extras.
  std::vector<uint8_t> plain = DistBlock(289, kShort, true, kHalfOne);
  auto base = Make<CNVMParserDistCalBase>(eNVMParserListDistCal, 0x31, 0, 1, plain, &owner);
  ASSERT_NE(base, nullptr);
  auto untouched = std::make_unique<sApsCalData>();
  // A planted 7 shows that the plain form leaves the extras of the record alone instead of
  // clearing them.
  untouched->distCalAuxFlag = 7;
  base->GetAPSCalData(untouched.get());
  EXPECT_EQ(untouched->distCalAuxFlag, 7);
}

TEST_F(H4Sections, TheOverlayParserFillsTheOverlayCopy) {
  std::vector<uint8_t> b = DistBlock(289, kShort, true, kHalfOne);
  auto overlay = Make<CNVMParserDistCalBase>(eNVMParserListDistOverlayCal, 0x3D, 35, 1, b, &owner);
  ASSERT_NE(overlay, nullptr);
  auto aps = std::make_unique<sApsCalData>();
  EXPECT_EQ(overlay->GetAPSCalDataOL(aps.get()), 0);
  EXPECT_EQ(aps->overlayValid, 1);
  // The overlay keeps its words as raw 32 bits. Word 1 is the bit pattern of a float, whereas word
  // 2 is the fixed-point focal length, so the two can't be read the same way.
  EXPECT_EQ(aps->overlayWords[1], std::bit_cast<uint32_t>(-2.0f));
  EXPECT_EQ(aps->overlayWords[2], static_cast<uint32_t>(4.25 * 65536));
  // The focal estimate comes first and the five charts follow, so the doubled third chart is at
  // index 4 and the fourth at index 5.
  EXPECT_EQ(aps->overlayValues[0], 3.0f);
  EXPECT_EQ(aps->overlayValues[4], 3.0f);
  EXPECT_EQ(aps->overlayValues[5], 4.0f);
  EXPECT_EQ(aps->overlayWord, std::bit_cast<uint32_t>(7.5f));
  EXPECT_EQ(aps->EFL, 0);  // no second copy in the overlay
}

TEST_F(H4Sections, PaDistortionHasOneCentreAndANominalRadiusForSomeBuilds) {
  owner.project = 0x47;
  for (const uint8_t build : {0x41, 0x31}) {
    owner.build = build;
    std::vector<uint8_t> b = DistBlock(263, kPa, false, 0);
    // The stored radius is set to zero so that the nominal one can come in: build 0x41 then gets
    // 1.9, while build 0x31 keeps the zero.
    PutF24(b, 0x0F, 0.0f);
    auto dist = Make<CNVMParserDistCalBase>(eNVMParserListDistCal, 0x47, 14, 1, b, &owner);
    ASSERT_NE(dist, nullptr);
    dist->modelNumber = 1;
    auto cal = std::make_unique<sDistortionCalData>();
    // This layout has no chart values. The planted 33 must survive the parse, and it turns up as
    // the temperature below because that field is taken from chart value 6 of the record.
    cal->apsChartValues[6] = 33.0;
    cal->outputWidth[0] = 5;
    dist->ParseDistCalData(cal.get());
    EXPECT_EQ(cal->radius, build == 0x41 ? 1.9 : 0.0);
    EXPECT_EQ(cal->oc_X, 0.0);  // the model is not applied
    // A flipped zero would carry the sign bit, so this proves that model 1 has no effect here.
    EXPECT_FALSE(std::signbit(double{cal->oc_X}));
    EXPECT_EQ(cal->oc_Y, -0.75);
    EXPECT_EQ(cal->dis_oc_y, -0.75);
    EXPECT_EQ(cal->baseCoef[1], 11.0);
    EXPECT_EQ(cal->dynInverseCoef[7], 47.1);
    EXPECT_EQ(cal->apsOpticalOffset, 7.5);
    EXPECT_EQ(cal->focusPFLChartMax, 900.0);
    // The nominal pixel size of this class is 1.0, against 1.4 for the project tested above.
    EXPECT_EQ(cal->pixSize_um, 1.0);
    EXPECT_EQ(cal->temperature, 33.0);
    EXPECT_EQ(cal->outputWidth[0], 5);
    auto aps = std::make_unique<sApsCalData>();
    // The answer 1 means that this class has nothing for the focus record, which stays as it was.
    EXPECT_EQ(dist->GetAPSCalData(aps.get()), 1);
    EXPECT_EQ(aps->aps_EFL, 0);
  }
  std::vector<uint8_t> cut(262);
  EXPECT_EQ(Make<CNVMParserDistCalBase>(eNVMParserListDistCal, 0x47, 14, 1, cut, &owner), nullptr);
}

TEST_F(H4Sections, TheDebugEntryPrintsTheParsedModelAndDumpsTheBlock) {
  owner.project = 0x39;
  std::vector<uint8_t> b = DistBlock(293, kLong, true, 0);
  auto dist = Make<CNVMParserDistCalBase>(eNVMParserListDistCal, 0x39, 32, 2, b, &owner);
  ASSERT_NE(dist, nullptr);
  // The same entry parses the block into a record of its own, prints it, and then dumps the raw
  // bytes as a C array.
  dist->SpecialFn(0, 0, 0, 1);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("  baseCoef[7] 17.100000\n"), std::string::npos) << log;
  EXPECT_NE(log.find("model number 0 (1 for OC_X flipped)"), std::string::npos);
  EXPECT_NE(log.find("unsigned char RCAM_DISTORTION_H2V1[293]"), std::string::npos);
}

TEST_F(H4Sections, VersionElevenAddsTwoExtrasAndTheirFlagToTheVersionTenValues) {
  owner.project = 0x3F;
  std::vector<uint8_t> b(288);
  b[0] = 11;
  PutU16(b, 0x11B, kHalfTwo);
  PutU16(b, 0x11D, kHalfHalf);
  b[0x11F] = 1;
  auto dist = Make<CNVMParserDistCalBase>(eNVMParserListDistCal, 0x3F, 0, 11, b, &owner);
  ASSERT_NE(dist, nullptr);
  const std::string created = vrm::CNativeRig::LogTake();
  const size_t line = created.find("CNVMParserDistCal_H2V11 pDistCal = ");
  ASSERT_NE(line, std::string::npos);
  // Searched from the class's own creation line onwards, so a similar line logged earlier can't
  // satisfy the check.
  EXPECT_NE(created.find(" version = 0xb, NOTE extends on version 0xa\n", line), std::string::npos);
  auto aps = std::make_unique<sApsCalData>();
  // Version 11 has two extra values. The third field must be written as zero and not left with the
  // caller's 9, unlike the plain short form, which touches none of them.
  aps->distCalAuxValues[2] = 9.0f;
  EXPECT_EQ(dist->GetAPSCalData(aps.get()), 0);
  EXPECT_EQ(aps->distCalAuxValues[0], 2.0f);
  EXPECT_EQ(aps->distCalAuxValues[1], 0.5f);
  EXPECT_EQ(aps->distCalAuxValues[2], 0.0f);
  EXPECT_EQ(aps->distCalAuxFlag, 1);
  auto cal = std::make_unique<sDistortionCalData>();
  EXPECT_EQ(dist->ParseDistCalData(cal.get()), 0);
  EXPECT_EQ(cal->version, 0xC306u);
  std::vector<uint8_t> cut(287);
  EXPECT_EQ(Make<CNVMParserDistCalBase>(eNVMParserListDistCal, 0x3F, 0, 11, cut, &owner), nullptr);
}

// ---- Field curvature ----

std::vector<uint8_t> CurveV2(uint8_t infCount, uint8_t macroCount, uint16_t word) {
  // Two counts at 2 and 3, fifteen halves per window list at 0x04 and 0x22, and four tilts from
  // 0x40 make 72 bytes. The word is a parameter because one build reads it as an integer.
  std::vector<uint8_t> b(72);
  b[0] = 2;
  b[2] = infCount;
  b[3] = macroCount;
  for (int i = 0; i < 15; ++i) {
    PutU16(b, 0x04 + 2 * i, word);
    PutU16(b, 0x22 + 2 * i, kHalfTwo);
  }
  PutU16(b, 0x40, kHalfOne);
  PutU16(b, 0x46, kHalfFour);
  // Covers the 70 bytes from the counts to the end, so it has to be computed after all the other
  // fields are in place.
  b[1] = testing::Crc8(&b[2], 70);
  return b;
}

TEST_F(H4Sections, FieldCurveCountsSayHowManyValuesAreWritten) {
  owner.project = 0x39;
  std::vector<uint8_t> b = CurveV2(3, 0, kHalfThree);
  auto curve = Make<CNVMParserFieldCurveBase>(eNVMParserListFieldCurve, 0x39, 32, 2, b, &owner);
  ASSERT_NE(curve, nullptr);
  EXPECT_NE(curve->Valid(), 0);
  sFieldCurveData data{};
  // Planted at the first place beyond each count: index 3 for a count of 3, index 0 for a count of
  // 0. Both must survive.
  data.inf_win[3] = -1.0f;
  data.macro_win[0] = -1.0f;
  curve->GetFieldCurveData(&data);
  EXPECT_EQ(data.valid, 1);
  EXPECT_EQ(data.inf_win_count, 3);
  EXPECT_EQ(data.inf_win[2], 3.0f);
  EXPECT_EQ(data.inf_win[3], -1.0f);
  EXPECT_EQ(data.macro_win[0], -1.0f);
  EXPECT_EQ(data.inf_tiltX, 1.0f);
  EXPECT_EQ(data.macro_tiltY, 4.0f);

  // A count past the record's fifteen values is stored as fifteen.
  std::vector<uint8_t> many = CurveV2(200, 16, kHalfThree);
  auto big = Make<CNVMParserFieldCurveBase>(eNVMParserListFieldCurve, 0x39, 32, 2, many, &owner);
  ASSERT_NE(big, nullptr);
  sFieldCurveData full{};
  big->GetFieldCurveData(&full);
  // Without the limit a count of 200 would write far past the fifteen places of the record. The
  // count of 16 checks the edge just above it.
  EXPECT_EQ(full.inf_win_count, 15);
  EXPECT_EQ(full.macro_win_count, 15);
  EXPECT_EQ(full.inf_win[14], 3.0f);
  EXPECT_EQ(full.macro_win[14], 2.0f);
}

TEST_F(H4Sections, AFieldCurveWithABadCrcWritesOnlyItsVerdict) {
  std::vector<uint8_t> b = CurveV2(3, 3, kHalfThree);
  b[1] = static_cast<uint8_t>(b[1] + 1);
  auto curve = Make<CNVMParserFieldCurveBase>(eNVMParserListFieldCurve, 0x39, 32, 2, b, &owner);
  ASSERT_NE(curve, nullptr);
  sFieldCurveData data{};
  // Set to 1 beforehand, so the 0 below is a verdict that was written and not a leftover of the
  // cleared record. The other two values show that nothing else was touched.
  data.valid = 1;
  data.inf_win_count = 9;
  data.inf_tiltX = 5.0f;
  curve->GetFieldCurveData(&data);
  EXPECT_EQ(data.valid, 0);
  EXPECT_EQ(data.inf_win_count, 9);
  EXPECT_EQ(data.inf_tiltX, 5.0f);
  std::vector<uint8_t> cut(71);
  EXPECT_EQ(Make<CNVMParserFieldCurveBase>(eNVMParserListFieldCurve, 0x39, 32, 2, cut, &owner),
            nullptr);
}

TEST_F(H4Sections, OneEngineeringBuildStoresItsWindowsAsIntegers) {
  owner.project = 0x3C;
  for (const uint8_t build : {0x30, 0x31}) {
    owner.build = build;
    // The word 0x0064 reads as 100 when taken as an integer and as zero when taken as a half, so
    // the two builds give clearly different results from the same block.
    std::vector<uint8_t> b = CurveV2(1, 1, 0x0064);
    auto curve = Make<CNVMParserFieldCurveBase>(eNVMParserListFieldCurve, 0x3C, 0, 2, b, &owner);
    ASSERT_NE(curve, nullptr);
    sFieldCurveData data{};
    curve->GetFieldCurveData(&data);
    if (build == 0x30) {
      EXPECT_EQ(data.inf_win[0], 100.0f);
      EXPECT_EQ(data.macro_win[0], 16384.0f);  // 0x4000 as an integer
    } else {
      EXPECT_EQ(data.inf_win[0], 0.0f);  // 0x0064 as a half has exponent 0: a zero
      EXPECT_EQ(data.macro_win[0], 2.0f);
    }
  }
}

TEST_F(H4Sections, FirstRevisionFieldCurveAlwaysHasFifteenValues) {
  // The first revision has no counts and no CRC: the windows start at byte 1, and the four tilts
  // from 0x3D end the block at 69 bytes.
  std::vector<uint8_t> b(69);
  b[0] = 1;
  for (int i = 0; i < 15; ++i) {
    PutU16(b, 0x01 + 2 * i, kHalfOne);
    PutU16(b, 0x1F + 2 * i, kHalfTwo);
  }
  PutU16(b, 0x43, kHalfThree);
  auto curve = Make<CNVMParserFieldCurveBase>(eNVMParserListFieldCurve, 0x58, 0, 1, b, &owner);
  ASSERT_NE(curve, nullptr);
  sFieldCurveData data{};
  curve->GetFieldCurveData(&data);
  // There is no checksum that could fail, so the record is marked valid as soon as a parser
  // exists.
  EXPECT_EQ(data.valid, 1);
  EXPECT_EQ(data.inf_win_count, 15);
  EXPECT_EQ(data.macro_win_count, 15);
  EXPECT_EQ(data.inf_win[14], 1.0f);
  EXPECT_EQ(data.macro_win[14], 2.0f);
  EXPECT_EQ(data.macro_tiltY, 3.0f);
  std::vector<uint8_t> cut(68);
  EXPECT_EQ(Make<CNVMParserFieldCurveBase>(eNVMParserListFieldCurve, 0x58, 0, 1, cut, &owner),
            nullptr);
}

// ---- Extrinsics ----

std::vector<uint8_t> ExtBlock(uint8_t model) {
  std::vector<uint8_t> b(77);
  b[0] = 1;
  b[0x0B] = model;
  const float pair0[6] = {1.0f, 2.0f, 3.0f, 5.0f, -3.0f, 2.0f};
  const float pair1[6] = {-4.0f, 0.5f, 0.25f, 0.0f, 0.0f, 10.0f};
  // Six floats of three bytes each put pair 0 at 0x0C and pair 1 at 0x1E, 18 bytes further on.
  for (int i = 0; i < 6; ++i) {
    PutF24(b, 0x0C + 3 * i, pair0[i]);
    PutF24(b, 0x1E + 3 * i, pair1[i]);
  }
  PutF24(b, 0x33, 0.0125f);
  PutF32(b, 0x36, 4.5f);
  PutU16(b, 0x3A, 0x4D00);  // 20.0
  // Two places may hold the reference temperature, 0x3C and 0x4B. They get different values, 24
  // and 28, so that the record shows which one a class reads.
  PutU16(b, 0x3C, 0x4E00);  // 24.0
  PutU16(b, 0x4B, 0x4F00);  // 28.0
  return b;
}

TEST_F(H4Sections, ExtrinsicsConvertEachPairIntoTheCommonConvention) {
  std::vector<uint8_t> b = ExtBlock(1);
  auto ext = Make<CNVMParserExtCalBase>(eNVMParserListExtCal, 0x39, 32, 1, b, &owner);
  ASSERT_NE(ext, nullptr);
  auto cal = std::make_unique<sExtBaseCalData>();
  ext->ParseExtBaseCalData(cal.get());
  EXPECT_EQ(cal->version, 0x9030u);
  EXPECT_EQ(cal->convertedModel, 3);
  // The parser goes on reporting the model stored in the block; the record carries the model it
  // was converted to.
  EXPECT_EQ(ext->GetModelNumber(), 1);
  EXPECT_EQ(cal->transX[0], -1.0);
  EXPECT_EQ(cal->transY[0], 2.0);
  EXPECT_EQ(cal->transZ[0], 3.0);
  EXPECT_NEAR(cal->rotX[0], 4.8998, 1e-4);
  EXPECT_NEAR(cal->rotY[0], 3.1613, 1e-4);
  EXPECT_NEAR(cal->rotZ[0], -1.7337, 1e-4);
  EXPECT_EQ(cal->transX[1], 4.0);
  // A rotation about one axis has nothing to recombine, so 10 simply becomes -10. The mixed
  // rotation of pair 0 also shifts in size, from (5, -3, 2) to about (4.9, 3.16, -1.73).
  EXPECT_NEAR(cal->rotZ[1], -10.0, 1e-5);
  EXPECT_EQ(cal->pairValid[0], 1);
  EXPECT_EQ(cal->pairValid[1], 1);
  // The layouts hold two pairs at most; the third place of the record stays invalid.
  EXPECT_EQ(cal->pairValid[2], 0);
  // A tolerance is needed because 0.0125 lost its lowest mantissa bits in the 24-bit form.
  EXPECT_NEAR(cal->DEFLdt, 0.0125, 1e-6);
  EXPECT_EQ(cal->tempCorrectedEFL, 4.5);
  EXPECT_EQ(cal->tempCorrectedTemp, 20.0);
  EXPECT_EQ(cal->refTemp, 28.0);  // this class's reference temperature lies at 0x4B
  EXPECT_EQ(ext->GetSectionSize(), 77u);

  auto aps = std::make_unique<sApsCalData>();
  EXPECT_EQ(ext->GetAPSCalData(aps.get()), 0);
  EXPECT_EQ(aps->aps_EFL_Model_T, 20.0f);
  EXPECT_EQ(aps->EFL_Temp_Delta, 20.0f);
  // In this layout the field takes the change times 1000, 0.0125 * 1000 = 12.5.
  EXPECT_NEAR(aps->aps_EFL_TempCoef, 12.5f, 1e-3);

  std::vector<uint8_t> cut(76);
  EXPECT_EQ(Make<CNVMParserExtCalBase>(eNVMParserListExtCal, 0x39, 32, 1, cut, &owner), nullptr);
}

TEST_F(H4Sections, ExtrinsicsOfTheCommonOrAnUnknownModelStayAsRead) {
  // Model 3 needs no conversion and model 5 is unknown. Both leave the numbers as read and record
  // model 3, so the log is the one place where they differ.
  for (const uint8_t model : {3, 5}) {
    std::vector<uint8_t> b = ExtBlock(model);
    auto ext = Make<CNVMParserExtCalBase>(eNVMParserListExtCal, 0x28, 34, 1, b, &owner);
    ASSERT_NE(ext, nullptr);
    ext->DbgLevelSet(10);
    auto cal = std::make_unique<sExtBaseCalData>();
    ext->ParseExtBaseCalData(cal.get());
    EXPECT_EQ(cal->convertedModel, 3);
    EXPECT_EQ(cal->transX[0], 1.0);
    EXPECT_EQ(cal->rotX[0], 5.0);
    EXPECT_EQ(cal->rotY[0], -3.0);
    EXPECT_EQ(cal->refTemp, 24.0);  // MB keeps it at 0x3C
    const bool reported =
        vrm::CNativeRig::LogTake().find("unsupported model number 5") != std::string::npos;
    EXPECT_EQ(reported, model == 5);
  }
}

TEST_F(H4Sections, ModelTwoMirrorsZAndTheXAndZAngles) {
  std::vector<uint8_t> b = ExtBlock(2);
  auto ext = Make<CNVMParserExtCalBase>(eNVMParserListExtCal, 0x31, 0, 1, b, &owner);
  ASSERT_NE(ext, nullptr);
  auto cal = std::make_unique<sExtBaseCalData>();
  ext->ParseExtBaseCalData(cal.get());
  EXPECT_EQ(cal->transX[0], 1.0);
  EXPECT_EQ(cal->transZ[0], -3.0);
  // Of the input (5, -3, 2) the Z angle ends with the opposite sign, and all three shift by 0.1 to
  // 0.26 degrees because the rotation is decomposed anew. In the translation just Z is reversed.
  EXPECT_NEAR(cal->rotX[0], 5.1078, 1e-4);
  EXPECT_NEAR(cal->rotY[0], -2.8123, 1e-4);
  EXPECT_NEAR(cal->rotZ[0], -2.2565, 1e-4);
  EXPECT_NEAR(cal->rotZ[1], -10.0, 1e-5);
  ext->SpecialFn(0, 0, 0, 1);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("  Distortion model number 2 converted to 3\n"), std::string::npos);
  // Pair 1 goes by this label, and model 2 leaves its X of -4 unchanged.
  EXPECT_NE(log.find("  WIDE_SWIDE transX -4.000000\n"), std::string::npos);
  EXPECT_NE(log.find("unsigned char EXTRINSIC_CAL_H2V1[77]"), std::string::npos);
}

// ---- Focus-pixel coefficients, override, tagging, rotation ----

TEST_F(H4Sections, HalfPrecisionCoefficientsGoOutCounted) {
  std::vector<uint8_t> b(58);
  b[0] = 2;
  for (int i = 0; i < 20; ++i) {
    PutU16(b, 2 + 2 * i, kHalfOne);
  }
  // The standard would call this pattern a NaN, since its mantissa is not zero. The decoder here
  // ignores the mantissa at exponent 31 and answers infinity.
  PutU16(b, 2 + 2 * 4, 0x7C01);  // exponent 31: infinity of its sign
  PutF32(b, 0x2A, 0.25f);
  PutF32(b, 0x36, -8.0f);
  b[1] = testing::Crc8(&b[2], 56);
  auto fpdc = Make<CNVMParserFPDCBase>(eNVMParserListFPDC, 0x39, 32, 2, b, &owner);
  ASSERT_NE(fpdc, nullptr);
  uint32_t revision = 0, valid = 0;
  uCIspFPDCCoeff coeffs{};
  EXPECT_EQ(fpdc->GetCoeffs(&revision, &coeffs, &valid), 0);
  EXPECT_EQ(revision, 2u);
  EXPECT_EQ(valid, 1u);
  // The descriptor packs two counts: 0x14 = 20 coefficients in the low byte and 4 residual errors
  // in the high byte.
  EXPECT_EQ(coeffs.counted.descriptor, 0x0414);
  EXPECT_EQ(coeffs.counted.coeffs[0], 1.0f);
  EXPECT_TRUE(std::isinf(coeffs.counted.coeffs[4]) && coeffs.counted.coeffs[4] > 0);
  EXPECT_EQ(coeffs.counted.coeffs[19], 1.0f);
  EXPECT_EQ(coeffs.counted.resErrs[0], 0.25f);
  // The four residual errors are floats from 0x2A; the last lies at 0x2A + 12 = 0x36.
  EXPECT_EQ(coeffs.counted.resErrs[3], -8.0f);

  // Missing outputs answer 1 but the given ones are filled; a bad CRC only clears valid.
  b[1] ^= 0xFF;
  uCIspFPDCCoeff again{};
  revision = 0;
  EXPECT_EQ(fpdc->GetCoeffs(&revision, &again, nullptr), 1);
  EXPECT_EQ(revision, 2u);
  EXPECT_EQ(again.counted.descriptor, 0x0414);
  // Even with the coefficients missing the verdict is still delivered, and it is 0 because the CRC
  // byte was inverted above.
  EXPECT_EQ(fpdc->GetCoeffs(&revision, nullptr, &valid), 1);
  EXPECT_EQ(valid, 0u);

  std::vector<uint8_t> cut(57);
  EXPECT_EQ(Make<CNVMParserFPDCBase>(eNVMParserListFPDC, 0x39, 32, 2, cut, &owner), nullptr);
}

TEST_F(H4Sections, CoefficientFormsByClass) {
  // H3V2: four halves covered by an 8-byte CRC.
  std::vector<uint8_t> h3(10);
  h3[0] = 2;
  PutU16(h3, 2, kHalfTwo);
  PutU16(h3, 8, kHalfHalf);
  h3[1] = testing::Crc8(&h3[2], 8);
  // This row is registered under no module, so it is found by variant and revision alone.
  auto small = Make<CNVMParserFPDCBase>(eNVMParserListFPDC, kNVMModuleNone, 2, 2, h3, &owner);
  ASSERT_NE(small, nullptr);
  uint32_t revision = 0, valid = 0;
  uCIspFPDCCoeff coeffs{};
  EXPECT_EQ(small->GetCoeffs(&revision, &coeffs, &valid), 0);
  EXPECT_EQ(valid, 1u);
  // Four coefficients and no residual errors, hence a high byte of zero. The places after the
  // fourth keep the zeros of the new record.
  EXPECT_EQ(coeffs.counted.descriptor, 4);
  EXPECT_EQ(coeffs.counted.coeffs[0], 2.0f);
  EXPECT_EQ(coeffs.counted.coeffs[3], 0.5f);
  EXPECT_EQ(coeffs.counted.coeffs[4], 0.0f);

  // Kq9xBase: fourteen raw words from the record's start.
  std::vector<uint8_t> raw(58);
  raw[0] = 1;
  for (int i = 0; i < 14; ++i) {
    // These are whole 32-bit words, copied without conversion and without a descriptor, so the
    // record's union is read through its words here.
    PutU32(raw, 2 + 4 * i, 0x1000u + i);
  }
  raw[1] = testing::Crc8(&raw[2], 56);
  auto words = Make<CNVMParserFPDCBase>(eNVMParserListFPDC, 0x3C, 0, 1, raw, &owner);
  ASSERT_NE(words, nullptr);
  uCIspFPDCCoeff plain{};
  EXPECT_EQ(words->GetCoeffs(&revision, &plain, &valid), 0);
  EXPECT_EQ(valid, 1u);
  EXPECT_EQ(plain.words[0], 0x1000u);
  // The fourteenth word, 0x1000 + 13, seen through the name that shares its place. The word after
  // it stays untouched.
  EXPECT_EQ(plain.coeffResErr04, 0x100Du);
  EXPECT_EQ(plain.words[14], 0u);
}

TEST_F(H4Sections, OverrideAppliesOnlyWithBitZeroClear) {
  std::vector<uint8_t> b(10);
  // Bit 0 of this byte is set, which switches the override off: the call answers 0 and leaves the
  // outputs at 9. Clearing the bit to 0x04 turns it on without a new parser.
  b[0] = 0x05;
  PutU16(b, 2, 0x0100);
  PutU16(b, 4, 0x0800);
  PutU16(b, 6, 0x0200);
  PutU16(b, 8, 0x2345);
  auto ovrd = Make<CNVMParserOverrideCalBase>(eNVMParserListOverrideCal, 0x4A, 0, 1, b, &owner);
  ASSERT_NE(ovrd, nullptr);
  uint16_t v[4] = {9, 9, 9, 9};
  EXPECT_EQ(ovrd->GetColorCalOverride(&v[0], &v[1], &v[2], &v[3]), 0);
  EXPECT_EQ(v[0], 9);
  b[0] = 0x04;
  EXPECT_EQ(ovrd->GetColorCalOverride(&v[0], &v[1], &v[2], &v[3]), 1);
  // The values are shifted left by three, as in the re-calibration. The outputs do not follow the
  // block's order: they come from offsets 4, 8, 2 and 6.
  EXPECT_EQ(v[0], 0x4000);
  EXPECT_EQ(v[1], 0x1A28);  // 0x2345 << 3, kept to 16 bits
  EXPECT_EQ(v[2], 0x0800);
  EXPECT_EQ(v[3], 0x1000);
  std::vector<uint8_t> cut(9);
  EXPECT_EQ(Make<CNVMParserOverrideCalBase>(eNVMParserListOverrideCal, 0x4A, 0, 1, cut, &owner),
            nullptr);
}

TEST_F(H4Sections, DefectListsAreNineteenBytesWhateverTheirCounts) {
  std::vector<uint8_t> b(46);
  b[0] = 1;
  // More than the nineteen places of the list, and reported without a limit. A caller must not use
  // the count as the length of the list.
  b[4] = 25;
  b[0x1A] = 2;
  for (int i = 0; i < 19; ++i) {
    b[5 + i] = static_cast<uint8_t>(0x40 + i);
    b[0x1B + i] = static_cast<uint8_t>(0x80 + i);
  }
  auto tag =
      Make<CNVMParserMultiDPCTaggingBase>(eNVMParserListMultiDPCTagging, 0x47, 12, 1, b, &owner);
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->GetD50HermitDefectCount(), 25u);
  EXPECT_EQ(tag->GetDarkHermitDefectCount(), 2u);
  uint8_t list[20];
  // The buffer has one byte more than a list, and its filler must still be there after a copy of
  // nineteen.
  std::memset(list, 0xEE, sizeof list);
  tag->GetD50HermitDefecList(list);
  // Entry 18 is 0x40 + 18 = 0x52, the last one; the dark list below starts at 0x80, so the two
  // can't be confused.
  EXPECT_EQ(list[18], 0x52);
  EXPECT_EQ(list[19], 0xEE);
  tag->GetDarkHermitDefecList(list);
  EXPECT_EQ(list[0], 0x80);
  std::vector<uint8_t> cut(45);
  EXPECT_EQ(
      Make<CNVMParserMultiDPCTaggingBase>(eNVMParserListMultiDPCTagging, 0x47, 12, 1, cut, &owner),
      nullptr);
}

TEST_F(H4Sections, RotationCorrectionWidensItsFiveHalves) {
  std::vector<uint8_t> b(12);
  b[0] = 1;
  b[1] = 0x5A;
  // 0xB800 is 0.5 with the sign bit set. 0x5140 has exponent 20 and mantissa 0x140, which gives 32
  // * 1.3125 = 42.
  const uint16_t halves[5] = {kHalfHalf, 0xB800, kHalfOne, kHalfTwo, 0x5140};  // 42.0 last
  for (int i = 0; i < 5; ++i) {
    PutU16(b, 2 + 2 * i, halves[i]);
  }
  auto rotation = Make<CNVMParserImageRotationCorrectionBase>(eNVMParserListImageRotationCorrection,
                                                              0x47, 14, 1, b, &owner);
  ASSERT_NE(rotation, nullptr);
  sImageRotationCorrection correction{};
  EXPECT_EQ(rotation->GetImageRotationCorrection(&correction), 0);
  EXPECT_EQ(correction.revision, 1u);
  // The field of view is the last of the five values, delivered both under its own name and in the
  // array.
  EXPECT_EQ(correction.diagonal_fov, 42.0f);
  const float expected[5] = {0.5f, -0.5f, 1.0f, 2.0f, 42.0f};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(correction.values[i], expected[i]) << i;
  }
  const std::string info = vrm::CNativeRig::InfoOf(*rotation);
  EXPECT_NE(info.find("ImageRotationCorrection_ChecksumCRC8            0x5A\n"), std::string::npos);
  EXPECT_NE(info.find("ImageRotationCorrection_diagonal_fov            42.000000000\n"),
            std::string::npos);
  std::vector<uint8_t> cut(11);
  EXPECT_EQ(Make<CNVMParserImageRotationCorrectionBase>(eNVMParserListImageRotationCorrection, 0x47,
                                                        14, 1, cut, &owner),
            nullptr);
}

}  // namespace
}  // namespace irisk
