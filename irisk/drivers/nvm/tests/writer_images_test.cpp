// Whole images that the bench's image writer (sim/tools/nvmwriter) builds from the layout tables,
// read by the version-1 parser: what the getters answer and the stabilisation record they fill go
// back to the writer as JSON, which judges them field by field against the record it worked out
// apart from the firmware. An exact-size copy of each image lets the sanitizer see any read past
// its end.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "irisk/drivers/nvm/CNVMParserV1.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/distortion_records.h"
#include "irisk/records/lens_calibration.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

/// The checkout that this test program was built in: it lies in build/<flavour>/.
std::filesystem::path Checkout() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path();
}

std::string WriterCommand(const std::string& arguments) {
  return fmt::format("/usr/bin/python3 {} {}",
                     (Checkout() / "sim/tools/nvmwriter/nvmwriter.py").string(), arguments);
}

/// Runs the writer with `arguments`; its exit status.
int Writer(const std::string& arguments) { return std::system(WriterCommand(arguments).c_str()); }

/// The numbers that the writer prints, one a line.
std::vector<uint32_t> WriterNumbers(const std::string& arguments) {
  std::vector<uint32_t> numbers;
  FILE* pipe = popen(WriterCommand(arguments).c_str(), "r");
  if (pipe == nullptr) {
    return numbers;
  }
  unsigned number = 0;
  while (std::fscanf(pipe, "%u", &number) == 1) {
    numbers.push_back(number);
  }
  pclose(pipe);
  return numbers;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

/// A float as JSON holds it, its single-precision value written in full.
std::string Number(float value) { return fmt::format("{}", static_cast<double>(value)); }

std::string Hex(const uint8_t* bytes, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += fmt::format("{:02x}", bytes[i]);
  }
  return text;
}

/// An exact-size copy of `length` bytes of `made`, so that a read past them reaches no other bytes.
std::unique_ptr<uint8_t[]> ExactCopy(const std::vector<uint8_t>& made, size_t length) {
  auto image = std::make_unique<uint8_t[]>(length);
  std::copy(made.begin(), made.begin() + static_cast<ptrdiff_t>(length), image.get());
  return image;
}

/// What the parser answers, in the writer's record shape.
std::string Answers(CNVMParserV1& parser) {
  std::string getters = fmt::format(
      "\"GetRevision\": {}, \"GetBuildInfoSensor\": {}, \"GetBuildInfoCameraProject\": {}, "
      "\"GetBuildInfoProjectVersion\": {}, \"GetBuildInfoIntegratorPlantCode\": {}, "
      "\"GetBuildInfoCameraBuild\": {}, \"GetBuildInfoConfigNumber\": {}, "
      "\"GetBuildInfoPPPYWW\": {}, \"GetBuildInfoDSSSS\": {}, \"GetBuildInfoEEEERX\": {}, "
      "\"GetBuildInfoIRCF\": {}, \"GetBuildInfoSubstrate\": {}, \"GetBuildInfoActuator\": {}, "
      "\"GetBuildInfoLens\": {}, \"GetBuildInfoDriver\": {}, \"GetBuildInfoTorviSensor\": {}, "
      "\"GetBuildInfoAPS\": {}, \"GetBuildInfoFlex\": {}, \"GetBuildInfoStiffener\": {}, "
      "\"GetFocusPixelXtalkAddress\": {}",
      parser.GetRevision(), parser.GetBuildInfoSensor(), parser.GetBuildInfoCameraProject(),
      parser.GetBuildInfoProjectVersion(), parser.GetBuildInfoIntegratorPlantCode(),
      parser.GetBuildInfoCameraBuild(), parser.GetBuildInfoConfigNumber(),
      parser.GetBuildInfoPPPYWW(), parser.GetBuildInfoDSSSS(), parser.GetBuildInfoEEEERX(),
      parser.GetBuildInfoIRCF(), parser.GetBuildInfoSubstrate(), parser.GetBuildInfoActuator(),
      parser.GetBuildInfoLens(), parser.GetBuildInfoDriver(), parser.GetBuildInfoTorviSensor(),
      parser.GetBuildInfoAPS(), parser.GetBuildInfoFlex(), parser.GetBuildInfoStiffener(),
      parser.GetFocusPixelXtalkAddress());
  uint16_t colour[4] = {};
  parser.GetABSColorCal(&colour[0], &colour[1], &colour[2], &colour[3]);
  uint16_t limits[2] = {}, peaks[2] = {};
  parser.GetAFLimits(&limits[0], &limits[1]);
  const int peak = parser.GetAFPeakLimits(&peaks[0], &peaks[1]);
  uint8_t table[660] = {};
  const int lsc = parser.GetLSC(table, sizeof table);
  getters += fmt::format(
      ", \"GetABSColorCal\": [{}, {}, {}, {}], \"GetAFLimits\": [{}, {}], "
      "\"GetAFPeakLimits\": {{\"result\": {}, \"values\": [{}, {}]}}, "
      "\"GetLSC\": {{\"table\": \"{}\", \"result\": {}}}",
      colour[0], colour[1], colour[2], colour[3], limits[0], limits[1], peak, peaks[0], peaks[1],
      Hex(table, sizeof table), lsc != 0 ? "true" : "false");

  // The stabilisation model, into a cleared record.
  auto ois = std::make_unique<sOisCalData>();
  parser.GetOISCalData(ois.get());
  std::string model = fmt::format(
      "\"calFlags\": {}, \"calFudgeFactor\": {}, \"hallOffsetTrimX\": {}, \"hallOffsetTrimY\": {}, "
      "\"focusActuatorId\": {}",
      ois->oisFlags, Number(ois->calFudgeFactor), ois->hallOffsetTrim[0], ois->hallOffsetTrim[1],
      ois->focusActuatorId);
  if ((ois->oisFlags & 0x40) != 0) {
    model += fmt::format(
        ", \"hToMicronsX\": {}, \"hToMicronsY\": {}, \"emCouplingX\": {}, \"emCouplingY\": {}, "
        "\"neutralHallPositionX\": {}, \"neutralHallPositionY\": {}, \"micronsToBX\": {}, "
        "\"micronsToBY\": {}, \"radiansFromXtoHX\": {}, \"radiansFromXtoHY\": {}, "
        "\"radiansFromXtoBX\": {}, \"radiansFromXtoBY\": {}, \"hardStopPX\": {}, "
        "\"hardStopPY\": {}, \"hardStopNX\": {}, \"hardStopNY\": {}, \"controllerVersion\": {}",
        ois->hToMicrons[0], ois->hToMicrons[1], ois->emCoupling[0], ois->emCoupling[1],
        ois->neutralHallPosition[0], ois->neutralHallPosition[1], ois->micronsToB[0],
        ois->micronsToB[1], Number(ois->radiansFromXtoH[0]), Number(ois->radiansFromXtoH[1]),
        Number(ois->radiansFromXtoB[0]), Number(ois->radiansFromXtoB[1]), ois->hardStopPX,
        ois->hardStopPY, ois->hardStopNX, ois->hardStopNY, ois->oisControllerVersion);
  }
  sExtBaseCalData extrinsic{};
  return fmt::format("{{\"getters\": {{{}}}, \"oisCalData\": {{{}}}, \"GetExtBaseCalData\": {}}}",
                     getters, model, parser.GetExtBaseCalData(&extrinsic));
}

class WriterImages : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("/usr/bin/python3 -c 'import struct' 2>/dev/null") != 0) {
      GTEST_SKIP() << "no /usr/bin/python3";
    }
    vrm::CNativeRig::LogTake();
  }
  vrm::CNativeRig rig_;
};

TEST_F(WriterImages, TheFirstLayoutsGettersAndStabilisationModelAreTheWritersRecord) {
  const std::string folder = ::testing::TempDir();
  for (const char* fixture : {"v1-wide", "v1-tele", "v1-build-40"}) {
    SCOPED_TRACE(fixture);
    const std::string image_path = fmt::format("{}{}.bin", folder, fixture);
    const std::string record_path = fmt::format("{}{}.json", folder, fixture);
    const std::string answers_path = fmt::format("{}{}_answers.json", folder, fixture);
    ASSERT_EQ(
        Writer(fmt::format("fixture {} --image {} --record {}", fixture, image_path, record_path)),
        0);
    const std::vector<uint8_t> made = ReadBytes(image_path);
    ASSERT_FALSE(made.empty());
    auto image = ExactCopy(made, made.size());
    CNVMParserV1 parser("NVM", nullptr, image.get(), static_cast<uint32_t>(made.size()));
    {
      std::ofstream out(answers_path);
      out << Answers(parser);
    }
    EXPECT_EQ(Writer(fmt::format("compare {} {}", record_path, answers_path)), 0);
  }
}

// Each image cut where one of its blocks begins or ends, and one byte short of that: every getter
// answers from what is left, and the sanitizer sees nothing read past the cut.
TEST_F(WriterImages, TheFirstLayoutCutAtEachBlockBoundaryReadsNothingPastItsEnd) {
  const std::string folder = ::testing::TempDir();
  for (const char* fixture : {"v1-wide", "v1-build-40"}) {
    SCOPED_TRACE(fixture);
    const std::string image_path = fmt::format("{}{}_cut.bin", folder, fixture);
    const std::string record_path = fmt::format("{}{}_cut.json", folder, fixture);
    ASSERT_EQ(
        Writer(fmt::format("fixture {} --image {} --record {}", fixture, image_path, record_path)),
        0);
    const std::vector<uint8_t> made = ReadBytes(image_path);
    const std::vector<uint32_t> cuts = WriterNumbers("cuts " + record_path);
    ASSERT_GT(cuts.size(), 20u);
    for (const uint32_t cut : cuts) {
      for (const uint32_t length : {cut - 1, cut}) {
        SCOPED_TRACE(length);
        ASSERT_LE(length, made.size());
        auto image = ExactCopy(made, length);
        CNVMParserV1 parser("NVM", nullptr, image.get(), length);
        Answers(parser);
        sDistortionCalData distortion{};
        parser.GetDistortionCalData(&distortion);
        auto aps = std::make_unique<sApsCalData>();
        parser.GetAPSCalData(aps.get());
        parser.GetFocusPixelGainMap();
        parser.GetFocusPixelXtalk();
      }
    }
    vrm::CNativeRig::LogTake();
  }
}

}  // namespace
}  // namespace irisk
