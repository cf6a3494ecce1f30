// The distortion sections of the H2 layouts and of revision 5, over blocks of exactly their
// layout's length: the lens model into the distortion record, the focus values into the
// actuator-position record, the module's output sizes and pixel size, and the creation chain.
// Calibration floats by hand: F24 00 90 42 = 12.5, 00 80 3F = 1.5; F16 0x4E40 = 25.0,
// 0x3C00 = 1.0, 0x4000 = 2.0, 0x4200 = 3.0, 0x4400 = 4.0.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "irisk/drivers/nvm/CNVMParserDistCalH2.h"
#include "irisk/drivers/nvm/nvm_parser_registry.h"
#include "irisk/drivers/nvm/tests/section_owner.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/distortion_arrangements.h"
#include "irisk/records/distortion_records.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using COwner = testing::CSectionOwner;

// Checks how the distortion parsers turn a packed block into the distortion record and the
// actuator-position record. CBlock writes values at byte offsets, H2Block and V5Block lay out a
// whole section, and Exact hands the parser a heap copy of just the stated length. The owner
// supplies the project and build that decide values the block leaves at zero, such as the pixel
// size or the optical offset. The copy must live as long as the parser made over it, so it is
// declared first and destroyed last.
class CBlock {
 public:
  explicit CBlock(uint32_t size) : bytes(size) {}
  void U16(uint32_t at, uint16_t v) {
    bytes[at] = v & 0xFF;
    bytes[at + 1] = v >> 8;
  }
  // Bytes go in lowest first. The format has a sign bit, seven exponent bits biased by 63 and
  // sixteen fraction bits: 00 90 42 is 0x429000, exponent 66 and fraction 0.5625, so 8 * 1.5625 =
  // 12.5.
  void F24(uint32_t at, uint8_t b0, uint8_t b1, uint8_t b2) {
    bytes[at] = b0;
    bytes[at + 1] = b1;
    bytes[at + 2] = b2;
  }
  template <typename T>
  void Put(uint32_t at, T v) {
    // Offsets such as 11 are not aligned for a float, so the bytes are copied instead of written
    // through a typed pointer.
    std::memcpy(&bytes[at], &v, sizeof(v));
  }
  /// An exact-size copy on the heap, so that a read past the end is seen.
  std::unique_ptr<uint8_t[]> Exact(uint32_t size) const {
    // The argument sets the size, not the vector, so a caller can ask for less than the block.
    // More than the vector holds would read past its end.
    auto copy = std::make_unique<uint8_t[]>(size);
    std::memcpy(copy.get(), bytes.data(), size);
    return copy;
  }
  std::vector<uint8_t> bytes;
};

/// An H2 block: focal length 4.25 mm, optical centre X 12.5, distortion centre X 1.5, base
/// coefficients 0.5 (f32, element 0) and 0.125 (f64, element 5), orders 1 to 8, focus values
/// 1, 2, 3, 4 µm and the temperature 25, the model line 0.75 / -2, chart range 10 to 20.
CBlock H2Block(uint32_t size, uint8_t revision) {
  // The last value written ends at byte 258, so a smaller size would write outside the vector.
  CBlock b(size);
  b.bytes[0] = revision;
  b.Put<float>(11, 4.25f);
  b.F24(18, 0x00, 0x80, 0x3F);
  b.F24(24, 0x00, 0x90, 0x42);
  b.Put<float>(30, 0.5f);
  // The lower coefficients are floats and the higher ones doubles: five floats from 30 end at 50,
  // where element 5 begins. Every element becomes a double in the record.
  b.Put<double>(50, 0.125);
  b.Put<double>(182 + 16, -0.25);  // dynamic inverse coefficient 7
  for (uint8_t i = 0; i < 8; ++i) {
    b.bytes[206 + i] = static_cast<uint8_t>(i + 1);
  }
  // The first four are the focus values, entries 4 and 5 go to the actuator record as two extra
  // doubles, and entry 6 is the temperature.
  const uint16_t focus[8] = {0x3C00, 0x4000, 0x4200, 0x4400, 0x3C00, 0x4000, 0x4E40, 0};
  for (uint32_t i = 0; i < 8; ++i) {
    b.U16(222 + 2 * i, focus[i]);
  }
  b.Put<float>(238, 0.75f);
  b.Put<float>(242, -2.0f);
  b.Put<float>(250, 10.0f);
  b.Put<float>(254, 20.0f);
  return b;
}

double Read(const sDistortionCalData& cal, size_t offset) {
  double value;
  // Copying the bytes out works at any offset, aligned for a double or not.
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(&cal) + offset, sizeof(value));
  return value;
}

class DistortionSections : public ::testing::Test {
 protected:
  void SetUp() override { vrm::CNativeRig::LogTake(); }
  vrm::CNativeRig rig_;
  COwner owner_;
};

// The platform must be given when the rig is constructed, which the fixture's default rig does not
// allow. The suite has its own name because GoogleTest does not let TEST and TEST_F share one.
TEST(DistortionSectionsOnBoard196, SmallOutputForProjects40And44) {
  vrm::sRigOptions options;
  options.platformId = 196;
  vrm::CNativeRig rig(options);
  COwner owner;
  for (const uint16_t project : {40, 44}) {
    owner.project = project;
    const CBlock block = H2Block(439, 1);
    auto data = block.Exact(439);
    std::unique_ptr<vrm::CObject> made(
        CNVMParserDistCal_H2V1::Create("DistCal", &owner, data.get(), 439));
    auto cal = std::make_unique<sDistortionCalData>();
    static_cast<CNVMParserDistCalBase*>(made.get())->ParseDistCalData(cal.get());
    // On the default platform the first width is 672 for project 44 and 1224 for project 40; here
    // both get 640 for the two outputs.
    const uint16_t expected[2] = {640, 640};
    EXPECT_EQ(0, std::memcmp(cal->outputWidth, expected, sizeof(expected)));
    EXPECT_EQ(cal->outputHeight4x3[1], 512);
    EXPECT_EQ(cal->outputHeight16x9[0], 400);
    EXPECT_EQ(double{cal->auxLensValue}, project == 40 ? 0.5 : 1.0);
  }
}

TEST_F(DistortionSections, H2BlockFillsTheRecordOfItsLayout) {
  const CBlock block = H2Block(439, 1);
  auto data = block.Exact(439);
  owner_.project = 44;
  std::unique_ptr<vrm::CObject> made(
      CNVMParserDistCal_H2V1::Create("DistCal", &owner_, data.get(), 439));
  ASSERT_NE(made, nullptr);
  auto* parser = static_cast<CNVMParserDistCal_H2V1*>(made.get());
  // Set after creation, so the parser looks at it while parsing. It negates both X centres, 12.5
  // and 1.5.
  parser->modelNumber = CNVMParserDistCalBase::kModelCentreXFlipped;
  auto cal = std::make_unique<sDistortionCalData>();
  // Two output sizes are filled in; the 77 shows that the third slot is left as the caller had it.
  cal->outputWidth[2] = 77;
  EXPECT_EQ(parser->ParseDistCalData(cal.get()), 0);
  EXPECT_EQ(cal->version, 0xC306u);
  EXPECT_EQ(double{cal->efl}, 4.25);
  EXPECT_EQ(double{cal->oc_X}, -12.5);  // flipped by the model
  EXPECT_EQ(double{cal->dis_oc_x}, -1.5);
  EXPECT_EQ(Read(*cal, offsetof(sDistortionCalData, baseCoef)), 0.5);
  EXPECT_EQ(Read(*cal, offsetof(sDistortionCalData, baseCoef) + 5 * 8), 0.125);
  EXPECT_EQ(Read(*cal, offsetof(sDistortionCalData, dynInverseCoef) + 7 * 8), -0.25);
  EXPECT_EQ(cal->basePolynomialOrder[7], 8);
  EXPECT_EQ(Read(*cal, offsetof(sDistortionCalData, apsChartValues) + 3 * 8), 4.0);
  EXPECT_EQ(double{cal->temperature}, 25.0);
  EXPECT_EQ(double{cal->apsModelLinearB}, -2.0);
  EXPECT_EQ(double{cal->focusPFLChartMax}, 20.0);
  // No pixel size stored: project 44's, in single precision.
  EXPECT_EQ(double{cal->pixSize_um}, 1.399999976158142);
  // The product is formed in double precision. In single precision 1.4 times 1000 would round to
  // exactly 1400.
  EXPECT_DOUBLE_EQ(double{cal->pixSize_nm}, 1399.999976158142);
  EXPECT_EQ(double{cal->auxLensValue}, 1.0);
  const uint16_t widths[3] = {672, 1152, 77};
  const uint16_t heights[2] = {480, 864};
  EXPECT_EQ(0, std::memcmp(cal->outputWidth, widths, sizeof(widths)));
  EXPECT_EQ(0, std::memcmp(cal->outputHeight4x3, heights, sizeof(heights)));
  EXPECT_EQ(cal->outputHeight16x9[1], 648);
}

TEST_F(DistortionSections, ProjectsDecideOutputSizesAndPixelSize) {
  struct Case {
    uint16_t project;
    bool fourth;  // an _H2V4 block, which knows project 53
    // The width is that of output 0 and the height that of output 1, so the two numbers of a row
    // do not describe one picture.
    uint16_t width0, height16x9;
    double pixel;
    bool reported;
  };
  const Case cases[] = {
      {54, false, 640, 360, 1.0, false},  {63, true, 640, 360, 1.0, false},
      {40, false, 1224, 720, 1.0, false}, {53, true, 1224, 720, 0.8999999761581421, false},
      {53, false, 0, 0, 0.0, true},       {99, true, 0, 0, 0.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.project);
    owner_.project = c.project;
    // Project 53 appears with both layouts: _H2V4 knows it and gives 1224 and 0.9, while _H2V1
    // reports it as unsupported and the record keeps its zeros.
    const uint32_t size = c.fourth ? 288 : 439;
    const CBlock block = H2Block(size, c.fourth ? 4 : 1);
    auto data = block.Exact(size);
    std::unique_ptr<vrm::CObject> made(
        c.fourth ? CNVMParserDistCal_H2V4::Create("DistCal", &owner_, data.get(), size)
                 : CNVMParserDistCal_H2V1::Create("DistCal", &owner_, data.get(), size));
    ASSERT_NE(made, nullptr);
    made->DbgLevelSet(10);
    // Drops the creation messages, so the search below judges the parse alone.
    vrm::CNativeRig::LogTake();
    auto cal = std::make_unique<sDistortionCalData>();
    static_cast<CNVMParserDistCalBase*>(made.get())->ParseDistCalData(cal.get());
    EXPECT_EQ(cal->outputWidth[0], c.width0);
    EXPECT_EQ(cal->outputHeight16x9[1], c.height16x9);
    EXPECT_EQ(double{cal->pixSize_um}, c.pixel);
    EXPECT_EQ(double{cal->auxLensValue}, c.project == 40 ? 0.5 : 1.0);
    const std::string log = vrm::CNativeRig::LogTake();
    EXPECT_EQ(log.find("ParseDistCalData: Unsupport project") != std::string::npos, c.reported)
        << log;
  }
}

TEST_F(DistortionSections, StoredPixelSizeAndTheLaterRevisionsFields) {
  // Byte 0 says 9 although the _H2V10 class is created; the call to Create picks the class, and
  // the log repeats the stored number.
  CBlock block = H2Block(288, 9);
  block.U16(275, 0x4000);  // 2.0 µm, read by the _H2V4 step
  block.U16(271, 0x4200);  // 3.0 µm, read again by _H2V9
  block.U16(281, 0x3C00);  // output scale 1.0
  auto data = block.Exact(288);
  owner_.project = 40;
  std::unique_ptr<vrm::CObject> made(
      CNVMParserDistCal_H2V10::Create("DistCal", &owner_, data.get(), 288));
  ASSERT_NE(made, nullptr);
  const std::string log = vrm::CNativeRig::LogTake();
  // One line per class of the chain, the first class first.
  const size_t v4 = log.find("CNVMParserDistCal_H2V4 pDistCal");
  const size_t v9 = log.find("CNVMParserDistCal_H2V9 pDistCal");
  const size_t v10 = log.find("CNVMParserDistCal_H2V10 pDistCal");
  ASSERT_NE(v10, std::string::npos) << log;
  // A missing line gives npos, the largest size_t. With v10 known to be found, the two comparisons
  // also prove that the other two lines exist.
  EXPECT_LT(v4, v9);
  EXPECT_LT(v9, v10);
  EXPECT_NE(log.find("version = 0x9, NOTE extends on version 0x9"), std::string::npos) << log;

  auto* parser = static_cast<CNVMParserDistCalBase*>(made.get());
  auto cal = std::make_unique<sDistortionCalData>();
  parser->ParseDistCalData(cal.get());
  // Both offsets hold a value, and the later class in the chain has the last word: 3.0 replaces
  // 2.0. A stored size also wins over the one project 40 would supply.
  EXPECT_EQ(double{cal->pixSize_um}, 3.0);
  EXPECT_EQ(double{cal->pixSize_nm}, 3000.0);
  EXPECT_EQ(double{cal->auxLensValue}, 1.0);  // from the section, not project 40's 0.5

  auto aps = std::make_unique<sApsCalData>();
  EXPECT_EQ(parser->GetAPSCalData(aps.get()), 0);
  double extra[2];
  std::memcpy(extra, aps->distCalAuxDouble, sizeof(extra));
  EXPECT_EQ(extra[0], 1.0);  // focus values 4 and 5
  EXPECT_EQ(extra[1], 2.0);
}

TEST_F(DistortionSections, ActuatorValuesAndTheComputedOpticalOffset) {
  const CBlock block = H2Block(439, 3);
  auto data = block.Exact(439);
  owner_.project = 54;
  owner_.build = 80;
  std::unique_ptr<vrm::CObject> made(
      CNVMParserDistCal_H2V3::Create("DistCal", &owner_, data.get(), 439));
  ASSERT_NE(made, nullptr);
  auto* parser = static_cast<CNVMParserDistCalBase*>(made.get());
  auto aps = std::make_unique<sApsCalData>();
  EXPECT_EQ(parser->GetAPSCalData(aps.get()), 0);
  EXPECT_EQ(aps->dynamicDistortionFactor_m, 0.75f);
  // The focal length is kept in 16.16 fixed point: 4.25 * 65536 = 278528.
  EXPECT_EQ(aps->EFL, 4 * 65536 + 16384);
  EXPECT_EQ(aps->pflZEstimate, 3.0f);
  // Four focus values fill five slots, so 3.0 stands in slots 2 and 3. It is also the value taken
  // for pflZEstimate.
  const float charts[kApsCharts] = {1.0f, 2.0f, 3.0f, 3.0f, 4.0f};
  EXPECT_EQ(0, std::memcmp(aps->chartZEstimate, charts, sizeof(charts)));
  // All four offset bytes zero, project 54, build 80: the mean image distance of four charts,
  // the nearest by the thin-lens equation.
  const float f = 4.25f;
  const auto g = static_cast<float>(1.0 / (1.0 / 4.25 - 0.008189136291795305));
  // Focus values are in micrometres and are divided by 1000 to match the focal length. The
  // comparison is exact, so the order of the additions and the precision of each step must stay
  // the same as in the parser, or the last bit may differ.
  const float expected =
      ((f - 4.0f / 1000.0f) + (f - 3.0f / 1000.0f) + (f - 2.0f / 1000.0f) + (g - 1.0f / 1000.0f)) *
      0.25f;
  EXPECT_EQ(aps->apsOpticalOffset, expected);
  // Worked out apart from the formula above: g is about 4.40325, so the four terms are 4.246,
  // 4.247, 4.248 and 4.40225, with a mean of 4.2858.
  EXPECT_NEAR(aps->apsOpticalOffset, 4.2858, 1e-4);

  // A stored offset is copied as it stands.
  CBlock stored = H2Block(439, 3);
  // One nonzero byte among the four is enough to turn off the computed offset, even though project
  // and build are the same.
  stored.Put<float>(246, 0.0625f);
  auto storedData = stored.Exact(439);
  std::unique_ptr<vrm::CObject> second(
      CNVMParserDistCal_H2V3::Create("DistCal", &owner_, storedData.get(), 439));
  static_cast<CNVMParserDistCalBase*>(second.get())->GetAPSCalData(aps.get());
  EXPECT_EQ(aps->apsOpticalOffset, 0.0625f);
}

TEST_F(DistortionSections, BlocksShorterThanTheirLayoutMakeNoParser) {
  struct Case {
    NVMParserFactory create;
    uint32_t size;
  };
  const Case cases[] = {
      {&CNVMParserDistCal_H2V1::Create, 439},  {&CNVMParserDistCal_H2V2::Create, 439},
      {&CNVMParserDistCal_H2V3::Create, 439},  {&CNVMParserDistCal_H2V4::Create, 288},
      {&CNVMParserDistCal_H2V6::Create, 447},  {&CNVMParserDistCal_H2V9::Create, 288},
      {&CNVMParserDistCal_H2V10::Create, 288}, {&CNVMParserDistCalV5::Create, 442},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const CBlock block(c.size);
    // The copy really is one byte shorter, so a Create that read before checking the length would
    // run off the allocation.
    auto cut = block.Exact(c.size - 1);
    EXPECT_EQ(c.create("DistCal", &owner_, cut.get(), c.size - 1), nullptr);
    // Over exactly its bytes, every call stays inside them (ASan watches).
    auto exact = block.Exact(c.size);
    std::unique_ptr<vrm::CObject> made(c.create("DistCal", &owner_, exact.get(), c.size));
    ASSERT_NE(made, nullptr);
    auto* parser = static_cast<CNVMParserDistCalBase*>(made.get());
    auto cal = std::make_unique<sDistortionCalData>();
    auto aps = std::make_unique<sApsCalData>();
    parser->ParseDistCalData(cal.get());
    parser->GetAPSCalData(aps.get());
    parser->SpecialFn(0, 0, 0, 1);
  }
}

/// A revision-5 block: focal length 2.5 mm, base order 2 = 0.5 and order 14 = 0.125, chart 2's
/// z estimate at position 4 = 25.0 (also its sensor temperature), chart 0's first DAC 0xFFFF,
/// pixel size 1.0.
CBlock V5Block() {
  // The pixel size in bytes 440 and 441 closes the layout, which is why 442 is the least length.
  CBlock b(442);
  b.bytes[0] = 5;
  b.U16(2, 0x3C00);
  b.Put<float>(6, 2.5f);
  b.F24(19, 0x00, 0x90, 0x42);
  // Four floats hold orders 2 to 8 and end at 41, where the doubles for order 10 onwards start.
  // Order 14 is the third of those, hence 41 + 16, and element 6 of the record.
  b.Put<float>(25, 0.5f);
  b.Put<double>(41 + 16, 0.125);
  // This table goes chart by chart, five floats of four bytes each, so chart 3 starts 60 bytes in
  // and its fifth value 16 bytes later.
  b.Put<float>(209 + 20 * 3 + 4 * 4, 7.0f);  // chart 3's focus5_pfl
  b.U16(289, 0xFFFF);
  // Each chart has five codes of two bytes. Chart 1 therefore starts at 289 + 10 = 299, and its
  // third code lies at 303.
  b.U16(293 + 10, 300);                                 // chart 1's focus3DAC
  b.U16(345 + 4, 0x4000);                               // row 0, chart 2
  // This table runs the other way: a row of eight bytes per focus position, with one halfword for
  // each of the four charts. Swapping the two indices would read another chart's value.
  b.U16(345 + 8 * 3 + 2 * 2, 0x4E40);                   // row 3, chart 2
  // Each chart has two signed halfwords, so chart 1's second distance is at 377 + 4 + 2 = 383.
  // Read as unsigned, -700 would come out as 64836.
  b.U16(377 + 4 * 1 + 2, static_cast<uint16_t>(-700));  // chart 1's second distance
  b.Put<float>(393, 0.75f);
  b.F24(405, 0x00, 0x80, 0x3F);  // EFL temperature coefficient 1.5
  b.U16(425, 0x4E40);            // T1 25 degrees
  b.U16(440, 0x3C00);
  return b;
}

TEST_F(DistortionSections, RevisionFiveFillsItsChartsAndTheLensTemperatureModel) {
  const CBlock block = V5Block();
  auto data = block.Exact(442);
  std::unique_ptr<vrm::CObject> made(
      CNVMParserDistCalV5::Create("DistCal", &owner_, data.get(), 442));
  ASSERT_NE(made, nullptr);
  auto* parser = static_cast<CNVMParserDistCalBase*>(made.get());
  auto cal = std::make_unique<sDistortionCalData>();
  // A second view of the same memory, not a copy, so whatever the parser writes through cal is
  // seen here. The version 0xC305 goes with this arrangement, where the H2 block gave 0xC306.
  auto* arranged = reinterpret_cast<sDistortionCalDataC303*>(cal.get());
  arranged->Chart1500.focus1_pfl = 9.0;  // this parser never writes the 1500-mm chart
  EXPECT_EQ(parser->ParseDistCalData(cal.get()), 0);
  EXPECT_EQ(arranged->calDataVersion, 0xC305u);
  EXPECT_EQ(double{arranged->errReprojectionMean}, 1.0);
  EXPECT_EQ(double{arranged->efl}, 2.5);
  EXPECT_EQ(double{arranged->oc_X}, 12.5);
  using sC303 = sDistortionCalDataC303;
  EXPECT_EQ(Read(*cal, offsetof(sC303, base_approx)), 0.5);
  EXPECT_EQ(Read(*cal, offsetof(sC303, base_approx) + 6 * 8), 0.125);
  EXPECT_EQ(double{arranged->Chart1500.focus1_pfl}, 9.0);
  // Block charts 0 to 3 go to the 400, 700, 1000 and 2000 charts. The codes are signed, so 0xFFFF
  // becomes -1.
  EXPECT_EQ(double{arranged->Chart400.focus1DAC}, -1.0);
  EXPECT_EQ(double{arranged->Chart700.focus3DAC}, 300.0);
  EXPECT_EQ(double{arranged->Chart700.chartDistanceB}, -700.0);
  EXPECT_EQ(double{arranged->Chart2000.focus5_pfl}, 7.0);
  EXPECT_EQ(double{arranged->Chart1000.focus1_pfl_zestimate}, 2.0);
  EXPECT_EQ(double{arranged->Chart1000.focus4_pfl_zestimate}, 25.0);
  // One stored halfword, the 25.0 of row 3, fills both this field and the fourth z estimate.
  EXPECT_EQ(double{arranged->Chart1000.focus3_sensor_temp}, 25.0);
  EXPECT_EQ(double{arranged->temperature}, 25.0);
  EXPECT_EQ(double{arranged->lensTempEFLTempCo_um_degC}, 1.5);
  EXPECT_EQ(double{arranged->lensTempT1degC}, 25.0);
  EXPECT_EQ(double{arranged->pixSize_nm}, 1000.0);

  auto aps = std::make_unique<sApsCalData>();
  // The module and version in the record are inputs here and must be set before the call, since
  // they decide where the model line comes from.
  aps->cameraModule = 35;
  aps->cameraVersion = 26;
  EXPECT_EQ(parser->GetAPSCalData(aps.get()), 0);
  EXPECT_EQ(aps->dynamicDistortionFactor_m, 0.75f);
  EXPECT_EQ(aps->EFL, 5 * 32768);
  EXPECT_EQ(aps->pflZEstimate, 2.0f);
  EXPECT_EQ(aps->chartDAC[1], 300);
  aps->cameraVersion = 27;  // the module whose model line is fixed
  parser->GetAPSCalData(aps.get());
  // The constants replace the block's slope of 0.75, which version 26 received.
  EXPECT_EQ(aps->dynamicDistortionFactor_m, 0.0014017592184245586f);
  EXPECT_EQ(aps->dynamicDistortionFactor_b, 4.138919830322266f);
  aps->cameraModule = 25;
  aps->cameraVersion = 14;
  parser->GetAPSCalData(aps.get());
  // For this module and version, the temperature coefficient of 1.5 stored at 405 also reaches the
  // actuator record.
  EXPECT_EQ(aps->EFL_Model_Temp_COE, 1.5f);
}

}  // namespace
}  // namespace irisk
