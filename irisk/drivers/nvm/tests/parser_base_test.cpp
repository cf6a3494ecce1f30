// The calibration parser interface's answers for absent sub-blocks, its info, and its byte dump.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "irisk/drivers/nvm/CNVMParserBase.h"
#include "irisk/drivers/nvm/CNVMParserSectionBases.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

/// An image with no sub-blocks at all: only what the interface must have of an implementation.
class CEmptyImageParser : public CNVMParserBase {
 public:
  using CNVMParserBase::CNVMParserBase;
  int GetD50HermitDefecList(uint8_t*) override { return 1; }
  int GetDarkHermitDefecList(uint8_t*) override { return 1; }
  int ParseSyscfgData(const void*, uint32_t) override { return 0; }
  int ParseFdrData(const void*, uint32_t) override { return 0; }
  int ParseNVMData(uint32_t) override { return 0; }
  int ParseFdrSyscfgData(const void*, uint32_t, uint32_t) override { return 0; }
};

/// A revision of the actuator-position calibration as its parsers are made.
class CTestAPSParser : public CNVMParserAPSComCalBase {
 public:
  using CNVMParserAPSComCalBase::CNVMParserAPSComCalBase;
  int GetAPSCalData(sApsCalData*) override { return 0; }
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size) {
    auto* parser = new CTestAPSParser(name, parent, data, size);
    PrintCreated("CTestAPSParser", data);
    return parser;
  }
};

std::string PointerText(const void* pointer) {
  char text[32];
  std::snprintf(text, sizeof(text), "%p", pointer);
  return text;
}

std::string gDump;
int DumpOutputter(const char* format, ...) {
  char text[256];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(text, sizeof(text), format, arguments);
  va_end(arguments);
  gDump += text;
  return length;
}

class NvmParserBase : public ::testing::Test {
 protected:
  void SetUp() override {
    vrm::CNativeRig::LogTake();
    gDump.clear();
  }

  vrm::CNativeRig rig_;
  const uint8_t image_[16] = {};
  CEmptyImageParser parser_{"NVMDual", nullptr, image_, sizeof image_};
};

TEST_F(NvmParserBase, FPDCDefaultClearsWhatItIsGivenAndSucceedsOnlyWithAll) {
  uint32_t revision = 7;
  uint32_t valid = 7;
  uCIspFPDCCoeff coeffs;
  std::memset(&coeffs, 0xAB, sizeof(coeffs));

  EXPECT_EQ(parser_.GetFPDCCoeffs(&revision, nullptr, &valid), 1);
  EXPECT_EQ(revision, 0u);
  EXPECT_EQ(valid, 0u);

  revision = valid = 7;
  EXPECT_EQ(parser_.GetFPDCCoeffs(nullptr, &coeffs, &valid), 1);
  EXPECT_EQ(valid, 0u);
  EXPECT_EQ(coeffs.words[24], 0u);

  std::memset(&coeffs, 0xAB, sizeof(coeffs));
  revision = valid = 7;
  EXPECT_EQ(parser_.GetFPDCCoeffs(&revision, &coeffs, &valid), 0);
  EXPECT_EQ(revision, 0u);
  EXPECT_EQ(valid, 0u);
  const uCIspFPDCCoeff zero{};
  EXPECT_EQ(std::memcmp(&coeffs, &zero, sizeof(coeffs)), 0);
}

TEST_F(NvmParserBase, AbsentSubBlocksReportNotAvailableAndLeaveRecords) {
  uint16_t a = 5, b = 6, c = 7, d = 8;
  uint8_t revision = 9;
  EXPECT_EQ(parser_.GetABSColorCal(&a, &b, &c, &d), 1);
  EXPECT_EQ(parser_.GetAFLimits(&a, &b), 1);
  EXPECT_EQ(parser_.GetAFPeakLimits(&a, &b, &c), 1);
  EXPECT_EQ(parser_.GetLSCRevision(&revision), 1);
  // An absent override overrides nothing, which is no failure.
  EXPECT_EQ(parser_.GetColorCalOverride(&a, &b, &c, &d), 0);
  EXPECT_EQ(a + b + c + d + revision, 5 + 6 + 7 + 8 + 9);
  EXPECT_EQ(parser_.GetFocusPixelGainMap(), nullptr);
  EXPECT_EQ(parser_.GetFocusPixelXtalkAddress(), 0);
  EXPECT_EQ(parser_.GetBuildInfoCameraProject(), 0);
  EXPECT_EQ(parser_.GetBuildInfoPPPYWW(), 0u);
  EXPECT_EQ(parser_.UpdateModuleBuildInfo(nullptr), 1);
  EXPECT_EQ(parser_.IsValidDistortionOverlayCalData(), 0);
  EXPECT_EQ(parser_.GetImageRotationCorrection(nullptr), 1);
}

TEST_F(NvmParserBase, InfoNamesTheImage) {
  EXPECT_EQ(vrm::CNativeRig::InfoOf(parser_),
            "\nCNVMParserBase\n  pNVM    " + PointerText(image_) + "\n\n");
}

TEST_F(NvmParserBase, ActuatorPositionParsersShowTheirSubBlockAndRevision) {
  const uint8_t subBlock[4] = {0x13, 1, 2, 3};
  vrm::CObject* parser =
      CTestAPSParser::Create("NVMDualAFCal", &parser_, subBlock, sizeof(subBlock));
  EXPECT_EQ(vrm::CNativeRig::LogTake(),
            "CTestAPSParser pAPSCommonCal = " + PointerText(subBlock) + " version = 0x13\n");
  EXPECT_EQ(vrm::CNativeRig::InfoOf(*parser),
            "\n  pAPSCommonCal       " + PointerText(subBlock) + " /  19\n");
  delete parser;

  CTestAPSParser empty("NVMDualAFCal", nullptr, nullptr, 0);
  EXPECT_EQ(vrm::CNativeRig::InfoOf(empty),
            "\n  pAPSCommonCal       " + PointerText(nullptr) + " /  -1\n");
}

TEST_F(NvmParserBase, ByteDumpPrintsSixteenToALine) {
  uint8_t bytes[17];
  for (int i = 0; i < 17; ++i) {
    bytes[i] = static_cast<uint8_t>(0xF0 + i);
  }
  CNVMParserBase::CStyleByteMapDump(&DumpOutputter, bytes, 17, "pTable");
  EXPECT_EQ(gDump,
            "\npTable[17] = {\n"
            " f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, fa, fb, fc, fd, fe, ff,\n"
            " 00,\n"
            "};\n");

  gDump.clear();
  CNVMParserBase::CStyleByteMapDump(&DumpOutputter, bytes, 16, nullptr);
  EXPECT_EQ(gDump, " f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, fa, fb, fc, fd, fe, ff,\n");

  gDump.clear();
  CNVMParserBase::CStyleByteMapDump(&DumpOutputter, bytes, 0, "pTable");
  EXPECT_EQ(gDump, "\npTable[0] = {\n};\n");
}

}  // namespace
}  // namespace irisk
