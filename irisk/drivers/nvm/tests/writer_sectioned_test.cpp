// Sectioned module images as the bench's image writer builds them, read by the dual-camera parser:
// the header of each revision, where it starts, the sub-blocks it names and the readers that the
// module and each sub-block's revision choose. What the parser's accessors answer, and the lookups
// it made, go back to the writer, which judges them against the record it worked out from the
// layouts. Each image is also cut at every block boundary, in an exact-size copy.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "irisk/bases/image_sensor_records.h"
#include "irisk/drivers/nvm/CFDRSysCfgManager.h"
#include "irisk/drivers/nvm/CNVMParserDualCamera.h"
#include "irisk/drivers/nvm/tests/section_parent.h"
#include "irisk/drivers/nvm/tests/writer_run.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/capture_replies.h"
#include "irisk/records/distortion_arrangements.h"
#include "irisk/records/distortion_records.h"
#include "irisk/records/dual_colour_recal.h"
#include "irisk/records/lens_calibration.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::Hex;
using testing::Number;

// A sensor that takes the sectioned image on every board.
constexpr uint32_t kSensorId = 0x403;

// One image of the sectioned kind. ForEachImage has the writer make it, and both image tests then
// hand the bytes to Parse together with the header's place. The two members have to agree with the
// writer's own layout for that name, since nothing here works the offset out from the image.
struct sSectionedFixture {
  // The name without its prefix: ForEachImage asks the writer for "sectioned-" plus this, so
  // "header-2" gives sectioned-header-2.bin and sectioned-header-2.json in the test's temporary
  // directory. The bare name also labels failures and names the answers file, here
  // header-2_answers.json.
  const char* name;
  // Byte offset of the header in the image, passed through Parse to IsSupported. It stays the same
  // when the image is cut, so a cut can leave the header partly or wholly outside the copy.
  uint32_t headerOffset;
};
// The names are a contract with the writer script. A name that it doesn't make gives a non-zero
// exit status, WriterFixture then returns no bytes, and the assertion in ForEachImage ends the
// whole loop, so the entries after it aren't tried. A new entry therefore needs its counterpart in
// the writer first.
constexpr sSectionedFixture kFixtures[] = {
    {"header-1-dual", 0},
    {"header-1-plain", 0},
    {"header-2", 0},
    {"header-3", 0},
    {"header-4-at-300", 0x300},
    {"header-5", 0},
    {"mo-c5020", 0},
    {"wi-c5", 0},
    {"wi-c5-near", 0},
    {"ar-c5", 0},
    {"header-4-project-49", 0},
    {"header-2-distortion-10", 0},
    {"ar-evt", 0},
    {"pa-rotation", 0},
    {"header-4-4a", 0},
    {"header-3-fpdc-2", 0},
    {"torvi-h2v5-44", 0},
    {"torvi-h2v5-54-build80", 0},
    {"torvi-h2v5-63-swapped", 0},
    {"torvi-v4-24", 0},
    {"torvi-v4-35", 0},
    {"torvi-v4-unsupported", 0},
    {"torvi-h2v6", 0},
    {"torvi-h2v7", 0},
    {"torvi-h2v8-54", 0},
    {"torvi-h2v8-54-build80", 0},
    {"torvi-h2v8-44", 0},
    {"torvi-h2v9", 0},
    {"torvi-h2v10", 0},
    {"torvi-h2v16", 0},
    {"torvi-h2v17-swapped", 0},
    {"torvi-v5-35", 0},
    {"torvi-v6-36", 0},
    {"aps-v6-23", 0},
    {"aps-v6-35-whole", 0},
    {"aps-v6-36", 0},
    {"aps-v7-26", 0},
    {"aps-v7-25-b49", 0},
    {"aps-v7-25-whole", 0},
    {"aps-v7-24-swapped", 0},
    {"aps-v7-61", 0},
    {"aps-v8-44", 0},
    {"aps-v8-44-edge", 0},
    {"aps-v8-23", 0},
    {"aps-v9-23", 0},
    {"aps-v9-36", 0},
    {"aps-v16-35", 0},
    {"aps-h2v1", 0},
    {"aps-h2v2-63", 0},
    {"aps-h2v2-44-v17", 0},
    {"aps-h2v3-44", 0},
    {"aps-h2v3-54", 0},
    {"aps-h2v7-54", 0},
    {"aps-h2v7-44-special", 0},
    {"aps-h2v16-63", 0},
    {"aps-h2v17-44", 0},
    {"aps-h2v18-63", 0},
    {"aps-h2v18-54", 0},
    {"aps-h2v19-44-special", 0},
    {"aps-h2v19-54", 0},
    {"aps-h2v19-61", 0},
    {"aps-single-format3", 0},
    {"aps-single-format3-no-visco", 0},
    {"dist-qc-mirrored", 0},
    {"dist-mo-v2", 0},
    {"dist-mo-v1", 0},
    {"dist-br-overlay", 0},
    {"dist-mb-overlay-only", 0},
    {"dist-br-project-44", 0},
    {"dist-wi-uq52", 0},
    {"dist-ar-uq52-v2", 0},
    {"dist-wi-uq52-v2-5", 0},
    {"dist-pa-nominal-radius", 0},
    {"dist-pa-build-31", 0},
    {"ext-v2-35-lens-2", 0},
    {"ext-v2-14", 0},
    {"ext-v2-35-27", 0},
    {"dist-h2v11-63", 0},
    {"dist-h2v11-3f", 0},
    {"dist-h2v3-44", 0},
    {"dist-h2v9-44", 0},
    {"dist-h2v1-54-computed", 0},
    {"dist-h2v4-63-computed-three", 0},
    {"aps-h4-qc-v1-39", 0},
    {"aps-h4-qc-v2-39-b40", 0},
    {"aps-h4-kq9x-v2-3c-b40", 0},
    {"aps-h4-ar-v1-3c-b3f", 0},
    {"aps-h4-ar-v1-3f", 0},
    {"aps-h4-mo-v1-58", 0},
    {"aps-h4-kq9x-v2-58", 0},
    {"aps-h4-wi-v0-31", 0},
    {"aps-h4-wi-v2-31-b4f", 0},
    {"aps-h2v20-3f", 0},
    {"aps-h2v20-3f-edge", 0},
    {"aps-h2v20-44", 0},
    {"aps-single-qc-v2-39", 0},
    {"aps-single-qc-v3-39", 0},
    {"aps-single-mo-v1-58", 0},
    {"aps-single-wi-v2-31-b30", 0},
    {"aps-single-kq9x-v2-3c", 0},
    {"aps-single-format1-4a", 0},
    {"aps-single-format2-48", 0},
    {"build-info-h2v3", 0},
    {"build-info-h2v3-3f", 0},
    {"build-info-wi-v21", 0},
    {"build-info-wi-v21-1", 0},
    {"build-info-wi-v26", 0},
    {"build-info-pa-v1-3d", 0},
    {"build-info-pa-v1-3e", 0},
    {"build-info-format3-4a", 0},
    {"build-info-format2-48", 0},
    {"build-info-format2-31", 0},
    {"multi-build-info-h4", 0},
    {"aps-colour-qc-v1-39", 0},
    {"aps-single-mo-v1-58-missing", 0},
    {"aps-h2v20-3f-torvi", 0},
    {"colour-af-br-v1", 0},
    {"colour-af-mr-v1", 0},
    {"colour-af-mb-v1", 0},
    {"colour-af-qc-v2", 0},
    {"colour-af-wi-v2", 0},
    {"colour-af-wi-v3", 0},
    {"colour-af-format1", 0},
    {"colour-af-format3", 0},
    {"shading-qc-v1", 0},
    {"shading-qc-v3", 0},
    {"shading-mo-v3", 0},
    {"shading-mb-v3", 0},
    {"shading-mr-v3", 0},
    {"shading-br-v3", 0},
    {"shading-pa-v4", 0},
    {"fpdc-kq9x", 0},
    {"fpdc-kq9x-v2", 0},
    {"ois-z-wi-v0", 0},
    {"ois-z-wi-v3", 0},
    {"ois-z-format1", 0},
    {"torvi-h4-qc-v2-39", 0},
    {"torvi-h4-ar-v1-3c", 0},
    {"torvi-h4-wi-v1-31-swapped", 0},
    {"torvi-h4-mo-v1-58-reversed", 0},
    {"torvi-h4-qc-v1-39-recal", 0},
    {"torvi-h4-format1-4a", 0},
    {"torvi-h4-format1-48", 0},
    {"torvi-h4-format2-49", 0},
    {"torvi-h4-format2-4b", 0},
    {"torvi-h4-ar-v1-3f-unlisted", 0},
    {"dist-ext-h2v2-44", 0},
    {"dist-ext-h2v3-54", 0},
    {"dist-ext-h2v6-63", 0},
    {"dist-ext-h2v9-40", 0},
    {"torvi-recal-h2-swapped", 0},
    {"torvi-recal-h2-fudge-only", 0},
    {"torvi-recal-v4", 0},
    {"torvi-recal-alone", 0},
};

// Joins 16-bit values for the inside of a JSON list: {7, 9} becomes "7, 9", and a count of 0 gives
// an empty text. A call without a template argument lands here; the template of the same name
// further down can't deduce its type and is picked by naming it, as in Words<uint8_t>. The caller
// keeps count within the array.
std::string Words(const uint16_t* values, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += fmt::format("{}{}", i == 0 ? "" : ", ", values[i]);
  }
  return text;
}

// Gives members without enclosing braces or a trailing comma, because Answers sets them side by
// side with the other helpers' members inside one "getters" object. The placeholders are filled by
// position, so the argument list must keep the order of the names: two calls swapped can still
// compile and would put each value under the other's key.
std::string BuildInfo(CNVMParserDualCamera& parser) {
  return fmt::format(
      R"("GetBuildInfoCameraProject": {}, "GetBuildInfoProjectVersion": {}, )"
      R"("GetBuildInfoIntegratorPlantCode": {}, "GetBuildInfoCameraBuild": {}, )"
      R"("GetBuildInfoConfigNumber": {}, "GetBuildInfoIRCF": {}, "GetBuildInfoSubstrate": {}, )"
      R"("GetBuildInfoSensor": {}, "GetBuildInfoActuator": {}, "GetBuildInfoLens": {}, )"
      R"("GetBuildInfoDriver": {}, "GetBuildInfoFlex": {}, "GetBuildInfoStiffener": {}, )"
      R"("GetBuildInfoPPPYWW": {}, "GetBuildInfoDSSSS": {}, "GetBuildInfoEEEERX": {}, )"
      R"("GetBuildInfoTorviSensor": {}, "GetBuildInfoAPS": {}, )"
      R"("GetMultiBuildInfoConfigNumber": {})",
      parser.GetBuildInfoCameraProject(), parser.GetBuildInfoProjectVersion(),
      parser.GetBuildInfoIntegratorPlantCode(), parser.GetBuildInfoCameraBuild(),
      parser.GetBuildInfoConfigNumber(), parser.GetBuildInfoIRCF(), parser.GetBuildInfoSubstrate(),
      parser.GetBuildInfoSensor(), parser.GetBuildInfoActuator(), parser.GetBuildInfoLens(),
      parser.GetBuildInfoDriver(), parser.GetBuildInfoFlex(), parser.GetBuildInfoStiffener(),
      parser.GetBuildInfoPPPYWW(), parser.GetBuildInfoDSSSS(), parser.GetBuildInfoEEEERX(),
      parser.GetBuildInfoTorviSensor(), parser.GetBuildInfoAPS(),
      parser.GetMultiBuildInfoConfigNumber());
}

// Asks the white-balance, focus-limit, recalibration and shading getters and gives their results
// and outputs as members for Answers. Results are reported next to the values instead of being
// tested here: whether a failure is right is for the writer to judge. shadingBytes is the room
// offered to GetLSC and also the length of the table text.
std::string Colour(CNVMParserDualCamera& parser, size_t shadingBytes) {
  // Cleared first, so that an output which a getter leaves alone is reported as 0 and not as
  // whatever was on the stack; otherwise the comparison with the record could change from run to
  // run.
  uint16_t ratio[4] = {}, limit[2] = {}, peak[3] = {}, override[4] = {};
  const int ratios = parser.GetABSColorCal(&ratio[0], &ratio[1], &ratio[2], &ratio[3]);
  const int limits = parser.GetAFLimits(&limit[0], &limit[1]);
  const int peaks = parser.GetAFPeakLimits(&peak[0], &peak[1], &peak[2]);
  const int overridden =
      parser.GetColorCalOverride(&override[0], &override[1], &override[2], &override[3]);
  std::string json =
      fmt::format(R"("GetABSColorCal": {{"result": {}, "values": [{}]}}, )"
                  R"("GetAFLimits": {{"result": {}, "values": [{}]}}, )"
                  R"("GetAFPeakLimits": {{"result": {}, "values": [{}]}}, )",
                  ratios, Words(ratio, 4), limits, Words(limit, 2), peaks, Words(peak, 3));
  // This getter's values are reported just for a non-zero result; for 0 the member holds the
  // result alone. The first branch is plain text with single braces, the second goes through
  // fmt::format, where a brace that is to be printed must be doubled.
  json += overridden == 0
              ? std::string(R"("GetColorCalOverride": {"result": 0}, )")
              : fmt::format(R"("GetColorCalOverride": {{"result": {}, "values": [{}]}}, )",
                            overridden, Words(override, 4));
  // Unlike the override above, the fields are given whatever the result is, so the clearing
  // matters: a call that fills nothing is reported with zeros.
  sDualColorReCalData recal{};
  const int recalResult = parser.GetDualColorReCalData(&recal);
  json += fmt::format(
      R"("GetDualColorReCalData": {{"result": {}, "mode": {}, "D50_R_G": {}, "D50_B_G": {}, )"
      R"("A_R_G": {}, "A_B_G": {}, "D50_AE_ratio": {}, "A_AE_ratio": {}}}, )",
      recalResult, recal.mode, recal.D50_R_G, recal.D50_B_G, recal.A_R_G, recal.A_B_G,
      Number(recal.D50_AE_ratio), Number(recal.A_AE_ratio));
  // The table is cleared and exactly as large as the room that GetLSC is told of. Hex below prints
  // the whole room, two digits a byte, even when the call fails, so bytes left unwritten appear as
  // "00". A room of 3 bytes gives 6 digits.
  std::vector<uint8_t> table(shadingBytes);
  const int lsc = parser.GetLSC(table.data(), static_cast<uint32_t>(table.size()));
  // A starting value other than 0 makes an unwritten output visible: if GetLSCRevision leaves it
  // alone, the answers show 238 (0xEE), which can't be mistaken for a revision of 0.
  uint8_t revision = 0xEE;
  const int revisionResult = parser.GetLSCRevision(&revision);
  json += fmt::format(R"("GetLSC": {{"result": {}, "table": "{}"}}, )"
                      R"("GetLSCRevision": {{"result": {}, "revision": {}}})",
                      lsc, Hex(table.data(), table.size()), revisionResult, revision);
  return json;
}

// Gives the defect lists, the focus-pixel coefficients and the places of the focus-pixel tables.
// `image` must be the very buffer that the parser was made over, since the table pointers are
// turned into offsets by subtracting it; with another copy the subtraction would have no meaning.
std::string Defects(CNVMParserDualCamera& parser, const uint8_t* image) {
  // 19 bytes a list, the same number that Hex prints below, which makes 38 digits. The buffers,
  // the Hex calls and the writer's record have to change together. Clearing them makes bytes that
  // the getter doesn't write come out as "00".
  uint8_t d50[19] = {}, dark[19] = {};
  parser.GetD50HermitDefecList(d50);
  parser.GetDarkHermitDefecList(dark);
  uint32_t revision = 0, valid = 0;
  uCIspFPDCCoeff coeffs{};
  const int fpdc = parser.GetFPDCCoeffs(&revision, &coeffs, &valid);
  std::string words;
  // The coefficients are printed through their plain words, 25 of them, without looking at `valid`
  // or the result. As coeffs starts cleared, a call that fills nothing gives 25 zeros.
  for (int i = 0; i < 25; ++i) {
    words += fmt::format("{}{}", i == 0 ? "" : ", ", coeffs.words[i]);
  }
  // Addresses differ from run to run, so a table is reported as its offset in the image, which the
  // writer can know: a pointer 64 bytes past the start gives 64. A missing table gives -1, which
  // no place inside the image can give.
  auto offset = [image](const uint8_t* table) {
    return table == nullptr ? -1L : static_cast<long>(table - image);
  };
  return fmt::format(
      R"("GetD50HermitDefectCount": {}, "GetDarkHermitDefectCount": {}, )"
      R"("GetD50HermitDefecList": "{}", "GetDarkHermitDefecList": "{}", )"
      R"("GetFPDCCoeffs": {{"result": {}, "revision": {}, "valid": {}, "words": [{}]}}, )"
      R"("GetFocusPixelGainMap": {}, "GetFocusPixelXtalk": {}, "GetFocusPixelXtalkAddress": {})",
      parser.GetD50HermitDefectCount(), parser.GetDarkHermitDefectCount(), Hex(d50, 19),
      Hex(dark, 19), fpdc, revision, valid, words, offset(parser.GetFocusPixelGainMap()),
      offset(parser.GetFocusPixelXtalk()), parser.GetFocusPixelXtalkAddress());
}

/// `count` doubles of a packed record, from `first` on.
std::string Doubles(const void* first, int count) {
  // Prints doubles from raw bytes, so that callers can point into a record by offset without
  // forming a pointer to double. The caller answers for `count` doubles lying there. With a count
  // of 1 the text is a bare number, which SectionDistortion uses for its single fields.
  std::string text;
  for (int i = 0; i < count; ++i) {
    double value = 0;
    // Copied byte by byte because a double in a packed record need not lie on an 8-byte boundary,
    // and reading it through a double pointer would then be undefined. The step is the value's
    // size: the third double is taken 16 bytes after `first`.
    std::memcpy(&value, static_cast<const uint8_t*>(first) + i * sizeof value, sizeof value);
    text += fmt::format("{}{}", i == 0 ? "" : ", ", Number(value));
  }
  return text;
}

/// The extrinsic record in its one-value-per-field arrangement.
std::string FlatExtrinsic(const sExtBaseCalData& cal) {
  // Extrinsic comes here when the record's version isn't the one with value pairs. The same bytes
  // are copied into the flat arrangement instead of being cast, which avoids reading one type
  // through another. The copy takes sizeof f bytes out of `cal`, so the flat arrangement must not
  // be larger than sExtBaseCalData.
  sExtBaseCalDataFlat f{};
  std::memcpy(&f, &cal, sizeof f);
  // The braces around each member make a temporary double. std::pair's constructors take their
  // arguments by reference, and a reference can't be bound to a member of a packed struct, so a
  // plain f.transX could fail to compile. They also refuse a member whose type doesn't convert to
  // double without narrowing.
  const std::pair<const char*, double> fields[] = {
      {"transX", double{f.transX}},
      {"transY", double{f.transY}},
      {"transZ", double{f.transZ}},
      {"rotX", double{f.rotX}},
      {"rotY", double{f.rotY}},
      {"rotZ", double{f.rotZ}},
      {"disChart400", double{f.disChart400}},
      {"disChart700", double{f.disChart700}},
      {"disChart1000", double{f.disChart1000}},
      {"disChart1500", double{f.disChart1500}},
      {"disChart2000", double{f.disChart2000}},
      {"errEuclideanMean", double{f.errEuclideanMean}},
      {"errParallelMean", double{f.errParallelMean}},
      {"errPerpendicularMean", double{f.errPerpendicularMean}},
      {"errEuclideanMax", double{f.errEuclideanMax}},
      {"errParallelMax", double{f.errParallelMax}},
      {"errPerpendicularMax", double{f.errPerpendicularMax}},
      {"wideThermCoefOrder0", double{f.wideThermCoefOrder0}},
      {"wideThermCoefOrder1", double{f.wideThermCoefOrder1}},
      {"wideThermCoefOrder2", double{f.wideThermCoefOrder2}},
      {"wideThermCoefOrder3", double{f.wideThermCoefOrder3}},
      {"wideThermCoefOrder4", double{f.wideThermCoefOrder4}},
      {"teleThermCoefOrder0", double{f.teleThermCoefOrder0}},
      {"teleThermCoefOrder1", double{f.teleThermCoefOrder1}},
      {"teleThermCoefOrder2", double{f.teleThermCoefOrder2}},
      {"teleThermCoefOrder3", double{f.teleThermCoefOrder3}},
      {"teleDEFLdt", double{f.teleDEFLdt}},
      {"teleTempCorrectedEFL", double{f.teleTempCorrectedEFL}},
      {"teleTempCorrectedTemp", double{f.teleTempCorrectedTemp}},
      {"wideDEFLdt", double{f.wideDEFLdt}},
      {"wideTempCorrectedEFL", double{f.wideTempCorrectedEFL}},
      {"wideTempCorrectedTemp", double{f.wideTempCorrectedTemp}},
      {"refTemp", double{f.refTemp}},
      {"wideAPSEFL", double{f.wideAPSEFL}},
      {"wideAPSOffset", double{f.wideAPSOffset}},
      {"teleAPSEFL", double{f.teleAPSEFL}},
      {"teleAPSOffset", double{f.teleAPSOffset}},
  };
  // The result is written as a fixed 0 since Extrinsic has already returned for other results.
  // These two members open the object, so the loop below can put a comma before each field without
  // treating the first one apart.
  std::string json = fmt::format(R"({{"result": 0, "extVersion": {})", uint32_t{f.extVersion});
  for (const auto& [name, value] : fields) {
    json += fmt::format(R"(, "{}": {})", name, Number(value));
  }
  return json + "}";
}

/// The extrinsic record that the parser copies out, its fields when it answers 0.
std::string Extrinsic(CNVMParserDualCamera& parser) {
  // make_unique value-initialises the record, so it starts as zeros, and what the parser doesn't
  // fill is reported as 0. The record is local to the call: nothing carries over from an earlier
  // getter or another helper.
  auto cal = std::make_unique<sExtBaseCalData>();
  const int result = parser.GetExtBaseCalData(cal.get());
  // For a non-zero result the fields are left out, so whatever the failing call may have put in
  // the record isn't judged.
  if (result != 0) {
    return fmt::format(R"({{"result": {}}})", result);
  }
  // The version that the parser wrote decides how the bytes are read. kExtCalVersionPairs has
  // kExtCalPairs values for each shift and angle, printed as lists below; other versions go to the
  // arrangement with one value a field. Reading under the wrong arrangement would give numbers
  // from unrelated bytes, so this test must come before a field is used.
  if (cal->version != kExtCalVersionPairs) {
    return FlatExtrinsic(*cal);
  }
  // The lists are reached by byte offset and printed by Doubles, not by passing the member arrays,
  // so no pointer to a possibly unaligned double is formed. Each list has kExtCalPairs entries,
  // while pairValid is written out as three separate flags; a change of the pair count would have
  // to touch both.
  return fmt::format(
      R"({{"result": 0, "extVersion": {}, "transX": [{}], "transY": [{}], "transZ": [{}], )"
      R"("rotX": [{}], "rotY": [{}], "rotZ": [{}], "pairValid": [{}, {}, {}], "DEFLdt": {}, )"
      R"("tempCorrectedEFL": {}, "tempCorrectedTemp": {}, "refTemp": {}, "convertedModel": {}}})",
      cal->version,
      Doubles(reinterpret_cast<const uint8_t*>(cal.get()) + offsetof(sExtBaseCalData, transX),
              kExtCalPairs),
      Doubles(reinterpret_cast<const uint8_t*>(cal.get()) + offsetof(sExtBaseCalData, transY),
              kExtCalPairs),
      Doubles(reinterpret_cast<const uint8_t*>(cal.get()) + offsetof(sExtBaseCalData, transZ),
              kExtCalPairs),
      Doubles(reinterpret_cast<const uint8_t*>(cal.get()) + offsetof(sExtBaseCalData, rotX),
              kExtCalPairs),
      Doubles(reinterpret_cast<const uint8_t*>(cal.get()) + offsetof(sExtBaseCalData, rotY),
              kExtCalPairs),
      Doubles(reinterpret_cast<const uint8_t*>(cal.get()) + offsetof(sExtBaseCalData, rotZ),
              kExtCalPairs),
      cal->pairValid[0], cal->pairValid[1], cal->pairValid[2], Number(cal->DEFLdt),
      Number(cal->tempCorrectedEFL), Number(cal->tempCorrectedTemp), Number(cal->refTemp),
      cal->convertedModel);
}

/// The stabilisation record that the parser fills from a cleared one: what the stabilisation
/// sub-block, the colour-and-focus sub-block and the module decide.
std::string Stabilisation(CNVMParserDualCamera& parser) {
  // Fills one fresh record and reports the result and the fields together, also when the result
  // isn't 0. The text is built in several steps, each starting with a comma, inside one object
  // that the return statement closes; a new step must keep that form.
  auto cal = std::make_unique<sOisCalData>();
  const int result = parser.GetOISCalData(cal.get());
  const sOisCalData& c = *cal;
  std::string json =
      fmt::format(R"({{"result": {}, "apsXResFreq": {}, "apsXResQFactor": {}, "apsYResFreq": {}, )"
                  R"("apsYResQFactor": {}, "oisProjectFlag": {})",
                  result, Number(c.apsXResFreq), Number(c.apsXResQFactor), Number(c.apsYResFreq),
                  Number(c.apsYResQFactor), c.oisProjectFlag);
  // The keys are the writer's names and don't always match the members: "calFlags" is oisFlags,
  // "contactHardStopMargin" is oisLoopParam, and "apsInteractionCoef" is the two values of
  // zulpCoefA followed by the two of zulpCoefB. When a member is renamed the key must stay, or the
  // record no longer finds it.
  json +=
      fmt::format(R"(, "calFlags": {}, "signHx": [{}, {}], "contactHardStopMargin": {}, )"
                  R"("calFudgeFactor": {}, "focusActuatorId": {}, "controllerVersion": {}, )"
                  R"("controllerVersionIL": {}, "hallOffsetTrimX": {}, "hallOffsetTrimY": {}, )"
                  R"("apsInteractionCoef": [{}, {}, {}, {}], "zulp_Hall_Spin_Mode": {}, )"
                  R"("neutralHallPositionX": {}, "neutralHallPositionY": {})",
                  c.oisFlags, c.signHx[0], c.signHx[1], c.oisLoopParam, Number(c.calFudgeFactor),
                  c.focusActuatorId, c.oisControllerVersion, c.oisControllerVersionIL,
                  c.hallOffsetTrim[0], c.hallOffsetTrim[1], Number(c.zulpCoefA[0]),
                  Number(c.zulpCoefA[1]), Number(c.zulpCoefB[0]), Number(c.zulpCoefB[1]),
                  c.zulp_Hall_Spin_Mode, c.neutralHallPosition[0], c.neutralHallPosition[1]);
  // Values that may be infinite or NaN go through Number, which writes them as quoted names,
  // because JSON has no number for them. Members given without Number are printed directly. Index
  // 0 goes under the X key and index 1 under the Y key.
  json += fmt::format(
      R"(, "zulp_BzH_emCoupling_pX": {}, "zulp_BzH_emCoupling_pY": {}, )"
      R"("zulp_BzH_emCoupling_nX": {}, "zulp_BzH_emCoupling_nY": {}, "micronsToBX": {}, )"
      R"("micronsToBY": {}, "hToMicronsX": {}, "hToMicronsY": {}, "hToBXScaling": {}, )"
      R"("hToBYScaling": {}, "emCouplingX": {}, "emCouplingY": {}, "emXCorrection": {}, )"
      R"("emYCorrection": {}, "radiansFromXtoHX": {}, "radiansFromXtoHY": {}, )"
      R"("radiansFromXtoBX": {}, "radiansFromXtoBY": {})",
      Number(c.zulp_BzH_emCoupling_p[0]), Number(c.zulp_BzH_emCoupling_p[1]),
      Number(c.zulp_BzH_emCoupling_n[0]), Number(c.zulp_BzH_emCoupling_n[1]), c.micronsToB[0],
      c.micronsToB[1], c.hToMicrons[0], c.hToMicrons[1], Number(c.hToBScaling[0]),
      Number(c.hToBScaling[1]), c.emCoupling[0], c.emCoupling[1], Number(c.emCorrection[0]),
      Number(c.emCorrection[1]), Number(c.radiansFromXtoH[0]), Number(c.radiansFromXtoH[1]),
      Number(c.radiansFromXtoB[0]), Number(c.radiansFromXtoB[1]));
  json +=
      fmt::format(R"(, "hardStopPX": {}, "hardStopNX": {}, "hardStopPY": {}, "hardStopNY": {}, )"
                  R"("contactHardStopPX": {}, "contactHardStopNX": {}, "contactHardStopPY": {}, )"
                  R"("contactHardStopNY": {})",
                  c.hardStopPX, c.hardStopNX, c.hardStopPY, c.hardStopNY, c.contactHardStopPX,
                  c.contactHardStopNX, c.contactHardStopPY, c.contactHardStopNY);
  // The quadratic terms share one form, a name and two floats, so they are listed by pointer. The
  // pointers lead into `cal`, which lives to the end of the function.
  const std::pair<const char*, const float*> pairs[] = {
      {"zulp_H0_quad_y", c.zulp_H0_quad_y}, {"zulp_H1_quad_x", c.zulp_H1_quad_x},
      {"zulp_B1_quad_y", c.zulp_B1_quad_y}, {"zulp_B2_quad_x", c.zulp_B2_quad_x},
      {"zulp_H1_quad_y", c.zulp_H1_quad_y}, {"zulp_H0_quad_x", c.zulp_H0_quad_x},
  };
  for (const auto& [name, pair] : pairs) {
    json += fmt::format(R"(, "{}": [{}, {}])", name, Number(pair[0]), Number(pair[1]));
  }
  // Writes "viscoElasticX" and "viscoElasticY" with the same fields. The first item is spelled as
  // std::pair because the list's element type is deduced from it; the bare braces of the second
  // are then converted to that type, so both models must be of one type.
  for (const auto& [axis, model] : {std::pair{"X", &c.viscoElasticX}, {"Y", &c.viscoElasticY}}) {
    json += fmt::format(R"(, "viscoElastic{}": {{"tau1": {}, "tau2": {}, "rho1": {}, "rho2": {}, )"
                        R"("resFreqHz": {}, "resFreqQ": {}, "temp": {}}})",
                        axis, Number(model->tau1), Number(model->tau2), Number(model->rho1),
                        Number(model->rho2), Number(model->resFreqHz), Number(model->resFreqQ),
                        Number(model->temp));
  }
  // Here too the keys aren't the members' names: the term count comes from veModelVersion and the
  // second-term flag from veValid.
  json += fmt::format(R"(, "viscoElasticTermCount": {}, "viscoElasticSecondTerm": {})",
                      c.veModelVersion, c.veValid);
  return json + "}";
}

/// `count` bytes or 16-bit words of a packed record, from `first` on.
template <typename Word>
std::string Words(const void* first, int count) {
  // `Word` appears in no parameter, so the caller has to name it, and it sets both the width and
  // the step. Words<uint16_t> with a count of 3 reads 6 bytes, Words<uint8_t> with the same count
  // reads 3. fmt prints a uint8_t as a number, not as a character, which keeps the list valid
  // JSON.
  std::string text;
  for (int i = 0; i < count; ++i) {
    Word value = 0;
    // The same copy as in Doubles, and for the same reason: a 16-bit word in a packed record may
    // lie at an odd address.
    std::memcpy(&value, static_cast<const uint8_t*>(first) + i * sizeof value, sizeof value);
    text += fmt::format("{}{}", i == 0 ? "" : ", ", value);
  }
  return text;
}

/// The distortion record in the section parsers' own arrangement.
std::string SectionDistortion(const sDistortionCalData& cal) {
  // Everything but the version is read by offset from this byte pointer. Distortion calls this
  // after the version has shown that the record is in this arrangement; there is no check here.
  const auto* base = reinterpret_cast<const uint8_t*>(&cal);
  // `doubles` gives the items of a list, and the format string supplies the brackets; `real` gives
  // one number without brackets.
  auto doubles = [base](size_t offset, int count) { return Doubles(base + offset, count); };
  auto real = [base](size_t offset) { return Doubles(base + offset, 1); };
  std::string json = fmt::format(
      R"({{"result": 0, "tag": {}, "efl": {}, "radius": {}, "oc_X": {}, "oc_Y": {}, )"
      R"("dis_oc_x": {}, "dis_oc_y": {}, )",
      cal.version, real(offsetof(sDistortionCalData, efl)),
      real(offsetof(sDistortionCalData, radius)), real(offsetof(sDistortionCalData, oc_X)),
      real(offsetof(sDistortionCalData, oc_Y)), real(offsetof(sDistortionCalData, dis_oc_x)),
      real(offsetof(sDistortionCalData, dis_oc_y)));
  // The four coefficient lists and the two order lists are kGdcPolynomialTerms long. The orders
  // are single bytes, hence Words<uint8_t>; reading them as 16-bit words would join two orders
  // into one number and run past the field.
  json += fmt::format(
      R"("baseCoef": [{}], "dynCoef": [{}], "baseInverseCoef": [{}], "dynInverseCoef": [{}], )"
      R"("basePolynomialOrder": [{}], "dynPolynomialOrder": [{}], "apsChartValues": [{}], )",
      doubles(offsetof(sDistortionCalData, baseCoef), kGdcPolynomialTerms),
      doubles(offsetof(sDistortionCalData, dynCoef), kGdcPolynomialTerms),
      doubles(offsetof(sDistortionCalData, baseInverseCoef), kGdcPolynomialTerms),
      doubles(offsetof(sDistortionCalData, dynInverseCoef), kGdcPolynomialTerms),
      Words<uint8_t>(base + offsetof(sDistortionCalData, basePolynomialOrder), kGdcPolynomialTerms),
      Words<uint8_t>(base + offsetof(sDistortionCalData, dynPolynomialOrder), kGdcPolynomialTerms),
      doubles(offsetof(sDistortionCalData, apsChartValues), 8));
  // The end of the object that the first format call opened: three steps make one JSON object, so
  // the closing brace stands here alone. The output sizes are lists of three 16-bit words, and the
  // posture is a single byte read straight from the base pointer.
  json += fmt::format(
      R"("temperature": {}, "apsModelLinearM": {}, "apsModelLinearB": {}, )"
      R"("apsOpticalOffset": {}, "focusPFLChartMin": {}, "focusPFLChartMax": {}, )"
      R"("pixSize_um": {}, "pixSize_nm": {}, "auxLensValue": {}, "outputWidth": [{}], )"
      R"("outputHeight4x3": [{}], "outputHeight16x9": [{}], "calibrationPosture": {}}})",
      real(offsetof(sDistortionCalData, temperature)),
      real(offsetof(sDistortionCalData, apsModelLinearM)),
      real(offsetof(sDistortionCalData, apsModelLinearB)),
      real(offsetof(sDistortionCalData, apsOpticalOffset)),
      real(offsetof(sDistortionCalData, focusPFLChartMin)),
      real(offsetof(sDistortionCalData, focusPFLChartMax)),
      real(offsetof(sDistortionCalData, pixSize_um)),
      real(offsetof(sDistortionCalData, pixSize_nm)),
      real(offsetof(sDistortionCalData, auxLensValue)),
      Words<uint16_t>(base + offsetof(sDistortionCalData, outputWidth), 3),
      Words<uint16_t>(base + offsetof(sDistortionCalData, outputHeight4x3), 3),
      Words<uint16_t>(base + offsetof(sDistortionCalData, outputHeight16x9), 3),
      base[offsetof(sDistortionCalData, calibrationPosture)]);
  return json;
}

/// A distortion record that the parser copies out, the main one or the overlay one: when it
/// answers 0, its version and a few fields of each part of the lens-temperature arrangement, and
/// its posture byte.
std::string Distortion(CNVMParserDualCamera& parser, bool overlay = false) {
  // Both getters fill the same record type, so one function serves the two and `overlay` just
  // picks the call. Starting from a cleared record keeps the main record's values from showing up
  // in the overlay's answer.
  auto cal = std::make_unique<sDistortionCalData>();
  const int result = overlay ? parser.GetDistortionOverlayCalData(cal.get())
                             : parser.GetDistortionCalData(cal.get());
  // As with the extrinsic record, a call that fails is reported by its result alone.
  if (result != 0) {
    return fmt::format(R"({{"result": {}}})", result);
  }
  // The version chooses between two arrangements of the same bytes. With kDistCalVersionC306 the
  // fields are reported at length by SectionDistortion; other versions are read as
  // sDistortionCalDataC303 below, of which a sample of fields is given.
  if (cal->version == kDistCalVersionC306) {
    return SectionDistortion(*cal);
  }
  sDistortionCalDataC303 d{};
  // The copy that follows takes sizeof d bytes out of the record, and this holds the two
  // arrangements to one size: a larger `d` would read past the record, a smaller one would leave
  // its tail out. A field added to one arrangement without the other stops the build here.
  static_assert(sizeof d == sizeof *cal);
  std::memcpy(&d, cal.get(), sizeof d);
  return fmt::format(
      R"({{"result": 0, "tag": {}, "efl": {}, "dis_oc_y": {}, "apsModelLinearB": {}, )"
      R"("lensTempT1EFLmm": {}, "lensTempChangedegC": {}, "temperature": {}, )"
      R"("pixSize_nm": {}, "calibrationPosture": {}}})",
      uint32_t{d.calDataVersion}, Number(double{d.efl}), Number(double{d.dis_oc_y}),
      Number(double{d.apsModelLinearB}), Number(double{d.lensTempT1EFLmm}),
      Number(double{d.lensTempChangedegC}), Number(double{d.temperature}),
      Number(double{d.pixSize_nm}), uint8_t{d.calibrationPosture});
}

/// The parts of the focus-sensor record, filled from a cleared one, that the field-curvature and
/// stabiliser Z sub-blocks decide.
std::string FocusSensor(CNVMParserDualCamera& parser) {
  // The record comes from GetAPSCalData like those of FocusSensorCommon and FocusSensorFields, but
  // just two nested parts are reported. The value-initialised source is the zero one, the same
  // that FocusSensorFields takes by default. The result isn't looked at here; those two functions
  // report it.
  auto aps = std::make_unique<sApsCalData>();
  parser.GetAPSCalData(aps.get(), eLensApsCalibrationSource{});
  const sFieldCurveData& curve = aps->fieldCurve;
  auto floats = [](const float* values, uint32_t count) {
    std::string text;
    for (uint32_t i = 0; i < count; ++i) {
      text += fmt::format("{}{}", i == 0 ? "" : ", ", Number(values[i]));
    }
    return text;
  };
  const sOisZCalData& z = aps->oisZCal;
  // Counts the 4-byte values from OISZ_delta_0deg_x_c1 to the end of the struct, so a float added
  // at the end joins the list by itself. If that member lay at offset 16 in a struct of 80 bytes,
  // the count would be (80 - 16) / 4 = 16. It holds as long as the rest of the struct is floats
  // without padding.
  constexpr uint32_t kZValues = (sizeof z - offsetof(sOisZCalData, OISZ_delta_0deg_x_c1)) / 4;
  float values[kZValues];
  // One copy picks up the whole run of floats in declaration order. The order of the members in
  // sOisZCalData is thus the order of the "values" list, and moving a member changes what the
  // writer is given.
  std::memcpy(values, &z.OISZ_delta_0deg_x_c1, sizeof values);
  // The window lists are printed at their full length, kFieldCurveWindows, and not cut to
  // inf_win_count or macro_win_count. Slots beyond the counts are therefore judged too; they show
  // 0 when the parser leaves them alone, as the record starts cleared.
  return fmt::format(
      R"("FieldCurve": {{"valid": {}, "inf_win_count": {}, "macro_win_count": {}, )"
      R"("inf_win": [{}], "macro_win": [{}], "inf_tiltX": {}, "inf_tiltY": {}, )"
      R"("macro_tiltX": {}, "macro_tiltY": {}}}, )"
      R"("OisZCal": {{"oisZValid": {}, "oisZBias": {}, "oisZOffset": {}, "oisZGain": {}, )"
      R"("values": [{}]}})",
      curve.valid, curve.inf_win_count, curve.macro_win_count,
      floats(curve.inf_win, kFieldCurveWindows), floats(curve.macro_win, kFieldCurveWindows),
      Number(curve.inf_tiltX), Number(curve.inf_tiltY), Number(curve.macro_tiltX),
      Number(curve.macro_tiltY), z.oisZValid, z.oisZBias, z.oisZOffset, z.oisZGain,
      floats(values, kZValues));
}

/// Named integer and float fields, each after a comma.
template <size_t Integers, size_t Floats>
void PutFields(std::string& json, const std::pair<const char*, int64_t> (&integers)[Integers],
               const std::pair<const char*, float> (&floats)[Floats]) {
  // A comma goes before each field, so `json` must already hold a member when this is called; both
  // callers begin with "result". The table lengths are deduced from the arrays, so adding a row
  // needs no other change. Integers are widened to int64_t, which holds signed values and 32-bit
  // unsigned ones alike.
  for (const auto& [name, value] : integers) {
    json += fmt::format(R"(, "{}": {})", name, value);
  }
  // Number takes a double, so the float is widened and then printed with the digits that give that
  // double back: 0.1f comes out as 0.10000000149011612. The writer thus gets the float's exact
  // value, not a rounded one. Infinities and NaN come out as quoted names.
  for (const auto& [name, value] : floats) {
    json += fmt::format(R"(, "{}": {})", name, Number(value));
  }
}

/// The focus-sensor record that the parser fills from a cleared one, as far as the common
/// calibration sub-block decides it, under the sub-block's field names.
std::string FocusSensorCommon(CNVMParserDualCamera& parser) {
  // Answers calls this when the record has a "GetAPSCalData" entry. FocusSensorFields reports much
  // the same record under the members' names; this one translates to the sub-block's names. The
  // text is collected without braces, which the return adds at the end.
  auto cal = std::make_unique<sApsCalData>();
  const int result = parser.GetAPSCalData(cal.get(), eLensApsCalibrationSource{});
  const sApsCalData& a = *cal;
  std::string json = fmt::format(R"("result": {})", result);
  // Left the writer's key, right the member, and a name may stand on both sides with different
  // meanings. The key "apsModeFlag1" is the first byte of apsCalFlag3, while the member
  // apsModeFlag1 is reported as "apsModeFlag5". In FocusSensorFields the key "apsModeFlag1" does
  // mean that member, so rows can't be copied from one table to the other.
  const std::pair<const char*, int64_t> integers[] = {
      {"cameraVersion", a.cameraVersion},
      {"cameraBuild", a.cameraBuild},
      {"cameraProject", a.cameraModule},
      {"integratorPlantCode", a.integratorPlantCode},
      {"cameraConfig", a.cameraConfig},
      {"apsCalByte3", a.apsCalByte3},
      {"apsCalSource", a.apsCalSource},
      {"apsCurrentBiasReg", a.apsCurrentBiasReg},
      {"afeOffsetReg", a.afeOffsetReg},
      {"afeOffsetRegC", a.afeOffsetRegC},
      {"afeGainReg", a.afeGainReg},
      {"oisBiasReg", a.oisBiasReg},
      {"controllerVersion", a.controllerVersion},
      {"controllerVersionIL", a.controllerVersionIL},
      {"controllerVersionAbrun", a.controllerVersionInverseDamp},
      // The sub-block's first two mode flags are the two bytes of one record word, in order.
      {"apsModeFlag1", reinterpret_cast<const uint8_t*>(&a.apsCalFlag3)[0]},
      {"apsModeFlag2", reinterpret_cast<const uint8_t*>(&a.apsCalFlag3)[1]},
      {"apsModeFlag5", a.apsModeFlag1},
      {"apsComCalPresent", a.apsModeFlag2},
      {"apsModeFlag3", a.apsCalFlag4},
      {"apsModeFlag4", a.apsCalFlag5},
      {"apsExtraWordValid", a.veResFreqValid},
      {"apsExtraWord", a.apsRefCode},
      {"apsExtendedValid", a.apsCalFlag1},
      {"apsReservedHalf", a.apsAuxShort},
      {"apsCalibrationOption", a.apsCalibrationOption},
      {"apsComCalWord1", a.emCouplingAux_p},
      {"apsComCalWord2", a.emCouplingAux_n},
      {"apsCalTempAInt", a.calTempAWhole},
      {"apsCalTempBInt", a.calTempBWhole},
      {"apsComCalFixedValue", a.pflAuxQ8},
      {"linear_zLaser_BottomLin", a.linear_zLaser_BottomLin},
      {"linear_zLaser_TopLin", a.linear_zLaser_TopLin},
      {"infdPeak", a.infdPeak},
      {"mcupPeak", a.mcupPeak},
      {"thirdPeak", a.afPeakAux},
      {"afResSaddleValid", a.apsCalFlag2},
      {"viscoElasticLowTempValid", a.veModelValid},
      {"viscoElasticHighTempValid", a.veTempValid},
      {"endstopAdcOffset", a.eflDeltaCode},
      {"endstop_MI_Delta", a.endstop_MI_Delta},
      {"linearRangeBottomDAC", a.deltaCode1},
      {"linearRangeTopDAC", a.deltaCode2},
      {"linearRangeExtraDAC", a.deltaCode3},
      {"Bottom_endStop_DAC", a.Bottom_endStop_DAC},
      {"linear_Bottom_Delta_DAC", a.linear_Bottom_Delta_DAC},
      {"linear_Top_Delta_DAC", a.linear_Top_Delta_DAC},
      {"Top_endStop_DAC", a.Top_endStop_DAC},
      {"aps_topFullLinearRegionDAC", a.aps_topFullLinearRegionDAC},
      {"aps_bottomFullLinearRegionDAC", a.aps_bottomFullLinearRegionDAC},
      {"aps_topFullLinearRegionADC", a.aps_topFullLinearRegionADC},
      {"aps_bottomFullLinearRegionADC", a.aps_bottomFullLinearRegionADC},
  };
  // The same translation for the floats. Some members have general names and get their meaning
  // from the key: deltaTemp1, deltaTemp2 and deltaTemp3 are the bottom, top and extra positions of
  // the linear range, and the keys that start with "tele_" come from the members that end in
  // "_Tele". The pair's type is float, so integer members belong in the table above.
  const std::pair<const char*, float> floats[] = {
      {"afLimitChartDistance", a.apsControllerParam},
      {"apsScaleLimitHigh", a.apsGainHigh},
      {"apsScaleLimitLow", a.apsGainLow},
      {"EFL_Temp_Delta_Offset", a.EFL_Temp_Delta_Offset},
      {"apsReservedWord", a.apsAuxWord},
      {"Cross_AF_emCoupling_C0", a.Cross_AF_emCoupling_C0},
      {"Cross_AF_emCoupling_C1", a.Cross_AF_emCoupling_C1},
      {"coil_init_temp", a.coilInitTemp_Delta},
      {"ApsInitialTemp_Delta", a.ApsInitialTemp_Delta},
      {"vcmHigherPrecision", a.vcmHigherPrecision},
      {"vcmSensitivity", a.vcmSensitivity},
      {"vcmSensitivityMaPerUm", a.vcmSensitivityInverse},
      {"ois_inter_b1", a.ois_inter_b1},
      {"ois_inter_b2", a.ois_inter_b2},
      {"PFL_chart_distance", a.PFL_chart_distance},
      {"pflChartDistanceCopy", a.chartDistanceA},
      {"chartDistanceSigned", a.chartDistanceB},
      {"singleModulePFL", a.singleModulePFL},
      {"aps_EFL_Model_T", a.aps_EFL_Model_T},
      {"EFL_Temp_Delta", a.EFL_Temp_Delta},
      {"apsCalTempA", a.calTempA},
      {"apsCalTempB", a.calTempB},
      {"aps_topFullLinearRegionZPos", a.aps_topFullLinearRegionZPos},
      {"aps_bottomFullLinearRegionZPos", a.aps_bottomFullLinearRegionZPos},
      {"afResFrequencyQSaddle", a.afResFreqQSaddle},
      {"afResFrequencyPhaseSaddle", a.afResFreqPhaseSaddle},
      {"afResSaddleScale", a.apsQScale},
      {"apsProjectParam", a.apsControllerParam4},
      {"apsGain1", a.apsLimitRatioA},
      {"apsGain2", a.apsLimitRatioB},
      {"APS_Delta_C0", a.APS_Delta_C0},
      {"APS_Delta_C1", a.APS_Delta_C1},
      {"APS_Delta_C2", a.APS_Delta_C2},
      {"APS_Lin_C0", a.APS_Lin_C0},
      {"APS_Lin_C1", a.APS_Lin_C1},
      {"beta_Delta", a.beta_Delta},
      {"alpha_Delta", a.alpha_Delta},
      {"APS_Delta_A1", a.APS_Delta_A1},
      {"APS_Delta_A2", a.APS_Delta_A2},
      {"rho_Delta", a.rho_Delta},
      {"Bz_emCoupling_p_Delta", a.Bz_emCoupling_p_Delta},
      {"Bz_emCoupling_n_Delta", a.Bz_emCoupling_n_Delta},
      {"aps_vcm_c0_mAum", a.aps_vcm_c0_mAum},
      {"aps_vcm_c1_mAum", a.aps_vcm_c1_mAum},
      {"aps_vcm_c2_mAum", a.aps_vcm_c2_mAum},
      {"aps_vcm_c3_mAum", a.aps_vcm_c3_mAum},
      {"PFL_Temp_Delta", a.PFL_Temp_Delta},
      {"afResFrequency", a.afResFreq},
      {"afResFrequencyQ", a.afResFreqQ},
      {"pAps_B_zPos", a.pAps_B_zPos},
      {"coilInitialRes_Delta", a.coilInitialRes_Delta},
      {"endstop_APS_Delta_temp", a.endstop_APS_Delta_temp},
      {"linearRangeBottomPos", a.deltaTemp1},
      {"linearRangeTopPos", a.deltaTemp2},
      {"linearRangeExtraPos", a.deltaTemp3},
      {"aps_bottomEndStop_zPos", a.aps_bottomEndStop_zPos},
      {"aps_topEndStop_zPos", a.aps_topEndStop_zPos},
      {"viscoElasticLowTempTau1", a.VE_LowTemp_tau1},
      {"viscoElasticLowTempTau2", a.VE_LowTemp_tau2},
      {"viscoElasticLowTempRho1", a.VE_LowTemp_rho1},
      {"viscoElasticLowTempRho2", a.VE_LowTemp_rho2},
      {"viscoElasticHighTempTau1", a.VE_HighTemp_tau1},
      {"viscoElasticHighTempTau2", a.VE_HighTemp_tau2},
      {"viscoElasticHighTempRho1", a.VE_HighTemp_rho1},
      {"viscoElasticHighTempRho2", a.VE_HighTemp_rho2},
      {"viscoElasticLowTemp", a.VE_LowTemp},
      {"viscoElasticHighTemp", a.VE_HighTemp},
      {"afResFrequencyHTemp", a.afResFreqHTemp},
      {"afResFrequencyQHTemp", a.afResFreqQHTemp},
      {"afResFrequencyQSaddleHTemp", a.afResFreqQSaddleHTemp},
      {"aps_vcm_c0_ummA", a.aps_vcm_c0_ummA},
      {"aps_vcm_c1_ummA", a.aps_vcm_c1_ummA},
      {"aps_vcm_c2_ummA", a.aps_vcm_c2_ummA},
      {"aps_vcm_c3_ummA", a.aps_vcm_c3_ummA},
      {"ois_inter_c0", a.ois_inter_c0},
      {"ois_inter_c1", a.ois_inter_c1},
      {"ois_inter_c2", a.ois_inter_c2},
      {"ois_inter_c3", a.ois_inter_c3},
      {"ois_inter_c4", a.ois_inter_c4},
      {"ois_inter_c5", a.ois_inter_c5},
      {"ois_inter_c0_M", a.ois_inter_c0_M},
      {"ois_inter_c1_M", a.ois_inter_c1_M},
      {"ois_inter_c2_M", a.ois_inter_c2_M},
      {"ois_inter_c3_M", a.ois_inter_c3_M},
      {"ois_inter_c4_M", a.ois_inter_c4_M},
      {"ois_inter_c5_M", a.ois_inter_c5_M},
      {"tele_ois_inter_c0", a.ois_inter_c0_Tele},
      {"tele_ois_inter_c1", a.ois_inter_c1_Tele},
      {"tele_ois_inter_c2", a.ois_inter_c2_Tele},
      {"tele_ois_inter_c3", a.ois_inter_c3_Tele},
      {"tele_ois_inter_c4", a.ois_inter_c4_Tele},
      {"tele_ois_inter_c5", a.ois_inter_c5_Tele},
      {"tele_ois_inter_c0_M", a.ois_inter_c0_M_Tele},
      {"tele_ois_inter_c1_M", a.ois_inter_c1_M_Tele},
      {"tele_ois_inter_c2_M", a.ois_inter_c2_M_Tele},
      {"tele_ois_inter_c3_M", a.ois_inter_c3_M_Tele},
      {"tele_ois_inter_c4_M", a.ois_inter_c4_M_Tele},
      {"tele_ois_inter_c5_M", a.ois_inter_c5_M_Tele},
  };
  PutFields(json, integers, floats);
  // An array doesn't fit the name-and-value rows of PutFields, so the five chart distances are
  // added by hand, with the comma that the earlier members call for.
  json += fmt::format(R"(, "chartDistance": [{}, {}, {}, {}, {}])", Number(a.chartDistance[0]),
                      Number(a.chartDistance[1]), Number(a.chartDistance[2]),
                      Number(a.chartDistance[3]), Number(a.chartDistance[4]));
  return "{" + json + "}";
}

/// The lines of `log` that `wanted` takes, as a JSON list's items.
template <typename Wanted>
std::string LinesOf(const std::string& log, Wanted wanted) {
  // Turns a log into quoted items for the inside of a JSON list, in the log's order. The lines are
  // quoted as they stand, without escaping, so `wanted` should pick lines that hold no quotation
  // marks or backslashes. A log that ends in a newline gives no extra empty line, as std::getline
  // stops there.
  std::string json;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    // `wanted` is called once for each line, from first to last, including lines it turns down.
    // FocusViews relies on this, since its predicate remembers the line before.
    if (wanted(line)) {
      // Testing json for emptiness is enough to place the separators, even if the first chosen
      // line is empty: that line still adds its two quotation marks, so the next one gets a comma.
      json += fmt::format(R"({}"{}")", json.empty() ? "" : ", ", line);
    }
  }
  return json;
}

/// The focus-sensor record that the parser fills from a cleared one when asked for `source`,
/// under the record's own names, with the lines that the call printed about it.
std::string FocusSensorFields(CNVMParserDualCamera& parser, uint32_t source = 0,
                              bool withLines = false) {
  // Each call works on its own cleared record, so asking for one source after another shows what
  // that source gives and nothing left over from the one before.
  auto cal = std::make_unique<sApsCalData>();
  // LogTake returns the log and empties it. Taking it before the call throws away older lines, and
  // taking it after leaves `log` with this call's lines. The price is that the rig's log is gone
  // afterwards, which is why Parse stores the parse's log before an accessor runs.
  vrm::CNativeRig::LogTake();
  const int result = parser.GetAPSCalData(cal.get(), eLensApsCalibrationSource{source});
  const std::string log = vrm::CNativeRig::LogTake();
  const sApsCalData& a = *cal;
  // `source` is what was asked for and apsCalSource is what the record says, so the answer shows
  // both the outcome and the choice that the parser noted.
  std::string json = fmt::format(R"("result": {}, "apsCalSource": {})", result, a.apsCalSource);
  // In this table the key is the member's name throughout, unlike in FocusSensorCommon.
  // apsCalFlag3 is given here as one number, where that function splits it into its two bytes.
  const std::pair<const char*, int64_t> integers[] = {
      {"cameraVersion", a.cameraVersion},
      {"cameraBuild", a.cameraBuild},
      {"cameraModule", a.cameraModule},
      {"integratorPlantCode", a.integratorPlantCode},
      {"cameraConfig", a.cameraConfig},
      {"apsCalibrationOption", a.apsCalibrationOption},
      {"apsCalByte3", a.apsCalByte3},
      {"controllerVersion", a.controllerVersion},
      {"controllerVersionIL", a.controllerVersionIL},
      {"controllerVersionInverseDamp", a.controllerVersionInverseDamp},
      {"apsCurrentBiasReg", a.apsCurrentBiasReg},
      {"afeOffsetReg", a.afeOffsetReg},
      {"afeOffsetRegC", a.afeOffsetRegC},
      {"afeGainReg", a.afeGainReg},
      {"oisBiasReg", a.oisBiasReg},
      {"oisAuxReg", a.oisAuxReg},
      {"aps_EFL", a.aps_EFL},
      {"EFL", a.EFL},
      {"calTempBWhole", a.calTempBWhole},
      {"calTempAWhole", a.calTempAWhole},
      {"Bottom_endStop_DAC", a.Bottom_endStop_DAC},
      {"Top_endStop_DAC", a.Top_endStop_DAC},
      {"linear_Bottom_Delta_DAC", a.linear_Bottom_Delta_DAC},
      {"linear_Top_Delta_DAC", a.linear_Top_Delta_DAC},
      {"emCouplingAux_p", a.emCouplingAux_p},
      {"emCouplingAux_n", a.emCouplingAux_n},
      {"apsAuxShort", a.apsAuxShort},
      {"deltaCode1", a.deltaCode1},
      {"deltaCode2", a.deltaCode2},
      {"deltaCode3", a.deltaCode3},
      {"linear_zLaser_BottomLin", a.linear_zLaser_BottomLin},
      {"linear_zLaser_TopLin", a.linear_zLaser_TopLin},
      {"endstop_MI_Delta", a.endstop_MI_Delta},
      {"eflDeltaCode", a.eflDeltaCode},
      {"pflAuxQ8", a.pflAuxQ8},
      {"infdPeak", a.infdPeak},
      {"mcupPeak", a.mcupPeak},
      {"afPeakAux", a.afPeakAux},
      {"apsCalFlag1", a.apsCalFlag1},
      {"apsCalFlag2", a.apsCalFlag2},
      {"aps_bottomFullLinearRegionADC", a.aps_bottomFullLinearRegionADC},
      {"aps_topFullLinearRegionADC", a.aps_topFullLinearRegionADC},
      {"aps_bottomFullLinearRegionDAC", a.aps_bottomFullLinearRegionDAC},
      {"aps_topFullLinearRegionDAC", a.aps_topFullLinearRegionDAC},
      {"apsCalFlag3", a.apsCalFlag3},
      {"veModelValid", a.veModelValid},
      {"veTempValid", a.veTempValid},
      {"veResFreqValid", a.veResFreqValid},
      {"apsRefCode", a.apsRefCode},
      {"apsCalFlag4", a.apsCalFlag4},
      {"apsCalFlag5", a.apsCalFlag5},
      {"apsModeFlag1", a.apsModeFlag1},
      {"apsModeFlag2", a.apsModeFlag2},
      {"apsModeFlag3", a.apsModeFlag3},
      {"apsModeFlag4", a.apsModeFlag4},
      {"apsCalFlag6", a.apsCalFlag6},
      {"apsAuxCode1", a.apsAuxCode1},
      {"apsAuxCode2", a.apsAuxCode2},
      {"apsAuxCodesDefault", a.apsAuxCodesDefault},
      {"APS_Delta_C0_f24", a.APS_Delta_C0_f24},
      {"APS_Delta_C1_f24", a.APS_Delta_C1_f24},
      {"APS_Delta_C2_f24", a.APS_Delta_C2_f24},
      {"APS_Delta_C3_f24", a.APS_Delta_C3_f24},
      {"apsCalFlag7", a.apsCalFlag7},
      {"apsCalFlag8", a.apsCalFlag8},
  };
  // This list goes further than the one in FocusSensorCommon: it has, for instance, APS_Delta_C3,
  // APS_Delta_A3, vcmSagUm and the apsExtCoef members, which that function doesn't report. A new
  // float member of the record belongs here under its own name.
  const std::pair<const char*, float> floats[] = {
      {"vcmSensitivity", a.vcmSensitivity},
      {"aps_EFL_Model_T", a.aps_EFL_Model_T},
      {"EFL_Model_Temp_COE", a.EFL_Model_Temp_COE},
      {"vcmHigherPrecision", a.vcmHigherPrecision},
      {"vcmSensitivityInverse", a.vcmSensitivityInverse},
      {"afResFreq", a.afResFreq},
      {"afResFreqQ", a.afResFreqQ},
      {"afResFreqHTemp", a.afResFreqHTemp},
      {"afResFreqQHTemp", a.afResFreqQHTemp},
      {"aps_bottomEndStop_zPos", a.aps_bottomEndStop_zPos},
      {"aps_topEndStop_zPos", a.aps_topEndStop_zPos},
      {"pAps_B_zPos", a.pAps_B_zPos},
      {"APS_Delta_C0", a.APS_Delta_C0},
      {"APS_Delta_C1", a.APS_Delta_C1},
      {"APS_Delta_C2", a.APS_Delta_C2},
      {"APS_Delta_C3", a.APS_Delta_C3},
      {"APS_Delta_A1", a.APS_Delta_A1},
      {"APS_Delta_A2", a.APS_Delta_A2},
      {"APS_Delta_A3", a.APS_Delta_A3},
      {"alpha_Delta", a.alpha_Delta},
      {"beta_Delta", a.beta_Delta},
      {"rho_Delta", a.rho_Delta},
      {"ApsInitialTemp_Delta", a.ApsInitialTemp_Delta},
      {"coilInitTemp_Delta", a.coilInitTemp_Delta},
      {"APS_Lin_C0", a.APS_Lin_C0},
      {"APS_Lin_C1", a.APS_Lin_C1},
      {"Bz_emCoupling_p_Delta", a.Bz_emCoupling_p_Delta},
      {"Bz_emCoupling_n_Delta", a.Bz_emCoupling_n_Delta},
      {"Cross_AF_emCoupling_C0", a.Cross_AF_emCoupling_C0},
      {"Cross_AF_emCoupling_C1", a.Cross_AF_emCoupling_C1},
      {"aps_vcm_c0_mAum", a.aps_vcm_c0_mAum},
      {"aps_vcm_c1_mAum", a.aps_vcm_c1_mAum},
      {"aps_vcm_c2_mAum", a.aps_vcm_c2_mAum},
      {"aps_vcm_c3_mAum", a.aps_vcm_c3_mAum},
      {"aps_vcm_c0_ummA", a.aps_vcm_c0_ummA},
      {"aps_vcm_c1_ummA", a.aps_vcm_c1_ummA},
      {"aps_vcm_c2_ummA", a.aps_vcm_c2_ummA},
      {"aps_vcm_c3_ummA", a.aps_vcm_c3_ummA},
      {"apsAuxWord", a.apsAuxWord},
      {"deltaTemp1", a.deltaTemp1},
      {"deltaTemp2", a.deltaTemp2},
      {"deltaTemp3", a.deltaTemp3},
      {"endstop_APS_Delta_temp", a.endstop_APS_Delta_temp},
      {"EFL_Temp_Delta", a.EFL_Temp_Delta},
      {"PFL_Temp_Delta", a.PFL_Temp_Delta},
      {"singleModulePFL", a.singleModulePFL},
      {"PFL_chart_distance", a.PFL_chart_distance},
      {"apsControllerParam", a.apsControllerParam},
      {"calTempA", a.calTempA},
      {"calTempB", a.calTempB},
      {"chartDistanceA", a.chartDistanceA},
      {"chartDistanceB", a.chartDistanceB},
      {"vcmSagUm", a.vcmSagUm},
      {"afResFreqQSaddle", a.afResFreqQSaddle},
      {"afResFreqQSaddleHTemp", a.afResFreqQSaddleHTemp},
      {"aps_bottomFullLinearRegionZPos", a.aps_bottomFullLinearRegionZPos},
      {"aps_topFullLinearRegionZPos", a.aps_topFullLinearRegionZPos},
      {"apsGainLow", a.apsGainLow},
      {"apsGainHigh", a.apsGainHigh},
      {"EFL_Temp_Delta_Offset", a.EFL_Temp_Delta_Offset},
      {"apsQScale", a.apsQScale},
      {"apsExtCoefB", a.apsExtCoefB},
      {"apsExtCoefC", a.apsExtCoefC},
      {"apsExtCoefA", a.apsExtCoefA},
      {"apsExtCoefD", a.apsExtCoefD},
      {"apsControllerParam2", a.apsControllerParam2},
      {"apsLimitRatioA", a.apsLimitRatioA},
      {"apsLimitRatioB", a.apsLimitRatioB},
      {"apsControllerParam3", a.apsControllerParam3},
      {"apsControllerParam4", a.apsControllerParam4},
      {"vcmSagUmStereo", a.vcmSagUmStereo},
      {"ois_inter_c0", a.ois_inter_c0},
      {"ois_inter_c1", a.ois_inter_c1},
      {"ois_inter_c2", a.ois_inter_c2},
      {"ois_inter_c3", a.ois_inter_c3},
      {"ois_inter_c4", a.ois_inter_c4},
      {"ois_inter_c5", a.ois_inter_c5},
      {"ois_inter_c0_M", a.ois_inter_c0_M},
      {"ois_inter_c1_M", a.ois_inter_c1_M},
      {"ois_inter_c2_M", a.ois_inter_c2_M},
      {"ois_inter_c3_M", a.ois_inter_c3_M},
      {"ois_inter_c4_M", a.ois_inter_c4_M},
      {"ois_inter_c5_M", a.ois_inter_c5_M},
      {"ois_inter_c0_Tele", a.ois_inter_c0_Tele},
      {"ois_inter_c1_Tele", a.ois_inter_c1_Tele},
      {"ois_inter_c2_Tele", a.ois_inter_c2_Tele},
      {"ois_inter_c3_Tele", a.ois_inter_c3_Tele},
      {"ois_inter_c4_Tele", a.ois_inter_c4_Tele},
      {"ois_inter_c5_Tele", a.ois_inter_c5_Tele},
      {"ois_inter_c0_M_Tele", a.ois_inter_c0_M_Tele},
      {"ois_inter_c1_M_Tele", a.ois_inter_c1_M_Tele},
      {"ois_inter_c2_M_Tele", a.ois_inter_c2_M_Tele},
      {"ois_inter_c3_M_Tele", a.ois_inter_c3_M_Tele},
      {"ois_inter_c4_M_Tele", a.ois_inter_c4_M_Tele},
      {"ois_inter_c5_M_Tele", a.ois_inter_c5_M_Tele},
      {"ois_inter_b1", a.ois_inter_b1},
      {"ois_inter_b2", a.ois_inter_b2},
      {"VE_LowTemp_tau1", a.VE_LowTemp_tau1},
      {"VE_LowTemp_tau2", a.VE_LowTemp_tau2},
      {"VE_LowTemp_rho1", a.VE_LowTemp_rho1},
      {"VE_LowTemp_rho2", a.VE_LowTemp_rho2},
      {"VE_resFreqHTemp", a.VE_resFreqHTemp},
      {"VE_resFreqQHTemp", a.VE_resFreqQHTemp},
      {"VE_LowTemp", a.VE_LowTemp},
      {"VE_HighTemp_tau1", a.VE_HighTemp_tau1},
      {"VE_HighTemp_tau2", a.VE_HighTemp_tau2},
      {"VE_HighTemp_rho1", a.VE_HighTemp_rho1},
      {"VE_HighTemp_rho2", a.VE_HighTemp_rho2},
      {"VE_HighTemp", a.VE_HighTemp},
  };
  PutFields(json, integers, floats);
  // The two arrays of the record follow by hand, as PutFields takes single values.
  json += fmt::format(R"(, "chartDistance": [{}, {}, {}, {}, {}], )"
                      R"("apsCalFlags9": [{}, {}, {}, {}])",
                      Number(a.chartDistance[0]), Number(a.chartDistance[1]),
                      Number(a.chartDistance[2]), Number(a.chartDistance[3]),
                      Number(a.chartDistance[4]), a.apsCalFlags9[0], a.apsCalFlags9[1],
                      a.apsCalFlags9[2], a.apsCalFlags9[3]);
  // The lines are added on request, because the record for a single source holds the fields alone.
  // Two kinds are kept: those that name GetAPSCalData and those that say some data wasn't updated.
  // Other lines that the call prints are left out and so aren't judged.
  if (withLines) {
    json += fmt::format(R"(, "lines": [{}])", LinesOf(log, [](const std::string& line) {
                          return line.find("GetAPSCalData") != std::string::npos ||
                                 line.find("Some APS data not updated") != std::string::npos;
                        }));
  }
  return "{" + json + "}";
}

/// The focus-sensor record and the lines printed for each source that a caller may ask for.
std::string FocusSensorSources(CNVMParserDualCamera& parser) {
  std::string json;
  // Sources 0 to 3 become the keys "0" to "3" of one object, each with the fields and the lines of
  // its own call. The parser is the same throughout; the record and the log start afresh in
  // FocusSensorFields.
  for (uint32_t source = 0; source < 4; ++source) {
    json += fmt::format(R"({}"{}": {})", source == 0 ? "" : ", ", source,
                        FocusSensorFields(parser, source, true));
  }
  return "{" + json + "}";
}

/// A float's 32-bit pattern: the distortion readers copy some values into the focus-sensor record
/// bit for bit.
uint32_t Bits(float value) {
  // Used where comparing as numbers would lose something. 1.0f gives 0x3F800000, printed as
  // 1065353216, and a pattern that would be a NaN is still compared exactly, while Number would
  // turn it into a name. The copy avoids reading a float through an integer pointer.
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

/// The fields of the focus-sensor record, filled from a cleared one, that the distortion and
/// overlay distortion readers decide.
std::string DistortionFocus(CNVMParserDualCamera& parser) {
  // Fills a fresh record from the zero source and reports what the distortion side puts into it.
  // The result is left to the views that report the whole record.
  auto cal = std::make_unique<sApsCalData>();
  parser.GetAPSCalData(cal.get(), eLensApsCalibrationSource{});
  const sApsCalData& a = *cal;
  auto floats = [](const float* values, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      text += fmt::format("{}{}", i == 0 ? "" : ", ", Number(values[i]));
    }
    return text;
  };
  // Three fields go through Bits and are compared as integers: the two dynamic distortion factors
  // and the optical offset. The record on the writer's side must hold patterns for these three and
  // plain numbers for the rest. "apsChartValues" is the member chartZEstimate, kApsCharts values
  // long.
  return fmt::format(
      R"({{"dynamicDistortionFactor_m": {}, "dynamicDistortionFactor_b": {}, "EFL": {}, )"
      R"("aps_EFL": {}, "pflZEstimate": {}, "apsChartValues": [{}], "apsOpticalOffset": {}, )"
      R"("distCalAuxValues": [{}], "distCalAuxFlag": {}, "overlayValid": {}, )"
      R"("overlayWords": [{}, {}, {}], "overlayValues": [{}], "overlayWord": {}}})",
      Bits(a.dynamicDistortionFactor_m), Bits(a.dynamicDistortionFactor_b), a.EFL, a.aps_EFL,
      Number(a.pflZEstimate), floats(a.chartZEstimate, kApsCharts), Bits(a.apsOpticalOffset),
      floats(a.distCalAuxValues, 3), a.distCalAuxFlag, a.overlayValid, a.overlayWords[0],
      a.overlayWords[1], a.overlayWords[2], floats(a.overlayValues, 6), a.overlayWord);
}

/// The fields of the focus-sensor record, filled from a cleared one, that the extrinsic reader
/// decides: its thermal data, and with `charts` the header-1 reader's chart distances.
std::string ExtrinsicFocus(CNVMParserDualCamera& parser, bool charts) {
  // The text starts with a comma and adds one or two members, since FocusViews appends it to what
  // it has so far. It isn't a complete object by itself.
  auto cal = std::make_unique<sApsCalData>();
  parser.GetAPSCalData(cal.get(), eLensApsCalibrationSource{});
  const sApsCalData& a = *cal;
  std::string json = fmt::format(
      R"(, "ExtrinsicFocus": {{"aps_EFL_Model_T": {}, "EFL_Temp_Delta": {}, )"
      R"("EFL_Model_Temp_COE": {}}})",
      Number(a.aps_EFL_Model_T), Number(a.EFL_Temp_Delta), Number(a.EFL_Model_Temp_COE));
  // Four of the five chart distances are given, whereas FocusSensorCommon and FocusSensorFields
  // print five. They are left out unless the record has an entry for them.
  if (charts) {
    json += fmt::format(R"(, "ExtrinsicCharts": [{}, {}, {}, {}])", Number(a.chartDistance[0]),
                        Number(a.chartDistance[1]), Number(a.chartDistance[2]),
                        Number(a.chartDistance[3]));
  }
  return json;
}

/// The module's rotation correction, its angles when the parser answers 0.
std::string Rotation(CNVMParserDualCamera& parser) {
  // The five angles lie in one array, and their places give the names: 0 is the rotation, 1 and 2
  // the tilts in x and y, 3 the total tilt and 4 the diagonal field of view. For a non-zero result
  // the array isn't reported.
  sImageRotationCorrection rotation{};
  const int result = parser.GetImageRotationCorrection(&rotation);
  if (result != 0) {
    return fmt::format(R"({{"result": {}}})", result);
  }
  return fmt::format(
      R"({{"result": 0, "revision": {}, "rotation": {}, "x_tilt": {}, "y_tilt": {}, )"
      R"("total_tilt": {}, "diagonal_fov": {}}})",
      rotation.revision, Number(rotation.values[0]), Number(rotation.values[1]),
      Number(rotation.values[2]), Number(rotation.values[3]), Number(rotation.values[4]));
}

// Puts the larger records side by side as members for Answers. FocusSensor brings its own keys,
// "FieldCurve" and "OisZCal", so its text goes in without one. C++ doesn't fix the order in which
// these arguments are evaluated, so none of the helpers may count on another having run first;
// each starts from a record of its own.
std::string Records(CNVMParserDualCamera& parser) {
  return fmt::format(R"("GetDistortionCalData": {}, "GetDistortionOverlayCalData": {}, )"
                     R"("IsValidDistortionOverlayCalData": {}, "GetExtBaseCalData": {}, )"
                     R"("GetImageRotationCorrection": {}, "GetOISCalData": {}, {})",
                     Distortion(parser), Distortion(parser, true),
                     parser.IsValidDistortionOverlayCalData(), Extrinsic(parser), Rotation(parser),
                     Stabilisation(parser), FocusSensor(parser));
}

/// The registry lookups of a parse, one "<family> module <key> rev <revision>" line each.
std::string Lookups(const std::string& log) {
  // Both markers must be in the line, with the blanks around them, so a line that mentions just a
  // module or just a revision isn't taken for a lookup. The order of the lines is kept, which lets
  // the writer judge the order of the lookups too.
  return LinesOf(log, [](const std::string& line) {
    return line.find(" module ") != std::string::npos && line.find(" rev ") != std::string::npos;
  });
}

/// The lines of the corrections that the parser makes to a module's image as it walks it.
std::string Corrections(const std::string& log) {
  return LinesOf(log, [](const std::string& line) {
    return line.find(": hack for ") != std::string::npos ||
           line.find("were corrected in the FW") != std::string::npos;
  });
}

/// Which focus-sensor records the writer's record expects besides the parts that every image
/// reports.
struct sFocusSensorWanted {
  bool common = false;   // the common calibration's fields under the sub-block's names
  bool single = false;   // the fields under the record's names, for the automatic source
  bool sources = false;  // those for every source, with the lines each call printed
};

// Builds the whole JSON that the writer judges: whether the header was refused, the lookups, the
// corrections and the getters' answers. `log` is text taken earlier by the caller, because some
// helpers called from here empty the rig's log. `more` must be empty or begin with a comma. The
// cut tests call this too and drop the text: for them it is a way to run the accessors.
std::string Answers(CNVMParserDualCamera& parser, const uint8_t* image, size_t shadingBytes,
                    const std::string& log, sFocusSensorWanted wanted = {},
                    const std::string& more = {}) {
  // The newline in the searched text makes the message count just when the line ends there. The
  // optional parts each bring their own leading comma and are empty when not wanted, so the
  // getters object stays valid in each combination. The doubled braces at the end close that
  // object and the outer one.
  return fmt::format(
      R"({{"refused": {}, "lookups": [{}], "logged": [{}], "getters": {{{}, {}, {}, {}{}{}{}}}}})",
      log.find("NVM header revision invalid\n") != std::string::npos, Lookups(log),
      Corrections(log), BuildInfo(parser), Colour(parser, shadingBytes), Defects(parser, image),
      Records(parser),
      wanted.common ? ", \"GetAPSCalData\": " + FocusSensorCommon(parser) : std::string(),
      wanted.single ? ", \"FocusSensorRecord\": " + FocusSensorFields(parser) : std::string(),
      (wanted.sources ? ", \"FocusSensorSources\": " + FocusSensorSources(parser) : std::string()) +
          more);
}

// Declared ahead because FocusViews uses it before its definition.
bool Expects(const std::string& record_path, const char* key);

/// The stabilisation record's fields that only the later stabilisation readers write.
std::string StabilisationExtra(CNVMParserDualCamera& parser) {
  // A second, fresh copy of the stabilisation record for the fields that Stabilisation doesn't
  // print. They are kept apart so that the answers hold them just when the record asks for them;
  // the call's result is already in Stabilisation's answer.
  auto cal = std::make_unique<sOisCalData>();
  parser.GetOISCalData(cal.get());
  const sOisCalData& c = *cal;
  std::string limits;
  for (int i = 0; i < 8; ++i) {
    limits += fmt::format("{}{}", i == 0 ? "" : ", ", Number(c.contactLimits[i]));
  }
  return fmt::format(
      R"({{"oisModeFlag": {}, "neutralHallPositionCopy": [{}, {}], "contactLimits": [{}], )"
      R"("zulpControlParam": {}}})",
      c.oisModeFlag, c.neutralHallPositionCopy[0], c.neutralHallPositionCopy[1], limits,
      Number(c.zulpControlParam));
}

/// The views of the focus-sensor record that the record at `record_path` expects beside the
/// common ones, and the later stabilisation readers' further fields.
std::string FocusViews(CNVMParserDualCamera& parser, const std::string& record_path) {
  // Each view is built just when the record file names it, and begins with a comma, so the sum can
  // be passed to Answers as `more`. With no view named the text is empty and the answers are
  // unchanged.
  std::string json;
  if (Expects(record_path, "StabilisationExtra")) {
    json += ", \"StabilisationExtra\": " + StabilisationExtra(parser);
  }
  if (Expects(record_path, "DistortionFocus")) {
    json += ", \"DistortionFocus\": " + DistortionFocus(parser);
  }
  // What the debug entry lists of the distortion record (b = 1) and the extrinsic one (b = 0),
  // line by line.
  for (const auto& [key, b] : {std::pair{"DistortionListing", 1}, {"ExtrinsicListing", 0}}) {
    if (Expects(record_path, key)) {
      // The listing is printed, not returned, so the log is emptied before the call and taken
      // right after it. Older lines left in the log would otherwise pass for part of the listing.
      vrm::CNativeRig::LogTake();
      parser.SpecialFn(0, b, 0, 0);
      const std::string listed = vrm::CNativeRig::LogTake();
      json += fmt::format(R"(, "{}": [{}])", key,
                          LinesOf(listed, [diagnostic = false](const std::string& line) mutable {
                            // Only the listing: not what the parse it runs reports, nor the end
                            // of a report's line.
                            const bool report =
                                line.rfind("ERR: ", 0) == 0 || line.rfind("WRN: ", 0) == 0;
                            // Drops lines that begin with "ERR: " or "WRN: ", and an empty line
                            // that directly follows one. For the lines "ERR: x", "", "a", "" the
                            // result is "a", "": the first empty line belongs to the report, the
                            // second to the listing.
                            const bool wanted = !report && !(diagnostic && line.empty());
                            // Set after `wanted` has been worked out, because until then it still
                            // has to speak of the line before. The lambda is mutable for this, and
                            // as it is made anew for each listing the memory starts at false.
                            diagnostic = report;
                            return wanted;
                          }));
    }
  }
  // A further view of the same record: three members that DistortionFocus leaves out, with the two
  // doubles given as a list.
  if (Expects(record_path, "DistortionFocusH2")) {
    auto aps = std::make_unique<sApsCalData>();
    parser.GetAPSCalData(aps.get(), eLensApsCalibrationSource{});
    json += fmt::format(R"(, "DistortionFocusH2": {{"distCalAuxWord": {}, "distCalAuxValue": {}, )"
                        R"("distCalAuxDouble": [{}, {}]}})",
                        aps->distCalAuxWord, Number(aps->distCalAuxValue),
                        Number(aps->distCalAuxDouble[0]), Number(aps->distCalAuxDouble[1]));
  }
  // "ExtrinsicCharts" is looked for inside this branch, so a record that names it without
  // "ExtrinsicFocus" gets neither.
  if (Expects(record_path, "ExtrinsicFocus")) {
    json += ExtrinsicFocus(parser, Expects(record_path, "ExtrinsicCharts"));
  }
  return json;
}

/// Whether the record expects `key` among the getters.
bool Expects(const std::string& record_path, const char* key) {
  // A search of the record's text, not a JSON parse: the key counts wherever it stands in the
  // file. A file that can't be read gives no bytes and so the answer false. The file is read anew
  // for each question, so the record must stay in place until the answers are built.
  const std::vector<uint8_t> raw = testing::ReadBytes(record_path);
  // The quotation marks are part of the search and keep keys apart that begin alike:
  // "DistortionFocus" isn't found in a record that has just "DistortionFocusH2".
  return std::string(raw.begin(), raw.end()).find(fmt::format("\"{}\"", key)) != std::string::npos;
}

/// The bytes of the shading grid that the record expects, which sizes the caller's room.
size_t ShadingBytes(const std::string& record_path) {
  // Takes the size from the record because GetLSC is handed a buffer and its length, and the
  // answer must have as many digits as the record's table. The search depends on how the writer
  // spaces its JSON, with one blank after the colon, and it stops at the first "table" in the
  // file.
  const std::vector<uint8_t> raw = testing::ReadBytes(record_path);
  const std::string text(raw.begin(), raw.end());
  const size_t table = text.find("\"table\": \"");
  EXPECT_NE(table, std::string::npos);
  // 10 is the length of the searched text, counting its quotation marks, the colon and the blank,
  // so `first` is the first hex digit. The two must be changed together.
  const size_t first = table + 10;
  // Two digits make a byte: for "table": "0a1b2c" the closing mark lies 6 characters on, which
  // gives 3 bytes. An empty table gives 0.
  return (text.find('"', first) - first) / 2;
}

using WriterSectioned = testing::WriterTest;

/// The parser over the first `length` bytes of a copy of `made`, and what it logged.
struct sParsed {
  // The order of these members matters. The parser is made with pointers to the image and the
  // sensor, and C++ destroys members in reverse order, so the parser goes first while both are
  // still there. Moving `parser` above them would leave it with dead pointers during its
  // destructor.
  std::unique_ptr<uint8_t[]> image;
  testing::CSectionParent sensor;
  // Owns what IsSupported returned, and is null when that function turned the image down; callers
  // have to look before they use it.
  std::unique_ptr<CNVMParserDualCamera> parser;
  // What was logged while the parser was being made, set aside before the accessors add to the
  // rig's log or empty it.
  std::string log;
};

// Returned through a unique_ptr so that the struct stays at one address: the parser is given the
// address of `sensor`, and moving the struct itself would leave that pointer behind. `length` must
// not exceed made.size(), since ExactCopy takes that many bytes from `made`.
std::unique_ptr<sParsed> Parse(const std::vector<uint8_t>& made, size_t length,
                               uint32_t headerOffset) {
  auto parsed = std::make_unique<sParsed>();
  parsed->image = testing::ExactCopy(made, length);
  // Empties the log, so that what is taken after the parse doesn't include lines of the fixture
  // before.
  vrm::CNativeRig::LogTake();
  // The length passed on is that of the copy, not of the writer's image, so for a cut image the
  // parser is told where the bytes really end. The name and kSensorId are the same for all
  // fixtures; just the header's offset varies.
  parsed->parser.reset(
      CNVMParserDualCamera::IsSupported("IMX403NVMV2", &parsed->sensor, parsed->image.get(),
                                        kSensorId, headerOffset, static_cast<uint32_t>(length)));
  parsed->log = vrm::CNativeRig::LogTake();
  return parsed;
}

/// Runs `check(fixture, image, record path)` over every sectioned image that the writer makes.
template <typename Check>
void ForEachImage(Check check) {
  // The two image tests differ in `check` alone. An ASSERT that fails inside `check` returns from
  // that function object, so the loop goes on with the next image.
  for (const sSectionedFixture& fixture : kFixtures) {
    SCOPED_TRACE(fixture.name);
    std::string record_path;
    const std::vector<uint8_t> made =
        testing::WriterFixture(std::string("sectioned-") + fixture.name, &record_path);
    // No bytes means that the writer failed or its file couldn't be read. This ASSERT returns from
    // ForEachImage itself, so the remaining fixtures are skipped, unlike after a failure inside
    // `check`.
    ASSERT_FALSE(made.empty());
    check(fixture, made, record_path);
  }
}

TEST_F(WriterSectioned, EachHeaderRevisionGivesTheWritersReadersAndAnswers) {
  ForEachImage([](const sSectionedFixture& fixture, const std::vector<uint8_t>& made,
                  const std::string& record_path) {
    // The image at its full length: here the parser has to accept it, and the next line stops this
    // fixture if it doesn't.
    const auto parsed = Parse(made, made.size(), fixture.headerOffset);
    ASSERT_NE(parsed->parser, nullptr);
    // An exit status of 0 is the writer's word that the answers match the record. The record also
    // steers the questions: it sizes the shading buffer and says which focus-sensor views are
    // built. FocusViews is an argument, so it has run before Answers starts; the log lines it
    // takes from the rig don't touch parsed->log.
    EXPECT_EQ(testing::WriterJudges(record_path, fixture.name,
                                    Answers(*parsed->parser, parsed->image.get(),
                                            ShadingBytes(record_path), parsed->log,
                                            {Expects(record_path, "GetAPSCalData"),
                                             Expects(record_path, "FocusSensorRecord"),
                                             Expects(record_path, "FocusSensorSources")},
                                            FocusViews(*parsed->parser, record_path))),
              0);
  });
}

// An image cut at the start or end of any block: every accessor answers from what is left, and
// nothing is read past the cut.
TEST_F(WriterSectioned, AnImageCutAtEachBlockBoundaryReadsNothingPastItsEnd) {
  ForEachImage([](const sSectionedFixture& fixture, const std::vector<uint8_t>& made,
                  const std::string& record_path) {
    const std::vector<uint32_t> cuts = testing::WriterNumbers("cuts " + record_path);
    // Without this an empty list, for instance from a writer that failed to start, would let the
    // test pass without a single cut having been tried.
    ASSERT_FALSE(cuts.empty());
    for (uint32_t cut : cuts) {
      SCOPED_TRACE(cut);
      // Each cut gets a new copy, sensor and parser, so nothing read from a longer copy can hide a
      // read past the end of this one. The header's offset isn't adjusted: for the image whose
      // header is at 0x300, a cut below that leaves the header outside the copy.
      const auto parsed = Parse(made, cut, fixture.headerOffset);
      // A null parser is a fair outcome for a cut image, for example when too little of the header
      // is left, so it isn't a failure here as it is in the test above.
      if (parsed->parser != nullptr) {
        // The largest grid that a shading reader here gives.
        Answers(*parsed->parser, parsed->image.get(), 1140, parsed->log, {true, true, true});
      }
    }
  });
}

/// The factory-data blocks that the writer makes, each with the fixture of the module image whose
/// reader takes its entry.
struct sFactoryFixture {
  // "factory-" is put before this to make the writer's fixture name.
  const char* name;
  // "sectioned-" is put before this, as for kFixtures, though these two module images aren't in
  // that table and are made just for the factory-data tests. Their header is taken to be at offset
  // 0.
  const char* module;
};
// Five blocks are read against one module image and two against the other. A block has to be
// paired with the module that the writer had in mind for it, as the expected lookups and answers
// depend on both.
constexpr sFactoryFixture kFactoryFixtures[] = {
    {"replaces", "fdr-module"},           {"refuses", "fdr-module"},
    {"header-2-entry", "fdr-module"},     {"cut-distortion", "fdr-module"},
    {"version-2", "fdr-module"},          {"wi-same-serial", "fdr-module-wi"},
    {"wi-other-serial", "fdr-module-wi"},
};

/// What the manager finds for the record's lookups in `block`, each the entry's offset or -1, and
/// with `parse` what the module's reader answers after it parsed the first entry found.
std::string FactoryAnswers(const std::vector<uint8_t>& module, const uint8_t* block, uint32_t size,
                           const std::string& record_path, bool parse) {
  // Works in four steps: parse the module's own image, give the block to a manager, ask it the
  // record's lookups, and have the module's parser read the first entry found. The entry must come
  // after the image, because the test is about what it changes in readers that the image has
  // already set up.
  const auto parsed = Parse(module, module.size(), 0);
  EXPECT_NE(parsed->parser, nullptr);
  CFDRSysCfgManager manager("FDRSysCfgManager");
  // True when the manager took the block and holds exactly one. Otherwise the loop below doesn't
  // run, `found` stays empty and no entry is parsed, but the accessors are still asked. This is an
  // ordinary case for a cut block.
  const bool kept = manager.AddFdrDataBlock(block, size) == 0 && manager.BlockCount() == 1;
  // The writer prints the lookups as a flat list, three numbers each: numbers 0 to 2 are the first
  // lookup, 3 to 5 the second. `query` and `first` below are positions in this list, not counts of
  // lookups.
  const std::vector<uint32_t> queries = testing::WriterNumbers("queries " + record_path);
  // Asks for the lookup that starts at position `query`, so the caller must make sure that two
  // more numbers follow it. The casts bring the numbers to the widths that GetCalData takes.
  auto find = [&](size_t query, const uint8_t** data, uint32_t* rest) {
    return manager.GetCalData(0, static_cast<uint16_t>(queries[query]),
                              static_cast<uint16_t>(queries[query + 1]),
                              static_cast<uint8_t>(queries[query + 2]), data, rest);
  };
  std::string found;
  // The list's length stands for "nothing found yet", since no lookup can start there.
  size_t first = queries.size();
  // The test on query + 2 leaves out an incomplete lookup at the end: of 7 numbers those at 0 and
  // 3 are used, and 6 is not, as 8 is past the end. Written as a sum and not as size() - 2, it
  // can't wrap round for an empty list.
  for (size_t query = 0; kept && query + 2 < queries.size(); query += 3) {
    const uint8_t* data = nullptr;
    const int result = find(query, &data, nullptr);
    // The entry is reported by its offset from the start of the block, which the writer knows, and
    // a failed lookup by -1. The subtraction needs `data` to point into the caller's block, so the
    // block must stay alive for the whole function.
    found += fmt::format("{}{}", found.empty() ? "" : ", ",
                         result == 0 ? static_cast<long>(data - block) : -1L);
    // Keeps the first success; later ones are still reported in `found` but not parsed.
    if (result == 0 && first == queries.size()) {
      first = query;
    }
  }
  // The first entry found is parsed, its lookup asked again so that its line joins the parse's.
  vrm::CNativeRig::LogTake();
  const uint8_t* data = nullptr;
  uint32_t rest = 0;
  // If nothing was found, the first test fails and the list isn't read past its end. `rest`, which
  // the lookup fills in, goes to the parser along with the entry.
  if (first < queries.size() && find(first, &data, &rest) == 0) {
    parsed->parser->ParseFdrSyscfgData(data, 0, rest);
  }
  const std::string log = vrm::CNativeRig::LogTake();
  // These are the messages about matching an entry and replacing readers. The same log also goes
  // to Answers below, so there "lookups" and "refused" speak of the entry's parse and not of the
  // module image's, whose log stays in parsed->log.
  const std::string messages = LinesOf(log, [](const std::string& line) {
    return line.find("override ") != std::string::npos ||
           line.find("class already created") != std::string::npos ||
           line.find(": Match ") != std::string::npos ||
           line.find("miss match") != std::string::npos ||
           line.find("syscfg header revision invalid") != std::string::npos;
  });
  // The entry has been parsed in both cases; `parse` decides whether the answers are reported. For
  // a cut block the accessors are run over whatever readers now exist, with a fixed room for the
  // shading table, and the text is dropped because the record describes the whole block.
  if (!parse) {
    Answers(*parsed->parser, parsed->image.get(), 1140, log);
    return {};
  }
  const std::string answers =
      Answers(*parsed->parser, parsed->image.get(), ShadingBytes(record_path), log);
  // The text from Answers is a complete object. Dropping its opening brace lets its members follow
  // "found" and "messages" in one object, which its own closing brace then ends: {"refused": ...}
  // becomes {"found": [...], "messages": [...], "refused": ...}.
  return fmt::format(R"({{"found": [{}], "messages": [{}], {})", found, messages,
                     answers.substr(1));
}

/// Runs `check(module image, factory-data block, its record's path)` over every factory-data
/// block that the writer makes.
template <typename Check>
void ForEachFactoryBlock(Check check) {
  // The counterpart of ForEachImage for pairs of a module image and a block. The module image is
  // made again for each block, though several share it, so each round stands by itself.
  for (const sFactoryFixture& fixture : kFactoryFixtures) {
    SCOPED_TRACE(fixture.name);
    std::string module_record, record_path;
    const std::vector<uint8_t> module =
        testing::WriterFixture(std::string("sectioned-") + fixture.module, &module_record);
    const std::vector<uint8_t> made =
        testing::WriterFixture(std::string("factory-") + fixture.name, &record_path);
    // As in ForEachImage, a fixture that can't be made ends the loop. The module's own record
    // isn't passed on: what the module should answer after the entry is in the block's record.
    ASSERT_FALSE(module.empty());
    ASSERT_FALSE(made.empty());
    check(module, made, record_path);
  }
}

// A factory-data block from the writer: the manager finds each module's entry, and the module's
// reader, given the entry after its own image, keeps, replaces or adds each family's reader as
// the writer worked out.
TEST_F(WriterSectioned, FactoryDataEntriesFillAndReplaceTheModulesReaders) {
  ForEachFactoryBlock([](const std::vector<uint8_t>& module, const std::vector<uint8_t>& made,
                         const std::string& record_path) {
    // Held in a local variable because the manager and the parser get pointers into it; it has to
    // outlive the call to FactoryAnswers. The blocks share one answers file named for "factory",
    // which is overwritten in each round.
    const auto block = testing::ExactCopy(made, made.size());
    EXPECT_EQ(testing::WriterJudges(
                  record_path, "factory",
                  FactoryAnswers(module, block.get(), static_cast<uint32_t>(made.size()),
                                 record_path, true)),
              0);
  });
}

// The same blocks cut at each boundary of their header, entries and sub-blocks, in exact-size
// copies: nothing is read past the cut.
TEST_F(WriterSectioned, AFactoryDataBlockCutAtEachBoundaryReadsNothingPastItsEnd) {
  ForEachFactoryBlock([](const std::vector<uint8_t>& module, const std::vector<uint8_t>& made,
                         const std::string& record_path) {
    // The module image stays whole in this test and just the block is shortened, so the reads
    // under test are those of the manager and of the entry's parse.
    for (uint32_t cut : testing::WriterNumbers("cuts " + record_path)) {
      SCOPED_TRACE(cut);
      // A cut at 0 would leave no byte to hand over as a block, so it is passed over.
      if (cut != 0) {
        const auto block = testing::ExactCopy(made, cut);
        // The length given to the manager is that of the copy. The returned text is empty with
        // `parse` false, and a block that the manager turns down is no failure; what counts is
        // that the lookups, the entry's parse and the accessors have run over the short copy.
        FactoryAnswers(module, block.get(), cut, record_path, false);
      }
    }
  });
}

}  // namespace
}  // namespace irisk
