// The actuator-position common calibration sub-blocks of both header variants: which bytes land
// in which record fields, the project tables, the coefficient layouts, the sensitivity sources,
// the saddle scale, the chained creation lines and the length each revision needs. Expected
// values come from the sub-block tables; floats are written as their stored bit patterns.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "irisk/drivers/nvm/CNVMParserAPSComCal.h"
#include "irisk/drivers/nvm/CNVMParserAPSComCalH2.h"
#include "irisk/drivers/nvm/CNVMParserDualCamera.h"
#include "irisk/drivers/nvm/nvm_parser_registry.h"
#include "irisk/drivers/nvm/tests/section_parent.h"
#include "irisk/records/aps_calibration.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::CSectionParent;
using testing::PutF24;
using testing::PutU16;
using testing::PutU32;

// Half floats.
constexpr uint16_t kH1 = 0x3C00;     // 1.0
constexpr uint16_t kH0875 = 0x3B00;  // 0.875
constexpr uint16_t kH075 = 0x3A00;   // 0.75
constexpr uint16_t kH255 = 0x4E60;   // 25.5
constexpr uint16_t kH40 = 0x5100;    // 40.0
constexpr uint16_t kHInf = 0x7C00;

void Put15(std::vector<uint8_t>& b, size_t at) { PutF24(b, at, 0x00, 0x80, 0x3F); }  // 1.5
void Put2(std::vector<uint8_t>& b, size_t at) { PutF24(b, at, 0x00, 0x00, 0x40); }   // 2.0
void Put3(std::vector<uint8_t>& b, size_t at) { PutF24(b, at, 0x00, 0x80, 0x40); }   // 3.0
void Put5(std::vector<uint8_t>& b, size_t at) { PutF24(b, at, 0x00, 0x40, 0x41); }   // 5.0
void Put7(std::vector<uint8_t>& b, size_t at) { PutF24(b, at, 0x00, 0xC0, 0x41); }   // 7.0

class ApsComCal : public ::testing::Test {
 protected:
  void SetUp() override {
    vrm::CNativeRig::LogTake();
    std::memset(&cal, 0xA5, sizeof(cal));
  }

  /// A parser made through the registry row of `variant` and `revision`.
  std::unique_ptr<CNVMParserAPSComCalBase> Make(uint8_t variant, uint8_t revision,
                                                const std::vector<uint8_t>& block) {
    const sNVMParserListEntry* row =
        NVMParserListFind({kNVMModuleNone, variant, revision}, CNVMParserAPSComCalListByModule,
                          std::size(CNVMParserAPSComCalListByModule));
    if (row == nullptr || row->Create == nullptr) {
      return nullptr;
    }
    vrm::CObject* made =
        row->Create("AFCal", &parent, block.data(), static_cast<uint32_t>(block.size()));
    return std::unique_ptr<CNVMParserAPSComCalBase>(static_cast<CNVMParserAPSComCalBase*>(made));
  }

  /// The record after revision `revision` of `variant` read `block`.
  void Read(uint8_t variant, uint8_t revision, const std::vector<uint8_t>& block) {
    auto parser = Make(variant, revision, block);
    ASSERT_NE(parser, nullptr);
    parser->DbgLevelSet(vrm::kDebugLevelError);
    EXPECT_EQ(parser->GetAPSCalData(&cal), 0);
  }

  vrm::CNativeRig rig_;
  CSectionParent parent;
  sApsCalData cal;
};

TEST_F(ApsComCal, Revision7RowsLandInTheirFields) {
  std::vector<uint8_t> b(310);
  b[0] = 7;
  b[2] = 0x44;
  b[3] = 0x81;
  PutU16(b, 18, static_cast<uint16_t>(-5));
  PutU32(b, 20, 0x40490FDB);  // pi as a single
  PutU16(b, 24, kH255);
  PutU16(b, 26, 0x0123);
  PutU16(b, 34, 700);
  PutU16(b, 40, kH40);
  Put15(b, 62);  // APS_Delta_C0
  Put2(b, 71);   // APS_Lin_C0
  PutU16(b, 103, kH1);
  Put3(b, 109);  // beta
  Put5(b, 121);  // rho
  PutU16(b, 124, kH0875);
  PutU16(b, 128, 0x8001);
  PutU16(b, 158, 1900);
  PutU16(b, 162, kH1);  // laser bottom, x256
  PutU16(b, 174, 0xBEEF);
  Put7(b, 268);  // mA/um c0
  Put2(b, 280);  // P
  Put3(b, 283);  // um/mA c0
  Put5(b, 295);  // Q
  PutU16(b, 298, 1500);
  PutU16(b, 306, kH1);  // top full-linear z, x256 as a float
  parent.project = 25;
  parent.hasPeaks = true;
  parent.peaks[0] = 1100;
  parent.peaks[1] = 1800;
  parent.peaks[2] = 1300;
  Read(1, 7, b);

  EXPECT_EQ(cal.apsCalibrationOption, 0x44);
  EXPECT_EQ(cal.apsCalByte3, 0x81);
  EXPECT_EQ(cal.PFL_chart_distance, -5.0f);
  EXPECT_EQ(cal.chartDistanceA, -5.0f);
  EXPECT_EQ(cal.singleModulePFL, 3.14159274f);
  EXPECT_EQ(cal.calTempA, 25.5f);
  EXPECT_EQ(cal.aps_EFL_Model_T, 25.5f);
  EXPECT_EQ(cal.EFL_Temp_Delta, 25.5f);
  EXPECT_EQ(cal.calTempAWhole, 25);
  EXPECT_EQ(cal.eflDeltaCode, 0x0123);
  EXPECT_EQ(cal.chartDistanceB, 700.0f);
  EXPECT_EQ(cal.calTempB, 40.0f);
  EXPECT_EQ(cal.calTempBWhole, 40);
  EXPECT_EQ(cal.APS_Delta_C0, 1.5f);
  EXPECT_EQ(cal.APS_Lin_C0, 2.0f);
  EXPECT_EQ(cal.pAps_B_zPos, 1.0f);
  EXPECT_EQ(cal.beta_Delta, 3.0f);
  EXPECT_EQ(cal.rho_Delta, 5.0f);
  EXPECT_EQ(cal.coilInitTemp_Delta, 0.875f);
  EXPECT_EQ(cal.ApsInitialTemp_Delta, 0.875f);
  EXPECT_EQ(cal.endstop_MI_Delta, static_cast<int16_t>(0x8001));
  EXPECT_EQ(cal.Top_endStop_DAC, 1900);
  EXPECT_EQ(cal.linear_zLaser_BottomLin, 256);
  EXPECT_EQ(cal.emCouplingAux_p, 0xBEEF);
  EXPECT_EQ(cal.aps_vcm_c0_mAum, 7.0f);
  EXPECT_EQ(cal.aps_vcm_c0_ummA, 3.0f);
  EXPECT_EQ(cal.vcmSensitivityInverse, 2.0f);
  EXPECT_EQ(cal.vcmHigherPrecision, 5.0f);
  EXPECT_EQ(cal.vcmSensitivity, 5.0f);
  EXPECT_EQ(cal.aps_topFullLinearRegionDAC, 1500);
  EXPECT_EQ(cal.aps_topFullLinearRegionZPos, 256.0f);
  const float charts[] = {400.0f, 700.0f, 1000.0f, 1000.0f, 2000.0f};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(cal.chartDistance[i], charts[i]);
  }
  EXPECT_EQ(cal.infdPeak, 1100);
  EXPECT_EQ(cal.mcupPeak, 1800);
  EXPECT_EQ(cal.afPeakAux, 1300);
  EXPECT_EQ(cal.apsAuxShort, 0);
  EXPECT_EQ(cal.Cross_AF_emCoupling_C0, 0.0f);
  // The defaults, under the record's names.
  EXPECT_EQ(cal.controllerVersion, 10);
  EXPECT_EQ(cal.controllerVersionIL, 31);
  EXPECT_EQ(cal.controllerVersionInverseDamp, 31);
  EXPECT_EQ(cal.apsControllerParam, 100.0f);
  EXPECT_EQ(cal.apsGainLow, 0.8f);
  EXPECT_EQ(cal.apsGainHigh, 1.2f);
  EXPECT_EQ(cal.apsCalFlag1, 1);
  EXPECT_EQ(cal.apsCalFlag3, 0);
  EXPECT_EQ(cal.apsModeFlag1, 0);
  EXPECT_EQ(cal.apsModeFlag2, 1);
  // Fields that the revision does not name keep the caller's bytes.
  uint8_t untouched;
  std::memcpy(&untouched, &cal.apsQScale, 1);
  EXPECT_EQ(untouched, 0xA5);
}

TEST_F(ApsComCal, ProjectsChooseRegistersControllersAndCoefficientLayout) {
  struct Case {
    uint16_t project;
    uint8_t version, build, plant, actuator;
    uint16_t bias, offset, offsetC;
    int32_t controller, il, inverseDamp;
    float chart, eflOffset;
    float wideC0, teleC0;
    const char* log;
  };
  const Case cases[] = {
      // Project 26 takes byte 10 alone, the offset from 12-13 and the second from 14-15.
      {26, 0, 0, 0, 0, 0x12, 0x7856, 0xBC9A, 11, 31, 31, 400.0f, 0.0f, 1.5f, 2.0f, ""},
      {23, 0, 0, 0, 0, 0x1234, 0xBC9A, 0xA5A5, 8, 31, 31, 100.0f, 0.0f, 2.0f, 1.5f, ""},
      {35, 25, 0x41, 0, 0, 0x1234, 0xBC9A, 0xA5A5, 15, 16, 18, 100.0f, 0.0f, 2.0f, 1.5f, ""},
      {35, 25, 0x42, 0, 0, 0x1234, 0xBC9A, 0xA5A5, 31, 31, 31, 100.0f, 0.0f, 2.0f, 1.5f,
       "Unsupport TX build 0x42"},
      {35, 25, 0x51, 0, 2, 0x1234, 0xBC9A, 0xA5A5, 14, 31, 31, 100.0f, 0.0f, 2.0f, 1.5f, ""},
      {44, 26, 0, 0, 0, 0x1234, 0xBC9A, 0xA5A5, 31, 31, 31, 100.0f, 0.0f, 2.0f, 1.5f,
       "Unsupport TX project version 0x1a"},
      {36, 0, 0x31, 1, 0, 0x1234, 0xBC9A, 0xA5A5, 9, 17, 31, 400.0f, 2.25f, 1.5f, 2.0f, ""},
      {36, 0, 0x32, 1, 0, 0x1234, 0xBC9A, 0xA5A5, 9, 17, 31, 400.0f, 0.0f, 1.5f, 2.0f, ""},
      // Project 25, build 49 of version 14 ends with layout B throughout.
      {25, 14, 49, 0, 0, 0x1234, 0xBC9A, 0xA5A5, 10, 31, 31, 100.0f, 0.0f, 1.5f, 2.0f, ""},
      {27, 0, 0, 0, 0, 0x1234, 0xBC9A, 0xA5A5, 31, 31, 31, 0.0f, 0.0f, NAN, NAN,
       "Unsupport project 0x1b"},
  };
  std::vector<uint8_t> b(310);
  b[0] = 7;
  const uint8_t registers[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  std::memcpy(&b[10], registers, sizeof(registers));
  Put2(b, 196);   // block X, c0
  Put15(b, 232);  // block Y, c0
  for (const Case& c : cases) {
    SCOPED_TRACE(c.project);
    std::memset(&cal, 0xA5, sizeof(cal));
    parent.project = c.project;
    parent.version = c.version;
    parent.build = c.build;
    parent.plant = c.plant;
    parent.actuator = c.actuator;
    Read(1, 7, b);
    EXPECT_EQ(cal.apsCurrentBiasReg, c.bias);
    EXPECT_EQ(cal.afeOffsetReg, c.offset);
    EXPECT_EQ(cal.afeOffsetRegC, c.offsetC);
    EXPECT_EQ(cal.afeGainReg, 0xF0DE);
    EXPECT_EQ(cal.controllerVersion, c.controller);
    EXPECT_EQ(cal.controllerVersionIL, c.il);
    EXPECT_EQ(cal.controllerVersionInverseDamp, c.inverseDamp);
    EXPECT_EQ(cal.apsControllerParam, c.chart);
    EXPECT_EQ(cal.EFL_Temp_Delta_Offset, c.eflOffset);
    if (std::isnan(c.wideC0)) {
      uint32_t bits;
      std::memcpy(&bits, &cal.ois_inter_c0, 4);
      EXPECT_EQ(bits, 0xA5A5A5A5u);
    } else {
      EXPECT_EQ(cal.ois_inter_c0, c.wideC0);
      EXPECT_EQ(cal.ois_inter_c0_Tele, c.teleC0);
    }
    const std::string log = vrm::CNativeRig::LogTake();
    if (*c.log != '\0') {
      EXPECT_NE(log.find(c.log), std::string::npos) << log;
    }
  }
}

TEST_F(ApsComCal, SensitivitySources) {
  std::vector<uint8_t> b(310);
  b[0] = 7;
  Put2(b, 280);  // P
  Put3(b, 283);  // um/mA c0 of the sub-block
  Put5(b, 295);  // Q
  // Projects 23 and 24 of plant 2's build 48 swap P and Q unless bit 7 of byte 3 is set.
  parent.project = 24;
  parent.build = 48;
  parent.plant = 2;
  Read(1, 7, b);
  EXPECT_EQ(cal.vcmSensitivityInverse, 5.0f);
  EXPECT_EQ(cal.vcmHigherPrecision, 2.0f);
  EXPECT_EQ(cal.vcmSensitivity, 2.0f);
  b[3] = 0x80;
  Read(1, 7, b);
  EXPECT_EQ(cal.vcmSensitivityInverse, 2.0f);
  EXPECT_EQ(cal.vcmSensitivity, 5.0f);

  // Project 25's build 48 keeps the cubic and the sensitivity in the whole image.
  std::vector<uint8_t> image(1239);
  Put7(image, 1224);
  Put15(image, 1236);
  CSectionParent wide(image);
  wide.project = 25;
  wide.build = 48;
  auto parser = std::unique_ptr<vrm::CObject>(
      CNVMParserAPSComCalV7::Create("AFCal", &wide, b.data(), static_cast<uint32_t>(b.size())));
  static_cast<CNVMParserAPSComCalBase*>(parser.get())->GetAPSCalData(&cal);
  EXPECT_EQ(cal.aps_vcm_c0_ummA, 7.0f);
  EXPECT_EQ(cal.vcmHigherPrecision, 1.5f);
  EXPECT_EQ(cal.vcmSensitivity, 1.5f);
  EXPECT_EQ(cal.vcmSensitivityInverse, 2.0f);

  // An image that ends before those bytes leaves them as they were.
  CSectionParent shortImage(std::vector<uint8_t>(1238));
  shortImage.project = 25;
  shortImage.build = 48;
  std::memset(&cal, 0xA5, sizeof(cal));
  auto shortParser = std::unique_ptr<vrm::CObject>(CNVMParserAPSComCalV7::Create(
      "AFCal", &shortImage, b.data(), static_cast<uint32_t>(b.size())));
  static_cast<CNVMParserAPSComCalBase*>(shortParser.get())->GetAPSCalData(&cal);
  uint32_t bits;
  std::memcpy(&bits, &cal.vcmSensitivity, 4);
  EXPECT_EQ(bits, 0xA5A5A5A5u);
  EXPECT_EQ(cal.vcmSensitivityInverse, 2.0f);
}

TEST_F(ApsComCal, OutOfRangeTemperaturesAndPositionsSaturate) {
  std::vector<uint8_t> b(310);
  b[0] = 7;
  PutU16(b, 24, kHInf);
  PutU16(b, 30, kHInf);
  PutU16(b, 40, 0xFC00);  // -inf
  parent.project = 23;
  Read(1, 7, b);
  EXPECT_EQ(cal.calTempAWhole, std::numeric_limits<int16_t>::max());
  EXPECT_EQ(cal.calTempBWhole, std::numeric_limits<int16_t>::min());
  EXPECT_EQ(cal.pflAuxQ8, std::numeric_limits<int32_t>::max());
}

TEST_F(ApsComCal, Revision6WritesFewerDefaultsAndSetsItsControllerLast) {
  std::vector<uint8_t> b(298);
  b[0] = 6;
  b[10] = 0x12;
  b[11] = 0x34;
  PutU16(b, 174, 0xBEEF);
  parent.project = 35;
  parent.version = 25;
  parent.build = 80;
  Read(1, 6, b);
  EXPECT_EQ(cal.apsCurrentBiasReg, 0x1234);
  EXPECT_EQ(cal.controllerVersion, 8);
  EXPECT_EQ(cal.apsControllerParam, 100.0f);
  EXPECT_EQ(cal.emCouplingAux_p, 0xA5A5);
  EXPECT_EQ(cal.controllerVersionIL, static_cast<int32_t>(0xA5A5A5A5));
  EXPECT_EQ(cal.infdPeak, 0xA5A5);

  parent.project = 36;
  std::memset(&cal, 0xA5, sizeof(cal));
  Read(1, 6, b);
  EXPECT_EQ(cal.apsCurrentBiasReg, 0xA5A5);
  EXPECT_EQ(cal.controllerVersion, 9);
  EXPECT_EQ(cal.apsControllerParam, 0.0f);

  // Project 25 reads layout A, but build 49 of version 14 ends with layout B throughout.
  Put2(b, 196);   // block X, c0
  Put15(b, 232);  // block Y, c0
  parent.project = 25;
  parent.version = 14;
  for (const uint8_t build : {48, 49}) {
    SCOPED_TRACE(build);
    parent.build = build;
    std::memset(&cal, 0xA5, sizeof(cal));
    Read(1, 6, b);
    EXPECT_EQ(cal.ois_inter_c0, build == 49 ? 1.5f : 2.0f);
    EXPECT_EQ(cal.ois_inter_c0_Tele, build == 49 ? 2.0f : 1.5f);
  }
}

TEST_F(ApsComCal, SaddleScaleOfRevision8) {
  struct Case {
    uint16_t project;
    uint16_t q;
    float scale;
    uint8_t valid;
  } const cases[] = {
      {44, kH0875, 0.85f / 0.875f, 1},
      {44, kH075, 1.0f, 1},
      {23, kH0875, 1.0f, 0xA5},
  };
  std::vector<uint8_t> b(314);
  b[0] = 8;
  for (const Case& c : cases) {
    std::memset(&cal, 0xA5, sizeof(cal));
    PutU16(b, 310, c.q);
    parent.project = c.project;
    parent.version = 27;
    Read(1, 8, b);
    EXPECT_EQ(cal.apsQScale, c.scale);
    EXPECT_EQ(cal.apsCalFlag2, c.valid);
  }
}

TEST_F(ApsComCal, ChainedRevisionsPrintEachLineAndNeedTheirWholeLayout) {
  std::vector<uint8_t> b(356);
  b[0] = 16;
  auto parser = Make(1, 16, b);
  ASSERT_NE(parser, nullptr);
  const std::string log = vrm::CNativeRig::LogTake();
  char pointer[32];
  std::snprintf(pointer, sizeof(pointer), "%p", static_cast<const void*>(b.data()));
  const std::string p = pointer;
  EXPECT_EQ(log, "CNVMParserAPSComCalV7 pAPSCommonCal = " + p + " version = 0x10\n" +
                     "CNVMParserAPSComCalV8 pAPSCommonCal = " + p +
                     " version = 0x10, NOTE extends on version 0x7\n" +
                     "CNVMParserAPSComCalV9 pAPSCommonCal = " + p +
                     " version = 0x10, NOTE only name change to version 0x8\n" +
                     "CNVMParserAPSComCalV16 pAPSCommonCal = " + p +
                     " version = 0x10, NOTE extends on version 0x9\n");

  struct Case {
    uint8_t variant, revision;
    uint32_t size;
  } const sizes[] = {{1, 6, 298},  {1, 7, 310},  {1, 8, 314},  {1, 9, 314},
                     {1, 16, 356}, {2, 2, 342},  {2, 3, 350},  {2, 7, 344},
                     {2, 16, 352}, {2, 17, 352}, {2, 18, 352}, {2, 19, 314}};
  for (const Case& c : sizes) {
    SCOPED_TRACE(c.revision);
    std::vector<uint8_t> exact(c.size);
    exact[0] = c.revision;
    EXPECT_NE(Make(c.variant, c.revision, exact), nullptr);
    exact.pop_back();
    EXPECT_EQ(Make(c.variant, c.revision, exact), nullptr);
  }
}

TEST_F(ApsComCal, Revision16AddsTheViscoElasticModel) {
  std::vector<uint8_t> b(356);
  b[0] = 16;
  PutU32(b, 314, 0x3F800000);  // tau1 = 1.0, copied as it stands
  PutU16(b, 330, kH255);
  PutU16(b, 348, kH40);
  PutU16(b, 354, kH075);
  parent.project = 36;
  Read(1, 16, b);
  EXPECT_EQ(cal.veModelValid, 1);
  EXPECT_EQ(cal.veTempValid, 1);
  EXPECT_EQ(cal.VE_LowTemp_tau1, 1.0f);
  EXPECT_EQ(cal.VE_LowTemp, 25.5f);
  EXPECT_EQ(cal.VE_HighTemp, 40.0f);
  EXPECT_EQ(cal.afResFreqQSaddleHTemp, 0.75f);
  // Revision 9 reports the project that it does not know after 7 and 8 filled the record.
  parent.project = 23;
  Read(1, 16, b);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Unsupport project 0x17"), std::string::npos);
  EXPECT_EQ(cal.controllerVersion, 8);
}

// ---- Header variant 2 ----

TEST_F(ApsComCal, Variant2Revision1LeavesTheRecord) {
  std::vector<uint8_t> b(4, 1);
  auto parser = Make(2, 1, b);
  ASSERT_NE(parser, nullptr);
  EXPECT_EQ(vrm::CNativeRig::LogTake(), "");
  EXPECT_EQ(parser->GetAPSCalData(&cal), 0);
  EXPECT_EQ(cal.controllerVersion, static_cast<int32_t>(0xA5A5A5A5));
}

TEST_F(ApsComCal, Variant2ProjectsAndCoefficientBlocks) {
  struct Case {
    uint8_t revision;
    uint16_t project;
    uint8_t version;
    bool wideWritten;
    float wideC0, teleC0;
    int32_t controller, il, inverseDamp;
    float param4;
  };
  // Block X holds 2.0 first, block Y (revision 3) 1.5.
  const Case cases[] = {
      {2, 63, 0, false, 0, 2.0f, 15, 21, 20, 10.0f},
      {2, 44, 21, true, 2.0f, NAN, 15, 22, 19, 0.0f},
      {2, 44, 17, true, 2.0f, NAN, 31, 31, 31, 0.0f},
      {3, 44, 16, true, 2.0f, 1.5f, 15, 22, 19, 0.0f},
      {3, 54, 0, true, 1.5f, 2.0f, 15, 21, 20, 10.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.revision * 100 + c.project);
    std::memset(&cal, 0xA5, sizeof(cal));
    std::vector<uint8_t> b(350);
    b[0] = c.revision;
    Put2(b, c.revision == 2 ? 182 : 190);
    if (c.revision == 3) {
      Put15(b, 226);
    }
    parent.project = c.project;
    parent.version = c.version;
    Read(2, c.revision, b);
    uint32_t bits;
    std::memcpy(&bits, &cal.ois_inter_c0, 4);
    if (c.wideWritten) {
      EXPECT_EQ(cal.ois_inter_c0, c.wideC0);
    } else {
      EXPECT_EQ(bits, 0xA5A5A5A5u);
    }
    std::memcpy(&bits, &cal.ois_inter_c0_Tele, 4);
    if (std::isnan(c.teleC0)) {
      EXPECT_EQ(bits, 0xA5A5A5A5u);
    } else {
      EXPECT_EQ(cal.ois_inter_c0_Tele, c.teleC0);
    }
    EXPECT_EQ(cal.controllerVersion, c.controller);
    EXPECT_EQ(cal.controllerVersionIL, c.il);
    EXPECT_EQ(cal.controllerVersionInverseDamp, c.inverseDamp);
    EXPECT_EQ(cal.apsControllerParam4, c.param4);
  }
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Unsupport ON project version 0x11"),
            std::string::npos);
}

TEST_F(ApsComCal, Variant2SaddleScaleAndSharedTemperature) {
  struct Case {
    uint8_t revision;
    uint16_t project;
    float scale;
  } const cases[] = {
      {16, 63, 0.91f / 0.875f},
      {18, 63, 1.0f},
      {18, 54, 0.91f / 0.875f},
      {3, 44, 0.85f / 0.875f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.revision * 100 + c.project);
    std::vector<uint8_t> b(352);
    b[0] = c.revision;
    PutU16(b, 304, kH0875);
    parent.project = c.project;
    parent.version = 16;
    Read(2, c.revision, b);
    EXPECT_EQ(cal.apsQScale, c.scale);
    EXPECT_EQ(cal.apsCalFlag2, 1);
  }

  // Revision 19: one module keeps both visco-elastic temperatures in the F16 at 120.
  std::vector<uint8_t> b(314);
  b[0] = 19;
  PutU16(b, 120, kH255);
  PutU16(b, 288, kH40);
  PutU16(b, 306, kH40);
  parent.project = 44;
  parent.version = 16;
  parent.plant = 11;
  Read(2, 19, b);
  EXPECT_EQ(cal.VE_LowTemp, 25.5f);
  EXPECT_EQ(cal.VE_HighTemp, 25.5f);
  EXPECT_EQ(cal.veResFreqValid, 1);
  parent.plant = 10;
  Read(2, 19, b);
  EXPECT_EQ(cal.VE_LowTemp, 40.0f);
  // Projects 54 and 63 of revision 19 also take the limit ratios.
  parent.project = 63;
  Read(2, 19, b);
  EXPECT_EQ(cal.apsLimitRatioA, 2.0f);
  EXPECT_EQ(cal.apsLimitRatioB, 1.0f);
}

TEST_F(ApsComCal, Variant2ExtensionsReadTheExtraWord) {
  std::vector<uint8_t> b(352);
  b[0] = 16;
  PutU16(b, 350, 0x4321);
  parent.project = 44;
  parent.version = 16;
  Read(2, 16, b);
  EXPECT_EQ(cal.apsRefCode, 0x4321);
  EXPECT_EQ(cal.veResFreqValid, 1);

  std::vector<uint8_t> v7(344);
  v7[0] = 7;
  PutU16(v7, 342, 0x1234);
  Read(2, 7, v7);
  EXPECT_EQ(cal.apsRefCode, 0);  // project 44 keeps the default
  parent.project = 54;
  Read(2, 7, v7);
  EXPECT_EQ(cal.apsRefCode, 0x1234);
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

// A header-revision-2 image walked by the dual-camera parser with the registry's own rows: the
// build information, colour-and-focus and actuator-position sections of this layout answer it.
TEST(ApsComCalThroughTheImage, Revision2ImageFillsTheFocusRecord) {
  vrm::CNativeRig rig;
  std::vector<uint8_t> image(1024);
  image[2] = 2;                          // header revision
  testing::PutU16(image, 6, 100);        // build information
  testing::PutU16(image, 8, 200);        // colour and focus
  testing::PutU16(image, 24, 300);       // actuator-position common calibration
  image[100] = 1;                        // build information, H2 order
  testing::PutU16(image, 102, 44);       // project
  image[104] = 21;                       // version
  image[200] = 1;                        // colour and focus, H2 order
  testing::PutU16(image, 200 + 20, 50);  // infinity peak
  image[300] = 3;
  testing::PutF24(image, 300 + 190, 0x00, 0x80, 0x3F);  // block X, c0 = 1.5
  testing::PutF24(image, 300 + 226, 0x00, 0x00, 0x40);  // block Y, c0 = 2.0
  CNVMParserDualCamera parser("NVM", nullptr, image.data(), static_cast<uint32_t>(image.size()), 0);
  vrm::CNativeRig::LogTake();
  sApsCalData cal{};
  EXPECT_EQ(parser.GetAPSCalData(&cal, static_cast<eLensApsCalibrationSource>(2)), 0);
  EXPECT_EQ(cal.cameraModule, 44);
  EXPECT_EQ(cal.controllerVersion, 15);
  EXPECT_EQ(cal.controllerVersionIL, 22);
  EXPECT_EQ(cal.ois_inter_c0, 1.5f);
  EXPECT_EQ(cal.ois_inter_c0_Tele, 2.0f);
  EXPECT_EQ(cal.infdPeak, 1024 + 50);
}

}  // namespace
}  // namespace irisk
