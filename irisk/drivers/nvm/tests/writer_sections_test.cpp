// The small sub-blocks of a sectioned image as the bench's image writer builds them, each read by
// its section reader: what the reader answers goes back to the writer, which judges it against the
// record that it worked out from the sub-block layouts. Every sub-block is also cut short, byte by
// byte, in an exact-size copy: a reader either refuses it or reads nothing past the cut.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "irisk/bases/image_sensor_records.h"
#include "irisk/drivers/nvm/CNVMParserBuildInfo.h"
#include "irisk/drivers/nvm/CNVMParserBuildInfoV2.h"
#include "irisk/drivers/nvm/CNVMParserColorAFCalV3.h"
#include "irisk/drivers/nvm/CNVMParserColorSections.h"
#include "irisk/drivers/nvm/CNVMParserFPDC.h"
#include "irisk/drivers/nvm/CNVMParserTorviCalH2.h"
#include "irisk/drivers/nvm/tests/section_parent.h"
#include "irisk/drivers/nvm/tests/writer_run.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/distortion_records.h"
#include "irisk/records/dual_colour_recal.h"
#include "irisk/records/lens_calibration.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::CSectionParent;
using testing::Hex;
using testing::Number;

using Create = vrm::CObject* (*)(const char*, vrm::CObject*, const void*, uint32_t);

/// Each fixture's reader; the writer's record names the same class.
const std::map<std::string, Create>& Readers() {
  static const std::map<std::string, Create> readers = {
      {"build-info-v2", &CNVMParserBuildInfoV2::Create},
      {"build-info-h2v1", &CNVMParserBuildInfo_H2V1::Create},
      {"build-info-h2v2", &CNVMParserBuildInfo_H2V2::Create},
      {"build-info-kq9x-project-49", &CNVMParserBuildInfo_H4_Kq9xBase::Create},
      {"build-info-kq9x-project-61", &CNVMParserBuildInfo_H4_Kq9xBase::Create},
      {"build-info-kq9x-other-serial", &CNVMParserBuildInfo_H4_Kq9xBase::Create},
      {"dual-build-info-v1", &CNVMParserDualBuildInfoV1::Create},
      {"multi-build-info-h2v1", &CNVMParserMultiBuildInfo_H2V1::Create},
      {"multi-build-info-h2v2", &CNVMParserMultiBuildInfo_H2V2::Create},
      {"multi-build-info-h2v3", &CNVMParserMultiBuildInfo_H2V3::Create},
      {"multi-build-info-h2v4", &CNVMParserMultiBuildInfo_H2V4::Create},
      {"colour-af-h2v1-project-44", &CNVMParserColorAFCal_H2V1::Create},
      {"colour-af-h2v1-project-45", &CNVMParserColorAFCal_H2V1::Create},
      {"colour-af-h2v2-project-54", &CNVMParserColorAFCal_H2V2::Create},
      {"colour-af-v3-project-24", &CNVMParserColorAFCalV3::Create},
      {"colour-af-v3-project-26", &CNVMParserColorAFCalV3::Create},
      {"colour-af-v4-project-26-charted", &CNVMParserColorAFCalV4::Create},
      {"colour-af-v5-project-27", &CNVMParserColorAFCalV5::Create},
      {"override-h2v1", &CNVMParserOverrideCal_H2V1::Create},
      {"override-v2-disabled", &CNVMParserOverrideCalV2::Create},
      {"recal-h2v1", &CNVMParserColorReCal_H2V1::Create},
      {"recal-v3", &CNVMParserColorReCalV3::Create},
      {"shading-h2v1-top-bit", &CNVMParserColorShading_H2V1::Create},
      {"shading-h2v2", &CNVMParserColorShading_H2V2::Create},
      {"shading-h2v2-bad-crc", &CNVMParserColorShading_H2V2::Create},
      {"shading-h2v3-project-53", &CNVMParserColorShading_H2V3::Create},
      {"shading-h2v3-project-54", &CNVMParserColorShading_H2V3::Create},
      {"shading-v1-top-bit", &CNVMParserColorShadingV1::Create},
      {"shading-v2-no-crc", &CNVMParserColorShadingV2::Create},
      {"fpdc-v1", &CNVMParserFPDCV1::Create},
      {"fpdc-h3v1-bad-crc", &CNVMParserFPDC_H3V1::Create},
      {"tagging-h2v1", &CNVMParserMultiDPCTagging_H2V1::Create},
      {"tagging-h2v2-empty", &CNVMParserMultiDPCTagging_H2V2::Create},
      {"torvi-recal-h2v4-aligned", &CNVMParserTorviReCal_H2V4::Create},
      {"torvi-recal-v4-swapped", &CNVMParserTorviReCalV4::Create},
      {"torvi-recal-h2v4-misnumbered", &CNVMParserTorviReCal_H2V4::Create},
      {"torvi-recal-h2v4-unexpected", &CNVMParserTorviReCal_H2V4::Create},
      {"torvi-recal-v4-empty", &CNVMParserTorviReCalV4::Create},
  };
  return readers;
}

/// The numbers of the record that the test needs before it reads: the parent's build
/// information and the grid's size.
struct sRecordFacts {
  uint16_t project = 0;
  uint8_t build = 0;
  uint32_t pppyww = 0, dssss = 0, eeeerx = 0;
  size_t tableBytes = 0;
  /// What the distortion readers left in the focus record before the colour and focus reader.
  std::vector<double> chartDAC, chartZEstimate;
  double lensPosition = 0;
  int32_t calSource = 0;
  /// The stabilisation sub-block that a re-calibration is applied through.
  std::vector<uint8_t> torvi;
};

sRecordFacts FactsOf(const std::string& record_path) {
  sRecordFacts facts;
  const std::vector<uint8_t> raw = testing::ReadBytes(record_path);
  const std::string text(raw.begin(), raw.end());
  auto number = [&](const char* key) -> long {
    const size_t at = text.find(fmt::format("\"{}\": ", key));
    return at == std::string::npos
               ? -1
               : std::strtol(text.c_str() + at + std::strlen(key) + 4, nullptr, 10);
  };
  facts.project = static_cast<uint16_t>(number("project"));
  facts.build = static_cast<uint8_t>(number("build"));
  facts.pppyww = static_cast<uint32_t>(number("pppyww"));
  facts.dssss = static_cast<uint32_t>(number("dssss"));
  facts.eeeerx = static_cast<uint32_t>(number("eeeerx"));
  auto numbers = [&](const char* key) {
    std::vector<double> list;
    size_t at = text.find(fmt::format("\"{}\": [", key));
    if (at == std::string::npos) {
      return list;
    }
    const char* cursor = text.c_str() + at + std::strlen(key) + 5;
    while (*cursor != ']' && *cursor != '\0') {
      char* end = nullptr;
      const double value = std::strtod(cursor, &end);
      if (end != cursor) {
        list.push_back(value);
        cursor = end;
      } else {
        ++cursor;
      }
    }
    return list;
  };
  facts.chartDAC = numbers("chartDAC");
  facts.chartZEstimate = numbers("chartZEstimate");
  const size_t position = text.find("\"pAps_B_zPos\": ");
  if (position != std::string::npos) {
    facts.lensPosition = std::strtod(text.c_str() + position + 15, nullptr);
  }
  facts.calSource = static_cast<int32_t>(number("apsCalSource"));
  const size_t torvi = text.find("\"torvi\": \"");
  if (torvi != std::string::npos) {
    for (size_t at = torvi + 10; std::isxdigit(static_cast<unsigned char>(text[at])); at += 2) {
      facts.torvi.push_back(
          static_cast<uint8_t>(std::strtoul(text.substr(at, 2).c_str(), nullptr, 16)));
    }
  }
  const size_t table = text.find("\"table\": \"");
  if (table != std::string::npos) {
    const size_t first = table + 10;
    facts.tableBytes = (text.find('"', first) - first) / 2;
  }
  return facts;
}

/// What a colour and focus reader answers, over a focus record that holds what the record says
/// the distortion readers left there.
std::string ColourFocusAnswers(CNVMParserColorAFCalBase* reader, const sRecordFacts& facts) {
  uint16_t ratio[4] = {}, limit[2] = {}, peak[3] = {};
  const int ratios = reader->GetABSColorCal(&ratio[0], &ratio[1], &ratio[2], &ratio[3]);
  const int limits = reader->GetAFLimits(&limit[0], &limit[1]);
  const int peaks = reader->GetAFPeakLimits(&peak[0], &peak[1], &peak[2]);
  auto ois = std::make_unique<sOisCalData>();
  reader->GetOISCalFromColorAFCal(ois.get());
  auto aps = std::make_unique<sApsCalData>();
  for (size_t i = 0; i < facts.chartDAC.size() && i < kApsCharts; ++i) {
    aps->chartDAC[i] = static_cast<int16_t>(facts.chartDAC[i]);
  }
  for (size_t i = 0; i < facts.chartZEstimate.size() && i < kApsCharts; ++i) {
    aps->chartZEstimate[i] = static_cast<float>(facts.chartZEstimate[i]);
  }
  aps->pAps_B_zPos = static_cast<float>(facts.lensPosition);
  // The calibration source's byte and its word hold the same value here.
  aps->apsCalSource = facts.calSource;
  aps->apsCalByte3 = static_cast<uint8_t>(facts.calSource);
  const int sag = reader->GetAPSCalFromColorAFCal(aps.get());
  return fmt::format(
      R"({{"getters": {{"GetABSColorCal": {{"result": {}, "values": [{}, {}, {}, {}]}}, )"
      R"("GetAFLimits": {{"result": {}, "values": [{}, {}]}}, )"
      R"("GetAFPeakLimits": {{"result": {}, "values": [{}, {}, {}]}}, )"
      R"("GetOISCalFromColorAFCal": {{"apsXResFreq": {}, "apsXResQFactor": {}, )"
      R"("apsYResFreq": {}, "apsYResQFactor": {}}}, )"
      R"("GetAPSCalFromColorAFCal": {{"result": {}, "vcmSagUmStereo": {}, "vcmSagUm": {}, )"
      R"("infdPeak": {}, "mcupPeak": {}, "thirdPeak": {}}}}}}})",
      ratios, ratio[0], ratio[1], ratio[2], ratio[3], limits, limit[0], limit[1], peaks, peak[0],
      peak[1], peak[2], Number(ois->apsXResFreq), Number(ois->apsXResQFactor),
      Number(ois->apsYResFreq), Number(ois->apsYResQFactor), sag, Number(aps->vcmSagUmStereo),
      Number(aps->vcmSagUm), aps->infdPeak, aps->mcupPeak, aps->afPeakAux);
}

std::string BuildInfoAnswers(CNVMParserBuildInfoBase* reader) {
  std::string json = fmt::format(
      R"("GetBuildInfoCameraProject": {}, "GetBuildInfoProjectVersion": {}, )"
      R"("GetBuildInfoIntegratorPlantCode": {}, "GetBuildInfoCameraBuild": {}, )"
      R"("GetBuildInfoConfigNumber": {}, "GetBuildInfoIRCF": {}, "GetBuildInfoSubstrate": {}, )"
      R"("GetBuildInfoSensor": {}, "GetBuildInfoActuator": {}, "GetBuildInfoLens": {}, )",
      reader->GetBuildInfoCameraProject(), reader->GetBuildInfoProjectVersion(),
      reader->GetBuildInfoIntegratorPlantCode(), reader->GetBuildInfoCameraBuild(),
      reader->GetBuildInfoConfigNumber(), reader->GetBuildInfoIRCF(),
      reader->GetBuildInfoSubstrate(), reader->GetBuildInfoSensor(), reader->GetBuildInfoActuator(),
      reader->GetBuildInfoLens());
  json += fmt::format(
      R"("GetBuildInfoDriver": {}, "GetBuildInfoTorviSensor": {}, "GetBuildInfoAPS": {}, )"
      R"("GetBuildInfoFlex": {}, "GetBuildInfoStiffener": {}, "GetBuildInfoPPPYWW": {}, )"
      R"("GetBuildInfoDSSSS": {}, "GetBuildInfoEEEERX": {}, "Valid": {})",
      reader->GetBuildInfoDriver(), reader->GetBuildInfoTorviSensor(), reader->GetBuildInfoAPS(),
      reader->GetBuildInfoFlex(), reader->GetBuildInfoStiffener(), reader->GetBuildInfoPPPYWW(),
      reader->GetBuildInfoDSSSS(), reader->GetBuildInfoEEEERX(), reader->Valid());
  return "{\"getters\": {" + json + "}}";
}

std::string MultiBuildInfoAnswers(CNVMParserDualBuildInfoBase* reader) {
  auto cal = std::make_unique<sDistortionCalData>();
  const int result = reader->ParseDistCalData(cal.get());
  return fmt::format(R"({{"getters": {{"GetMultiBuildInfoConfigNumber": {}, )"
                     R"("ParseDistCalData": {{"result": {}, "calibrationPosture": {}}}}}}})",
                     reader->GetMultiBuildInfoConfigNumber(), result, cal->calibrationPosture);
}

/// What the reader answers, in the writer's record shape. `GetLSC` is given the room of the
/// grid's size as the record has it.
/// What a stabilisation re-calibration reader answers and reported at its creation: the fudge
/// factor, and the neutral positions of a record that held others, applied through the
/// stabilisation sub-block of the record and without one.
std::string TorviReCalAnswers(CNVMParserTorviReCalBase* recal, const sRecordFacts& facts) {
  const std::string log = vrm::CNativeRig::LogTake();
  const size_t version = log.find("version = 0x");
  const bool corrected =
      log.find(
          "CNVMParserTorviReCal_H2V4 C5.0 ON module revision is written incorrectly as 0x0, "
          "changing to 0x4\n") != std::string::npos;
  const bool unexpected = log.find("Unexpected build info for TorviReCal\n") != std::string::npos;
  CSectionParent parent;
  parent.project = facts.project;
  parent.build = facts.build;
  auto bytes = testing::ExactCopy(facts.torvi, facts.torvi.size());
  std::unique_ptr<vrm::CObject> torvi(CNVMParserTorviCalV4::Create(
      "Torvi", &parent, bytes.get(), static_cast<uint32_t>(facts.torvi.size())));
  vrm::CNativeRig::LogTake();
  auto neutral = [&](CNVMParserTorviCalBase* calibration) {
    sOisCalData cal{};
    cal.neutralHallPosition[0] = 12345;
    cal.neutralHallPosition[1] = -6789;
    const int result = recal->GetOISCalData(&cal, calibration);
    return fmt::format(
        R"({{"result": {}, "neutralHallPositionX": {}, "neutralHallPositionY": {}}})", result,
        cal.neutralHallPosition[0], cal.neutralHallPosition[1]);
  };
  sApsCalData aps{};
  return fmt::format(
      R"({{"getters": {{"GetFudgeFactor": {}, "GetOISCalData": {}, "GetOISCalDataWithoutTorvi": {}, )"
      R"("GetAPSCalData": {}}}, "created": {{"version": {}, "corrected": {}, "unexpected": {}}}}})",
      Number(recal->GetFudgeFactor()), neutral(static_cast<CNVMParserTorviCalBase*>(torvi.get())),
      neutral(nullptr), recal->GetAPSCalData(&aps),
      version == std::string::npos ? -1 : std::strtol(log.c_str() + version + 12, nullptr, 16),
      corrected, unexpected);
}

std::string Answers(const std::string& fixture, vrm::CObject* reader, const sRecordFacts& facts) {
  const size_t tableBytes = facts.tableBytes;
  if (fixture.starts_with("build-info")) {
    return BuildInfoAnswers(static_cast<CNVMParserBuildInfoBase*>(reader));
  }
  if (fixture.find("build-info") != std::string::npos) {
    return MultiBuildInfoAnswers(static_cast<CNVMParserDualBuildInfoBase*>(reader));
  }
  if (fixture.starts_with("colour-af")) {
    return ColourFocusAnswers(static_cast<CNVMParserColorAFCalBase*>(reader), facts);
  }
  if (fixture.starts_with("override")) {
    uint16_t v[4] = {};
    const int result = static_cast<CNVMParserOverrideCalBase*>(reader)->GetColorCalOverride(
        &v[0], &v[1], &v[2], &v[3]);
    if (result == 0) {
      return R"({"getters": {"GetColorCalOverride": {"result": 0}}})";
    }
    return fmt::format(
        R"({{"getters": {{"GetColorCalOverride": {{"result": {}, "values": [{}, {}, {}, {}]}}}}}})",
        result, v[0], v[1], v[2], v[3]);
  }
  if (fixture.starts_with("recal")) {
    sDualColorReCalData r{};
    const int result = static_cast<CNVMParserColorReCalBase*>(reader)->GetDualColorReCalData(&r);
    return fmt::format(
        R"({{"getters": {{"GetDualColorReCalData": {{"result": {}, "mode": {}, "D50_R_G": {}, )"
        R"("D50_B_G": {}, "A_R_G": {}, "A_B_G": {}, "D50_AE_ratio": {}, "A_AE_ratio": {}}}}}}})",
        result, r.mode, r.D50_R_G, r.D50_B_G, r.A_R_G, r.A_B_G, Number(r.D50_AE_ratio),
        Number(r.A_AE_ratio));
  }
  if (fixture.starts_with("shading")) {
    auto* shading = static_cast<CNVMParserColorShadingBase*>(reader);
    std::vector<uint8_t> table(tableBytes);
    const int result = shading->GetLSC(table.data(), static_cast<uint32_t>(table.size()));
    uint8_t revision = 0xEE;
    shading->GetLSCRevision(&revision);
    return fmt::format(
        R"({{"getters": {{"GetLSC": {{"result": {}, "table": "{}"}}, "GetLSCRevision": {}}}}})",
        result, Hex(table.data(), table.size()), revision);
  }
  if (fixture.starts_with("fpdc")) {
    uint32_t revision = 0, valid = 0;
    uCIspFPDCCoeff coeffs{};
    const int result =
        static_cast<CNVMParserFPDCBase*>(reader)->GetCoeffs(&revision, &coeffs, &valid);
    std::string words;
    for (int i = 0; i < 14; ++i) {
      words += fmt::format("{}{}", i == 0 ? "" : ", ", coeffs.words[i]);
    }
    for (int i = 14; i < 25; ++i) {
      EXPECT_EQ(coeffs.words[i], 0u) << "word " << i << " is not the reader's to fill";
    }
    return fmt::format(
        R"({{"getters": {{"GetCoeffs": {{"result": {}, "revision": {}, "valid": {}, )"
        R"("words": [{}]}}}}}})",
        result, revision, valid, words);
  }
  if (fixture.starts_with("torvi-recal")) {
    return TorviReCalAnswers(static_cast<CNVMParserTorviReCalBase*>(reader), facts);
  }
  auto* tagging = static_cast<CNVMParserMultiDPCTaggingBase*>(reader);
  uint8_t d50[19] = {}, dark[19] = {};
  tagging->GetD50HermitDefecList(d50);
  tagging->GetDarkHermitDefecList(dark);
  return fmt::format(
      R"({{"getters": {{"GetD50HermitDefectCount": {}, "GetDarkHermitDefectCount": {}, )"
      R"("GetD50HermitDefecList": "{}", "GetDarkHermitDefecList": "{}"}}}})",
      tagging->GetD50HermitDefectCount(), tagging->GetDarkHermitDefectCount(), Hex(d50, 19),
      Hex(dark, 19));
}

using WriterSections = testing::WriterTest;

/// One section fixture as the writer made it, with a parent that reports the record's build
/// information.
struct sMadeSection {
  std::string fixture;
  Create create = nullptr;
  std::vector<uint8_t> bytes;
  std::string record_path;
  sRecordFacts facts;
  CSectionParent parent;
};

/// Runs `check` over every fixture that the writer makes.
template <typename Check>
void ForEachSection(Check check) {
  for (const auto& [fixture, create] : Readers()) {
    SCOPED_TRACE(fixture);
    sMadeSection made;
    made.fixture = fixture;
    made.create = create;
    made.bytes = testing::WriterFixture("section-" + fixture, &made.record_path);
    ASSERT_FALSE(made.bytes.empty());
    made.facts = FactsOf(made.record_path);
    made.parent.project = made.facts.project;
    made.parent.build = made.facts.build;
    made.parent.pppyww = made.facts.pppyww;
    made.parent.dssss = made.facts.dssss;
    made.parent.eeeerx = made.facts.eeeerx;
    check(made);
    vrm::CNativeRig::LogTake();
  }
}

TEST_F(WriterSections, EachReaderGivesTheWritersRecord) {
  ForEachSection([](sMadeSection& made) {
    auto bytes = testing::ExactCopy(made.bytes, made.bytes.size());
    std::unique_ptr<vrm::CObject> reader(made.create("Section", &made.parent, bytes.get(),
                                                     static_cast<uint32_t>(made.bytes.size())));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(testing::WriterJudges(made.record_path, made.fixture,
                                    Answers(made.fixture, reader.get(), made.facts)),
              0);
  });
}

// A sub-block that lost its end: the reader is refused, or answers from what it holds.
TEST_F(WriterSections, ACutSubBlockReadsNothingPastItsEnd) {
  ForEachSection([](sMadeSection& made) {
    for (size_t length = 0; length < made.bytes.size(); ++length) {
      auto bytes = testing::ExactCopy(made.bytes, length);
      std::unique_ptr<vrm::CObject> reader(
          made.create("Section", &made.parent, bytes.get(), static_cast<uint32_t>(length)));
      if (reader != nullptr) {
        SCOPED_TRACE(length);
        Answers(made.fixture, reader.get(), made.facts);
      }
    }
  });
}

}  // namespace
}  // namespace irisk
