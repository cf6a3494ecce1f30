// The extrinsic sections of the H2 layouts and of revision 2, over blocks of exactly their
// layout's length: the pairs of each layout in the common convention, the temperature values in
// both records, revision 7's serial check and the older layout's corrections by module.
// Calibration floats by hand: F24 00 00 3F = 1.0, 00 00 40 = 2.0, 00 80 40 = 3.0, 00 40 41 = 5.0,
// 00 80 C0 = -3.0, 00 80 3F = 1.5; F16 0x4E40 = 25.0, 0x4000 = 2.0.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "irisk/drivers/nvm/CNVMParserExtCalH2.h"
#include "irisk/drivers/nvm/nvm_parser_registry.h"
#include "irisk/drivers/nvm/tests/section_owner.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/distortion_arrangements.h"
#include "irisk/records/distortion_records.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

// Adds a settable lens code to the shared owner, because the older layout asks its owner which
// lens it serves. The default of zero suits the tests that never look at it.
class COwner : public testing::CSectionOwner {
 public:
  uint8_t GetBuildInfoLens() override { return lens; }
  uint8_t lens = 0;
};

// A block under construction. The vector starts zeroed, so a test writes the fields it checks and
// the rest reads as zero.
struct sBlock {
  explicit sBlock(uint32_t size) : bytes(size) {}
  // Writes the middle and top bytes of a three-byte float and leaves its low byte as it is. The
  // top byte holds the sign and an exponent biased by 63, the other two the mantissa: 00 80 3F is
  // 2^0 * (1 + 0x8000 / 65536) = 1.5.
  void F24(uint32_t at, uint8_t b1, uint8_t b2) {
    bytes[at + 1] = b1;
    bytes[at + 2] = b2;
  }
  void U16(uint32_t at, uint16_t v) {
    bytes[at] = v & 0xFF;
    bytes[at + 1] = v >> 8;
  }
  // Stores the lowest n bytes of v with the highest first, the reverse of U16. With n = 3,
  // 0x556677 is shifted by 16, 8 and 0 and lands as 55 66 77. The module serial in revision 7 is
  // kept this way.
  void BigEndian(uint32_t at, uint32_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
      bytes[at + i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
    }
  }
  /// A pair at `at`: translation (1, 2, 3) and rotation (5, -3, 2) degrees.
  void Pair(uint32_t at) {
    // Six floats of three bytes take 18 bytes, so a pair at 12 ends right where the next one
    // starts, at 30.
    F24(at, 0x00, 0x3F);
    F24(at + 3, 0x00, 0x40);
    F24(at + 6, 0x80, 0x40);
    F24(at + 9, 0x40, 0x41);
    F24(at + 12, 0x80, 0xC0);
    F24(at + 15, 0x00, 0x40);
  }
  // Copies into an allocation of exactly the block's length. A vector may own spare capacity, and
  // a read just past the layout could then go unnoticed by the address sanitizer.
  std::unique_ptr<uint8_t[]> Exact() const {
    auto copy = std::make_unique<uint8_t[]>(bytes.size());
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    return copy;
  }
  std::vector<uint8_t> bytes;
};

class ExtrinsicSections : public ::testing::Test {
 protected:
  void SetUp() override { vrm::CNativeRig::LogTake(); }
  // Runs the factory over an exact copy of the block and returns null when it makes no parser. The
  // fixture owns both parser and copy, so a second call ends the earlier parser and its pointer
  // must not be used again.
  CNVMParserExtCalBase* Make(NVMParserFactory create, const sBlock& block) {
    data_ = block.Exact();
    made_.reset(create("ExtCal", &owner_, data_.get(), static_cast<uint32_t>(block.bytes.size())));
    return static_cast<CNVMParserExtCalBase*>(made_.get());
  }
  vrm::CNativeRig rig_;
  COwner owner_;
  std::unique_ptr<uint8_t[]> data_;
  // Declared last and therefore destroyed first: the parser goes before the bytes and the owner it
  // was given pointers to.
  std::unique_ptr<vrm::CObject> made_;
};

TEST_F(ExtrinsicSections, CommonConventionPairsAreStoredAsTheyStand) {
  sBlock block(62);
  block.bytes[0] = 3;
  // Byte 11 is the model number. Model 3 is the common convention itself, so the pairs below must
  // come out with the numbers that went in.
  block.bytes[11] = 3;
  block.Pair(12);
  block.Pair(30);
  block.F24(51, 0x80, 0x3F);  // DEFLdt 1.5
  block.U16(58, 0x4E40);
  block.U16(60, 0x4000);
  auto* parser = Make(&CNVMParserExtCal_H2V3::Create, block);
  ASSERT_NE(parser, nullptr);
  EXPECT_EQ(parser->GetModelNumber(), 3);
  EXPECT_EQ(parser->GetSectionSize(), 62u);
  auto cal = std::make_unique<sExtBaseCalData>();
  parser->ParseExtBaseCalData(cal.get());
  EXPECT_EQ(cal->version, 0x9030u);
  EXPECT_EQ(double{cal->transX[1]}, 1.0);
  EXPECT_EQ(double{cal->rotY[0]}, -3.0);
  EXPECT_EQ(cal->pairValid[0], 1);
  EXPECT_EQ(cal->pairValid[1], 1);
  EXPECT_EQ(cal->convertedModel, 3);
  EXPECT_EQ(double{cal->DEFLdt}, 1.5);
  EXPECT_EQ(double{cal->tempCorrectedTemp}, 25.0);
  EXPECT_EQ(double{cal->refTemp}, 2.0);

  sApsCalData aps = {};
  EXPECT_EQ(parser->GetAPSCalData(&aps), 0);
  EXPECT_EQ(aps.aps_EFL_Model_T, 25.0f);
  EXPECT_EQ(aps.EFL_Temp_Delta, 25.0f);
  // The stored change of focal length, 1.5, times 1000.
  EXPECT_EQ(aps.EFL_Model_Temp_COE, 1500.0f);

  parser->SpecialFn(0, 0, 0, 1);
  const std::string info = vrm::CNativeRig::LogTake();
  // WIDE_SWIDE labels pair 1, the one read from offset 30.
  EXPECT_NE(info.find("  WIDE_SWIDE rotY   -3.000000\n"), std::string::npos) << info;
  EXPECT_NE(info.find("unsigned char EXTRINSIC_CAL_H2V3[62]"), std::string::npos) << info;
}

TEST_F(ExtrinsicSections, OtherConventionsAreConvertedPairByPair) {
  sBlock block(77);
  block.bytes[0] = 2;
  block.bytes[11] = 1;
  // This layout has a single pair, at 30, and it fills index 1 of the record. Index 0 therefore
  // has to keep the 42 planted below and stay marked invalid.
  block.Pair(30);
  block.U16(75, 0x4000);
  auto* parser = Make(&CNVMParserExtCal_H2V2::Create, block);
  auto cal = std::make_unique<sExtBaseCalData>();
  cal->transX[0] = 42.0;
  parser->ParseExtBaseCalData(cal.get());
  EXPECT_EQ(double{cal->transX[0]}, 42.0) << "the first pair is not this layout's";
  EXPECT_EQ(cal->pairValid[0], 0);
  EXPECT_EQ(cal->pairValid[1], 1);
  // Model 1 has its X axis reversed, so of the translation (1, 2, 3) just the first number changes
  // sign.
  EXPECT_EQ(double{cal->transX[1]}, -1.0);
  EXPECT_EQ(double{cal->transY[1]}, 2.0);
  EXPECT_EQ(double{cal->transZ[1]}, 3.0);
  // The rotation decomposed anew: about (4.8998, 3.1613, -1.7337).
  EXPECT_NEAR(double{cal->rotX[1]}, 4.8998, 1e-3);
  // Reversing signs alone would turn (5, -3, 2) into (5, 3, -2). The expected angles lie 0.1 to
  // 0.27 degrees away from that, so a conversion that merely flips signs fails here.
  EXPECT_NEAR(double{cal->rotY[1]}, 3.1613, 1e-3);
  EXPECT_NEAR(double{cal->rotZ[1]}, -1.7337, 1e-3);
  EXPECT_EQ(double{cal->refTemp}, 2.0);
}

TEST_F(ExtrinsicSections, RevisionSixAddsTheUnscaledFocalLengthChange) {
  sBlock block(72);
  block.bytes[0] = 6;
  block.bytes[11] = 3;
  block.Pair(12);
  block.F24(33, 0x80, 0x3F);
  auto* parser = Make(&CNVMParserExtCal_H2V6::Create, block);
  const std::string log = vrm::CNativeRig::LogTake();
  // The line of revision 5 comes first because the constructor of a base class runs before that of
  // the class derived from it.
  EXPECT_LT(log.find("CNVMParserExtCal_H2V5 pExtCal"), log.find("CNVMParserExtCal_H2V6 pExtCal"));
  sApsCalData aps = {};
  parser->GetAPSCalData(&aps);
  // This field carries the stored 1.5 as it stands, while the next one holds it times 1000.
  EXPECT_EQ(aps.aps_EFL_TempCoef, 1.5f);
  EXPECT_EQ(aps.EFL_Model_Temp_COE, 1500.0f);
  auto cal = std::make_unique<sExtBaseCalData>();
  parser->ParseExtBaseCalData(cal.get());
  EXPECT_EQ(cal->pairValid[0], 1);
  EXPECT_EQ(cal->pairValid[1], 0);
}

TEST_F(ExtrinsicSections, RevisionSevenWarnsOfAnotherModulesSerialAndStillDecodes) {
  owner_.serial[0] = 0x11223344;
  owner_.serial[1] = 0x556677;
  owner_.serial[2] = 0x8899AABB;
  sBlock block(73);
  block.bytes[0] = 7;
  block.bytes[11] = 3;
  block.Pair(12);
  // The serial takes 4 + 3 + 4 = 11 bytes from offset 62, which brings the layout to its 73 bytes.
  block.BigEndian(62, 0x11223344, 4);
  block.BigEndian(66, 0x556677, 3);
  block.BigEndian(69, 0x8899AABC, 4);  // the third part differs
  auto* parser = Make(&CNVMParserExtCal_H2V7::Create, block);
  ASSERT_NE(parser, nullptr);
  EXPECT_EQ(parser->Valid(), 0);
  EXPECT_EQ(parser->GetSectionSize(), 73u);
  parser->DbgLevelSet(20);
  // Counts the warnings logged since the last call. Taking the log also empties it, so each count
  // covers just the calls made in between.
  const auto warnings = [] {
    const std::string log = vrm::CNativeRig::LogTake();
    int count = 0;
    for (size_t at = log.find("Calibration invalid"); at != std::string::npos;
         at = log.find("Calibration invalid", at + 1)) {
      ++count;
    }
    return count;
  };
  // Drops whatever making the parser and setting its level have logged, so that the first count
  // starts from nothing.
  warnings();
  auto cal = std::make_unique<sExtBaseCalData>();
  cal->refTemp = 9.0;
  parser->ParseExtBaseCalData(cal.get());
  EXPECT_EQ(warnings(), 1);
  EXPECT_EQ(double{cal->refTemp}, 0.0) << "cleared first";
  EXPECT_EQ(double{cal->rotZ[0]}, 2.0);
  sApsCalData aps = {};
  parser->GetAPSCalData(&aps);
  // Filling the focus record warns twice, filling the extrinsic record once. The counts are part
  // of what is tested, so moving a serial check between methods shows up here.
  EXPECT_EQ(warnings(), 2);
  parser->SpecialFn(0, 0, 0, 0);
  EXPECT_EQ(warnings(), 1);
  parser->SpecialFn(0, 0, 0, 1);
  EXPECT_EQ(warnings(), 2);
  parser->SpecialFn(0, 0, 0, 2);
  EXPECT_EQ(vrm::CNativeRig::LogTake(), "");

  block.BigEndian(69, 0x8899AABB, 4);
  // Make copies the block afresh, so the corrected last byte of the serial reaches a new parser;
  // the earlier one worked on its own copy.
  EXPECT_EQ(Make(&CNVMParserExtCal_H2V7::Create, block)->Valid(), 1);
}

// The older layout keeps values for two lenses side by side. Wide and tele get different numbers
// (1.5 and 2 for the change, 25 and 2 for the temperature), so the result reveals which lens was
// chosen.
sBlock V2Block() {
  sBlock block(80);
  block.bytes[0] = 2;
  block.Pair(2);
  block.F24(20, 0x00, 0x3F);  // chart distances 1, 2, 3, 5
  block.F24(23, 0x00, 0x40);
  block.F24(26, 0x80, 0x40);
  block.F24(29, 0x40, 0x41);
  block.F24(44, 0x80, 0x3F);  // wide DEFLdt 1.5
  block.F24(47, 0x00, 0x40);  // tele DEFLdt 2
  block.U16(54, 0x4E40);      // wide temperature 25
  block.U16(60, 0x4000);      // tele temperature 2
  return block;
}

TEST_F(ExtrinsicSections, OlderLayoutChoosesTheLensOfTheModule) {
  struct Case {
    uint16_t project;
    uint8_t version, build, lens;
    float temperature, coefficient;
  };
  // The coefficient is the chosen lens's change times 1000: 1500 for wide, 2000 for tele. In the
  // fourth row a fixed 0.0009 replaces the stored 1.5. A zero means that the field kept the value
  // of the cleared record.
  const Case cases[] = {
      {14, 0, 0, 0, 2.0f, 2000.0f},   // tele
      {25, 0, 0, 0, 25.0f, 1500.0f},  // wide
      {35, 27, 0, 0, 0.0f, 1500.0f},  // the coefficient only
      {35, 25, 48, 2, 25.0f, 0.0009f * 1000.0f},
      {99, 0, 0, 0, 0.0f, 0.0f},  // only the chart distances
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.project);
    owner_.project = c.project;
    owner_.version = c.version;
    owner_.build = c.build;
    owner_.lens = c.lens;
    auto* parser = Make(&CNVMParserExtCalV2::Create, V2Block());
    ASSERT_NE(parser, nullptr);
    sApsCalData aps = {};
    EXPECT_EQ(parser->GetAPSCalData(&aps), 0);
    EXPECT_EQ(aps.chartDistance[3], 5.0f);
    EXPECT_EQ(aps.EFL_Temp_Delta, c.temperature);
    EXPECT_EQ(aps.EFL_Model_Temp_COE, c.coefficient);
  }
  auto cal = std::make_unique<sExtBaseCalData>();
  owner_.project = 35;
  owner_.version = 25;
  owner_.build = 48;
  owner_.lens = 1;
  Make(&CNVMParserExtCalV2::Create, V2Block())->ParseExtBaseCalData(cal.get());
  // This layout fills the same storage in another arrangement, marked by version 0x9020 in place
  // of 0x9030, so the record is read through its flat form.
  const auto* flat = reinterpret_cast<const sExtBaseCalDataFlat*>(cal.get());
  EXPECT_EQ(flat->extVersion, 0x9020u);
  EXPECT_EQ(double{flat->transX}, 1.0) << "no conversion in this layout";
  EXPECT_EQ(double{flat->rotY}, -3.0);
  // Lens 1 gets 0.0008 where lens 2 above got 0.0009. The literal is a float widened to double,
  // since the double 0.0008 is a slightly different number.
  EXPECT_EQ(double{flat->wideDEFLdt}, double{0.0008f});
  EXPECT_EQ(double{flat->teleDEFLdt}, 2.0);
}

TEST_F(ExtrinsicSections, BlocksShorterThanTheirLayoutMakeNoParser) {
  struct Case {
    NVMParserFactory create;
    uint32_t size;
  };
  const Case cases[] = {
      {&CNVMParserExtCal_H2V2::Create, 77}, {&CNVMParserExtCal_H2V3::Create, 62},
      {&CNVMParserExtCal_H2V4::Create, 50}, {&CNVMParserExtCal_H2V5::Create, 72},
      {&CNVMParserExtCal_H2V6::Create, 72}, {&CNVMParserExtCal_H2V7::Create, 73},
      {&CNVMParserExtCalV2::Create, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    sBlock cut(c.size - 1);
    auto cutData = cut.Exact();
    EXPECT_EQ(c.create("ExtCal", &owner_, cutData.get(), c.size - 1), nullptr);
    // Over exactly its bytes, every call stays inside them (ASan watches).
    auto* parser = Make(c.create, sBlock(c.size));
    // The block is all zeros, its revision byte included, and still gets a parser: these factories
    // go by the length, and matching the revision is left to whoever picks the factory.
    ASSERT_NE(parser, nullptr);
    auto cal = std::make_unique<sExtBaseCalData>();
    sApsCalData aps = {};
    parser->ParseExtBaseCalData(cal.get());
    parser->GetAPSCalData(&aps);
    parser->SpecialFn(0, 0, 0, 1);
  }
}

}  // namespace
}  // namespace irisk
