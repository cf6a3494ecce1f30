// The dual-camera parser's walk over a sectioned image: which header field names which section in
// each header revision, the module fixes, the rules by which a family keeps or replaces its
// parser, later section images, and the packed floats and CRC. The section parsers here are
// probes that only record what they were made over, so the walk is judged by itself.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "irisk/drivers/nvm/CNVMParserDualCamera.h"
#include "irisk/drivers/nvm/CNVMParserSectionBases.h"
#include "irisk/records/lens_calibration.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

/// What a probe was made over.
struct sMade {
  std::string tag;
  const uint8_t* block;
  uint32_t size;
};
std::vector<sMade> made;
/// The calls that the owner made on the probes, as "<family>.<call>".
std::vector<std::string> calls;

/// A section parser of any family. Override families take it as valid when the section's second
/// byte is not 0; the build-information getters read the common layout.
template <typename Base>
class CProbe : public Base {
 public:
  CProbe(const char* name, vrm::CObject* parent, const void* data, uint32_t size)
      : Base(name, parent, data, size) {}

  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size) {
    made.push_back({name, static_cast<const uint8_t*>(data), size});
    return new CProbe(name, parent, data, size);
  }

  int Valid() { return At(1); }
  /// The family's tag: the name without the owner's.
  std::string Tag() const { return std::string(this->Name()).substr(std::strlen("IMX614NVMV2")); }
  int Record(const std::string& call) {
    calls.push_back(Tag() + "." + call);
    return 0;
  }
  // Build information.
  uint16_t GetBuildInfoCameraProject() { return static_cast<uint16_t>(At(2) | At(3) << 8); }
  uint8_t GetBuildInfoProjectVersion() { return At(4); }
  uint8_t GetBuildInfoIntegratorPlantCode() { return At(5) >> 3; }
  uint8_t GetBuildInfoCameraBuild() { return At(6); }
  uint8_t GetBuildInfoConfigNumber() { return At(7); }
  uint8_t GetBuildInfoIRCF() { return 0; }
  uint8_t GetBuildInfoSubstrate() { return 0; }
  uint8_t GetBuildInfoSensor() { return 0; }
  uint8_t GetBuildInfoActuator() { return 0; }
  uint8_t GetBuildInfoLens() { return 0; }
  uint8_t GetBuildInfoDriver() { return 0; }
  uint8_t GetBuildInfoTorviSensor() { return 0; }
  uint8_t GetBuildInfoAPS() { return 0; }
  uint8_t GetBuildInfoFlex() { return 0; }
  uint8_t GetBuildInfoStiffener() { return 0; }
  uint32_t GetBuildInfoPPPYWW() { return 0; }
  uint32_t GetBuildInfoDSSSS() { return 0; }
  uint32_t GetBuildInfoEEEERX() { return 0; }
  uint8_t GetMultiBuildInfoConfigNumber() { return At(9); }
  // The rest answer without reading.
  int GetAPSCalData(sApsCalData*) { return Record("GetAPSCalData"); }
  int GetAPSCalDataOL(sApsCalData*) { return Record("GetAPSCalDataOL"); }
  int GetABSColorCal(uint16_t*, uint16_t*, uint16_t*, uint16_t*) { return 0; }
  int GetAFLimits(uint16_t*, uint16_t*) { return 0; }
  int GetAFPeakLimits(uint16_t*, uint16_t*, uint16_t*) { return 0; }
  int GetAPSCalFromColorAFCal(sApsCalData*) { return Record("GetAPSCalFromColorAFCal"); }
  int GetOISCalFromColorAFCal(sOisCalData*) { return Record("GetOISCalFromColorAFCal"); }
  int GetDualColorReCalData(sDualColorReCalData*) { return 0; }
  int GetLSC(uint8_t*, uint32_t) { return 0; }
  int GetLSCRevision(uint8_t*) { return 0; }
  /// The model number that the owner handed over lands in the record's version word.
  int ParseDistCalData(sDistortionCalData* cal) {
    cal->version = 0xD000u | this->modelNumberSeen();
    return 0;
  }
  int ParseDistChartData(sDistortionChartC3*, int) { return 0; }
  int ParseExtBaseCalData(sExtBaseCalData* cal) {
    cal->version = 0xE000u | At(2);
    return 0;
  }
  uint8_t GetModelNumber() { return At(2); }
  int GetOisZCalData(sOisZCalData*) { return Record("GetOisZCalData"); }
  int GetColorCalOverride(uint16_t*, uint16_t*, uint16_t*, uint16_t*) { return 0; }
  int GetOISCalData(sOisCalData*, CNVMParserTorviCalBase* torvi) {
    return Record(std::string("GetOISCalData(") + (torvi != nullptr ? "torvi" : "null") + ")");
  }
  int GetOISCalData(sOisCalData*, float fudge) {
    return Record("GetOISCalData(" + std::to_string(fudge) + ")");
  }
  float GetFudgeFactor() const { return 0.5f; }
  int GetFieldCurveData(sFieldCurveData* curve) {
    curve->valid = 1;
    return Record("GetFieldCurveData");
  }
  int GetCoeffs(uint32_t*, uCIspFPDCCoeff*, uint32_t*) { return 0; }
  uint32_t GetD50HermitDefectCount() { return 0; }
  uint32_t GetDarkHermitDefectCount() { return 0; }
  int GetD50HermitDefecList(uint8_t*) { return 0; }
  int GetDarkHermitDefecList(uint8_t*) { return 0; }

 private:
  uint8_t At(uint32_t offset) const { return this->Section().U8(offset); }
  uint8_t modelNumberSeen() const {
    if constexpr (requires(Base & base) { base.modelNumber; }) {
      return this->modelNumber;
    } else {
      return 0;
    }
  }
};

template <typename Base>
constexpr sNVMParserListEntry Row(uint16_t module, uint8_t variant, uint8_t revision) {
  return {&CProbe<Base>::Create, module, variant, revision};
}

// One probe row per family for the keys that the images below use: any module of header
// revisions 1 to 3, and module 0x39 'W' (variant 32), 0x58, 0x31 and 0x3C under revision 4, all
// with section revision 1 (first byte 1; the shading, override, Torvi and re-calibration lists
// take theirs out of the byte as the registry does).
template <typename Base>
struct sProbeRows {
  sNVMParserListEntry rows[7] = {
      Row<Base>(0xFFFF, 1, 1), Row<Base>(0xFFFF, 2, 1), Row<Base>(0x39, 32, 1),
      Row<Base>(0x58, 0, 1),   Row<Base>(0x31, 0, 1),   Row<Base>(0x3C, 0, 1),
      Row<Base>(0x31, 0, 2),
  };
};

sProbeRows<CNVMParserBuildInfoBase> buildInfoRows;
sProbeRows<CNVMParserColorAFCalBase> colourRows;
sProbeRows<CNVMParserColorShadingBase> shadingRows;
sProbeRows<CNVMParserAPSComCalBase> apsRows;
sProbeRows<CNVMParserAPSComCalBase> apsSingleRows;
sProbeRows<CNVMParserOisZCalBase> oisZRows;
sProbeRows<CNVMParserTorviCalBase> torviRows;
sProbeRows<CNVMParserDualBuildInfoBase> multiBuildRows;
sProbeRows<CNVMParserColorReCalBase> colourReCalRows;
sProbeRows<CNVMParserTorviReCalBase> torviReCalRows;
sProbeRows<CNVMParserDistCalBase> distRows;
sProbeRows<CNVMParserDistCalBase> distOverlayRows;
sProbeRows<CNVMParserFieldCurveBase> fieldCurveRows;
sProbeRows<CNVMParserExtCalBase> extRows;
sProbeRows<CNVMParserOverrideCalBase> overrideRows;
sProbeRows<CNVMParserFPDCBase> fpdcRows;
sProbeRows<CNVMParserMultiDPCTaggingBase> taggingRows;
sProbeRows<CNVMParserImageRotationCorrectionBase> rotationRows;

template <typename Rows>
sNVMParserList ListOf(eNVMParserListKind kind, Rows& rows) {
  sNVMParserList list = kNVMParserLists[kind];
  list.entries = rows.rows;
  list.count = 7;
  return list;
}

const sNVMParserList kProbeLists[eNVMParserListKinds] = {
    ListOf(eNVMParserListBuildInfo, buildInfoRows),
    ListOf(eNVMParserListColorAFCal, colourRows),
    ListOf(eNVMParserListColorShading, shadingRows),
    ListOf(eNVMParserListAPSComCal, apsRows),
    ListOf(eNVMParserListAPSSingleCal, apsSingleRows),
    ListOf(eNVMParserListOisZCal, oisZRows),
    ListOf(eNVMParserListTorviCal, torviRows),
    ListOf(eNVMParserListMultiBuildInfo, multiBuildRows),
    ListOf(eNVMParserListColorReCal, colourReCalRows),
    ListOf(eNVMParserListTorviReCal, torviReCalRows),
    ListOf(eNVMParserListDistCal, distRows),
    ListOf(eNVMParserListDistOverlayCal, distOverlayRows),
    ListOf(eNVMParserListFieldCurve, fieldCurveRows),
    ListOf(eNVMParserListExtCal, extRows),
    ListOf(eNVMParserListOverrideCal, overrideRows),
    ListOf(eNVMParserListFPDC, fpdcRows),
    ListOf(eNVMParserListMultiDPCTagging, taggingRows),
    ListOf(eNVMParserListImageRotationCorrection, rotationRows),
};

/// The first byte that gives section revision 1 in each family (see the registry's rules).
uint8_t FirstByteOf(const std::string& tag) {
  if (tag == "ClrShade" || tag == "OvrdCal") {
    return 1 << 2;
  }
  if (tag == "ZulpReCal") {
    return 1 << 4;
  }
  return 1;
}

/// A sectioned image, written from the header tables field by field. Every section is 16 bytes:
/// its revision byte, a validity byte, and whatever the test puts after them.
class CImage {
 public:
  explicit CImage(uint32_t size, uint32_t headerAt = 0) : bytes_(size), headerAt_(headerAt) {}

  void Put8(uint32_t at, uint8_t value) { bytes_.at(at) = value; }
  void Put16(uint32_t at, uint16_t value) {
    bytes_.at(at) = value & 0xFF;
    bytes_.at(at + 1) = value >> 8;
  }
  void Header8(uint32_t field, uint8_t value) { Put8(headerAt_ + field, value); }
  void Header16(uint32_t field, uint16_t value) { Put16(headerAt_ + field, value); }
  /// A section of `tag` at `at`, named by header field `field` (or by no field when 0).
  void Section(const std::string& tag, uint32_t field, uint16_t at, uint8_t valid = 1) {
    if (field != 0) {
      Header16(field, at);
    }
    Put8(at, FirstByteOf(tag));
    Put8(at + 1, valid);
  }
  /// A build-information section of module `project` with `build` and `config`.
  void BuildInfo(uint32_t field, uint16_t at, uint16_t project, uint8_t build, uint8_t config,
                 uint8_t valid = 1) {
    Section("BldInfo", field, at, valid);
    Put16(at + 2, project);
    Put8(at + 6, build);
    Put8(at + 7, config);
  }

  /// The image in a heap block of exactly its size, so that a read past it faults.
  uint8_t* Exact() {
    exact_.assign(bytes_.begin(), bytes_.end());
    exact_.shrink_to_fit();
    return exact_.data();
  }
  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
  const std::vector<uint8_t>& bytes() const { return exact_; }
  /// The bytes as written, before any parser changed them.
  const std::vector<uint8_t>& written() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<uint8_t> exact_;
  uint32_t headerAt_;
};

class DualCameraParser : public ::testing::Test {
 protected:
  void SetUp() override {
    made.clear();
    calls.clear();
    vrm::CNativeRig::LogTake();
  }

  /// The parser of `image`, with the probes for section parsers.
  std::unique_ptr<CNVMParserDualCamera> Parse(CImage& image, uint32_t headerAt = 0) {
    auto parser = std::make_unique<CNVMParserDualCamera>("IMX614NVMV2", nullptr, image.Exact(),
                                                         image.size(), headerAt, kProbeLists);
    return parser;
  }

  /// The families that got a parser, in the order of the walk, with their section's offset.
  std::vector<std::string> Made(const uint8_t* image) const {
    std::vector<std::string> out;
    for (const sMade& m : made) {
      out.push_back(m.tag.substr(std::strlen("IMX614NVMV2")) + "@" +
                    std::to_string(m.block - image));
    }
    return out;
  }

  vrm::CNativeRig rig_;
};

/// A revision-4 header of module 0x39 'W' with a section in every field that names one.
CImage RevisionFourImage() {
  CImage image(0x800);
  image.Header8(2, 4);
  image.Header16(4, 0x39);
  image.Header8(6, 32);
  image.BuildInfo(9, 0x100, 0x39, 0x30, 0x01);
  const struct {
    const char* tag;
    uint8_t field;
    uint16_t at;
  } sections[] = {
      {"ClrAFCal", 11, 0x110},
      {"ClrShade", 13, 0x120},
      {"ZulpCal", 17, 0x130},
      {"ZulpReCal", 19, 0x140},
      {"ClrReCal", 21, 0x150},
      {"MultiBld", 23, 0x160},
      {"Ext", 25, 0x170},
      {"SingleAFCal", 27, 0x180},
      {"AFCal", 29, 0x190},
      {"DistCal", 31, 0x1A0},
      {"MultiDPCTag", 35, 0x1B0},
      {"ZulpZCal", 37, 0x1C0},
      {"OvrdCal", 39, 0x1D0},
      {"FPDCInfo", 41, 0x1E0},
      {"DistOverlayCal", 51, 0x1F0},
      {"FieldCurve", 53, 0x200},
      {"ImageRotationCorrection", 57, 0x210},
  };
  for (const auto& s : sections) {
    image.Section(s.tag, s.field, s.at);
  }
  image.Header16(43, 0x300);  // FPC gain table
  image.Header16(45, 0x340);  // FPC crosstalk map
  return image;
}

TEST_F(DualCameraParser, RevisionFourHeaderNamesEverySectionInTheWalksOrder) {
  CImage image = RevisionFourImage();
  auto parser = Parse(image);
  const std::vector<std::string> expected = {
      "BldInfo@256",
      "ClrAFCal@272",
      "OvrdCal@464",
      "ClrShade@288",
      "SingleAFCal@384",
      "ZulpZCal@448",
      "ZulpCal@304",
      "AFCal@400",
      "Ext@368",
      "DistCal@416",
      "DistOverlayCal@496",
      "FieldCurve@512",
      "ZulpReCal@320",
      "ClrReCal@336",
      "FPDCInfo@480",
      "MultiBld@352",
      "MultiDPCTag@432",
      "ImageRotationCorrect@528",  // the name is cut to 31 characters
  };
  EXPECT_EQ(Made(image.bytes().data()), expected);
  // Each section parser may read the image from its section to the end, and no further.
  for (const sMade& m : made) {
    EXPECT_EQ(m.size, image.size() - (m.block - image.bytes().data())) << m.tag;
  }
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("BldInfo module 0x39:W rev 0x1\n"), std::string::npos);
  EXPECT_NE(log.find("FPCGain module 0x39:W "), std::string::npos);
  // Revisions 2 to 4 skip the two bytes in front of each focus-pixel table.
  EXPECT_EQ(parser->GetFocusPixelGainMap(), image.bytes().data() + 0x302);
  EXPECT_EQ(parser->GetFocusPixelXtalk(), image.bytes().data() + 0x342);
  EXPECT_EQ(parser->GetFocusPixelXtalkAddress(), 0);
  EXPECT_EQ(parser->GetBuildInfoCameraProject(), 0x39);
  EXPECT_EQ(parser->IsValidDistortionOverlayCalData(), 1);
}

TEST_F(DualCameraParser, RevisionsTwoAndThreeDifferOnlyByTheCoefficientSection) {
  for (uint8_t revision : {2, 3}) {
    made.clear();
    CImage image(0x400);
    image.Header8(2, revision);
    image.BuildInfo(6, 0x100, 0x12, 0x30, 0);
    image.Section("ClrShade", 10, 0x120);
    image.Section("FPDCInfo", 44, 0x140);
    image.Section("MultiDPCTag", 34, 0x160);
    auto parser = Parse(image);
    std::vector<std::string> expected = {"BldInfo@256", "ClrShade@288"};
    if (revision == 3) {
      expected.push_back("FPDCInfo@320");
    }
    expected.push_back("MultiDPCTag@352");
    EXPECT_EQ(Made(image.bytes().data()), expected) << int{revision};
    // Any module, header variant 2.
    EXPECT_NE(vrm::CNativeRig::LogTake().find("BldInfo module 0xffff:2 rev 0x1\n"),
              std::string::npos);
  }
}

TEST_F(DualCameraParser, RevisionOneTakesSeveralSectionsFromItsDualHeaderOnce) {
  CImage first(0x400);
  first.Header8(2, 1);
  first.BuildInfo(6, 0x100, 0x12, 0x30, 0);
  first.Header16(26, 0x200);  // the dual header
  first.Put8(0x200, 7);
  const struct {
    const char* tag;
    uint8_t at;
    uint16_t offset;
  } dual[] = {{"MultiBld", 2, 0x110},   {"ClrReCal", 6, 0x120}, {"OvrdCal", 8, 0x130},
              {"ZulpReCal", 10, 0x140}, {"Ext", 12, 0x150},     {"DistCal", 14, 0x160}};
  for (const auto& d : dual) {
    first.Put16(0x200 + d.at, d.offset);
    first.Section(d.tag, 0, d.offset);
  }
  first.Section("ClrShade", 12, 0x170);
  first.Header16(16, 0x180);  // defect map
  first.Header16(18, 0x190);  // FPC gain table, taken as it stands under revision 1
  auto parser = Parse(first);
  EXPECT_EQ(
      Made(first.bytes().data()),
      (std::vector<std::string>{"BldInfo@256", "OvrdCal@304", "ClrShade@368", "Ext@336",
                                "DistCal@352", "ZulpReCal@320", "ClrReCal@288", "MultiBld@272"}));
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("pDualHeader->Revision 0x07\n"), std::string::npos);
  EXPECT_EQ(parser->GetFocusPixelGainMap(), first.bytes().data() + 0x190);
  EXPECT_EQ(parser->GetFocusPixelXtalkAddress(), 0);
  // The extrinsic section came first, so the distortion parser took its model number.
  sDistortionCalData distortion = {};
  ASSERT_EQ(parser->GetDistortionCalData(&distortion), 0);
  EXPECT_EQ(distortion.version, 0xD000u);

  // A second revision-1 image: its dual header is not read, its defect map clears the first,
  // and the focus-pixel table keeps its first address.
  CImage second(0x400);
  second.Header8(2, 1);
  second.Header16(26, 0x200);
  second.Put16(0x200 + 12, 0x150);
  second.Section("Ext", 0, 0x150);
  second.Section("ClrShade", 12, 0x170);
  second.Header16(16, 0x180);
  second.Header16(18, 0x190);
  second.Exact();
  made.clear();
  parser->ParseFdrSyscfgData(second.bytes().data(), 0, second.size());
  EXPECT_EQ(Made(second.bytes().data()), std::vector<std::string>{});
  const std::string secondLog = vrm::CNativeRig::LogTake();
  EXPECT_EQ(secondLog.find("pDualHeader->Revision"), std::string::npos);
  EXPECT_NE(secondLog.find("pNVMParserColorShading class already created\n"), std::string::npos);
  EXPECT_NE(secondLog.find("pDefectMap address already assigned\n"), std::string::npos);
  EXPECT_NE(secondLog.find("pFPCGainTable address already assigned\n"), std::string::npos);
  EXPECT_EQ(parser->GetFocusPixelGainMap(), first.bytes().data() + 0x190);
}

TEST_F(DualCameraParser, MoModuleOfBuildFiftyTakesFixedOffsetsAndPatchesItsHeader) {
  CImage image(0x1000);
  image.Header8(2, 4);
  image.Header16(4, 0x58);
  image.BuildInfo(9, 0x100, 0x58, 0x50, 0x20);
  for (uint32_t i = 0; i < 14; ++i) {
    image.Header8(32 + i, static_cast<uint8_t>(0xA0 + i));
  }
  image.Section("DistCal", 31, 0x200);   // replaced by 0x08DB
  image.Section("ZulpZCal", 37, 0x210);  // dropped
  image.Section("OvrdCal", 39, 0x220);   // dropped
  image.Section("DistCal", 0, 0x08DB);
  image.Section("FPDCInfo", 0, 0x0A5A);
  image.Section("MultiDPCTag", 0, 0x0A22);
  auto parser = Parse(image);
  const uint8_t* bytes = image.bytes().data();
  EXPECT_EQ(Made(bytes), (std::vector<std::string>{"BldInfo@256", "DistCal@2267", "FPDCInfo@2650",
                                                   "MultiDPCTag@2594"}));
  const std::vector<uint8_t>& written = image.written();
  EXPECT_EQ(std::vector<uint8_t>(bytes + 0x100 + 17, bytes + 0x100 + 31),
            std::vector<uint8_t>(written.begin() + 32, written.begin() + 46));
  EXPECT_EQ(bytes[33], 0x00);
  EXPECT_EQ(bytes[34], 0x0A);
  EXPECT_EQ(parser->GetFocusPixelGainMap(), bytes + 0x0CC2);
  EXPECT_EQ(parser->GetFocusPixelXtalk(), bytes + 0x0F04);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("IMX614NVMV2: ParseData: hack for C5.0 MO module bad header addr\n"),
            std::string::npos);
  EXPECT_NE(log.find("IMX614NVMV2: ParseData: hack for C5020 MO module buildInfo override\n"),
            std::string::npos);
}

TEST_F(DualCameraParser, WiModuleOfBuildFiftyFindsItsOisZSectionByHeaderByteEight) {
  for (const auto& [select, at] : {std::pair{5, 0x0AB0}, std::pair{3, 0x0AA1}}) {
    made.clear();
    CImage image(0x1000);
    image.Header8(2, 4);
    image.Header16(4, 0x31);
    image.Header8(8, static_cast<uint8_t>(select));
    image.BuildInfo(9, 0x100, 0x31, 0x50, 0);
    image.Section("ZulpZCal", 0, static_cast<uint16_t>(at));
    image.Put8(at, 7);  // corrected to 2 before the lookup
    image.Section("ClrShade", 13, 0x200);
    image.Section("ZulpReCal", 19, 0x300);
    auto parser = Parse(image);
    const uint8_t* bytes = image.bytes().data();
    EXPECT_EQ(bytes[at], 2);
    EXPECT_EQ(bytes[0x200], 0x8B);
    EXPECT_EQ(bytes[0x300], 0x13);
    const std::string log = vrm::CNativeRig::LogTake();
    EXPECT_NE(log.find("ZulpZCal module 0x31:- rev 0x2\n"), std::string::npos) << log;
    EXPECT_NE(log.find("hack for C5.0 WI module OISZ cal revision from 0x7 to 0x02\n"),
              std::string::npos);
    EXPECT_NE(log.find("ClrShade module 0x31:- rev 0x2\n"), std::string::npos);
    EXPECT_NE(log.find("ZulpReCal module 0x31:- rev 0x1\n"), std::string::npos);
    EXPECT_EQ(Made(bytes).at(1), "ClrShade@512");
  }
}

TEST_F(DualCameraParser, LaterImagesOverrideOnlyWithAValidParserAndNeverTheOnceFamilies) {
  CImage image = RevisionFourImage();
  auto parser = Parse(image);
  vrm::CNativeRig::LogTake();

  // A factory-data image with a refused build information, a valid extrinsic section and a
  // second shading section.
  CImage block(0x300);
  block.Header8(2, 4);
  block.Header16(4, 0x39);
  block.Header8(6, 32);
  block.BuildInfo(9, 0x100, 0x39, 0x30, 0x01, /*valid=*/0);
  block.Section("Ext", 25, 0x120);
  block.Put8(0x122, 9);  // its model number
  block.Section("ClrShade", 13, 0x140);
  block.Section("DistCal", 31, 0x160);
  block.Exact();
  made.clear();
  EXPECT_EQ(parser->ParseFdrSyscfgData(block.bytes().data(), 0, block.size()), 0);
  EXPECT_EQ(Made(block.bytes().data()),
            (std::vector<std::string>{"BldInfo@256", "Ext@288", "DistCal@352"}));
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("IMX614NVMV2: pNVMParserBuildInfo override inval ABORT!\n"),
            std::string::npos);
  EXPECT_NE(log.find("IMX614NVMV2: pNVMParserExtCal override existing instance\n"),
            std::string::npos);
  EXPECT_NE(log.find("pNVMParserColorShading class already created\n"), std::string::npos);
  EXPECT_EQ(log.find("miss match"), std::string::npos);  // the own image has a revision-4 header
  sExtBaseCalData extrinsic = {};
  ASSERT_EQ(parser->GetExtBaseCalData(&extrinsic), 0);
  EXPECT_EQ(extrinsic.version, 0xE009u);
  sDistortionCalData distortion = {};
  ASSERT_EQ(parser->GetDistortionCalData(&distortion), 0);
  EXPECT_EQ(distortion.version, 0xD009u);  // the new extrinsics' model number
  EXPECT_EQ(parser->GetDistortionCalData(nullptr), 1);
}

TEST_F(DualCameraParser, HeaderRevisionsOutsideOneToFourParseNothing) {
  CImage image(0x200);
  image.Header8(2, 5);
  image.BuildInfo(9, 0x100, 0x39, 0x30, 0);
  auto parser = Parse(image);
  EXPECT_TRUE(made.empty());
  EXPECT_NE(vrm::CNativeRig::LogTake().find("NVM header revision invalid\n"), std::string::npos);

  CImage block(0x200);
  block.Header8(2, 3);
  block.Exact();
  parser->ParseFdrSyscfgData(block.bytes().data(), 0, block.size());
  EXPECT_NE(vrm::CNativeRig::LogTake().find("NVM header and syscfg header V3 miss match\n"),
            std::string::npos);
  parser->ParseSyscfgData(block.bytes().data(), block.size());
  EXPECT_NE(vrm::CNativeRig::LogTake().find("syscfg header revision invalid\n"), std::string::npos);
}

TEST_F(DualCameraParser, OffsetsAndHeadersPastTheImageAreNotFollowed) {
  // Cut the revision-4 image at each of its section boundaries: every section past the cut is
  // absent, every one before it is still found, and nothing is read past the end (the image sits
  // in a heap block of exactly its size).
  CImage whole = RevisionFourImage();
  whole.Exact();
  const std::vector<uint8_t> full = whole.bytes();
  for (uint32_t cut : {0u, 2u, 8u, 40u, 0x101u, 0x150u, 0x1C1u, 0x211u, 0x301u, 0x341u}) {
    made.clear();
    std::vector<uint8_t> bytes(full.begin(), full.begin() + cut);
    bytes.shrink_to_fit();
    CNVMParserDualCamera parser("IMX614NVMV2", nullptr, bytes.data(), cut, 0, kProbeLists);
    for (const sMade& m : made) {
      EXPECT_LT(m.block - bytes.data(), cut);
      EXPECT_EQ(m.size, cut - (m.block - bytes.data()));
    }
    EXPECT_EQ(parser.GetFocusPixelGainMap() != nullptr, cut > 0x302) << cut;
  }
  // A header offset that lies past the image.
  made.clear();
  std::vector<uint8_t> small(full.begin(), full.begin() + 0x40);
  CNVMParserDualCamera parser("IMX614NVMV2", nullptr, small.data(), 0x40, 0x300, kProbeLists);
  EXPECT_TRUE(made.empty());
}

TEST_F(DualCameraParser, HeaderMayStandAtAnOffsetIntoTheImage) {
  CImage image(0x800, 0x300);
  image.Header8(2, 4);
  image.Header16(4, 0x39);
  image.Header8(6, 32);
  image.BuildInfo(9, 0x100, 0x39, 0x30, 0);  // offsets count from the image's start
  auto parser = Parse(image, 0x300);
  EXPECT_EQ(Made(image.bytes().data()), std::vector<std::string>{"BldInfo@256"});
}

/// A revision-4 image of module 0x31 'build 0x30, configuration 2', with the families of the
/// focus record, and its single calibration unless told otherwise.
CImage FocusImage(bool single, bool bracket, uint16_t project = 0x31) {
  CImage image(0x400);
  image.Header8(2, 4);
  image.Header16(4, project);
  image.BuildInfo(9, 0x100, project, 0x30, 2);
  image.Section("ClrAFCal", 11, 0x110);
  image.Section("ZulpCal", 17, 0x120);
  image.Section("Ext", 25, 0x130);
  image.Section("DistCal", 31, 0x140);
  image.Section("DistOverlayCal", 51, 0x150);
  image.Section("FieldCurve", 53, 0x160);
  image.Section("ZulpZCal", 37, 0x170);
  if (single) {
    image.Section("SingleAFCal", 27, 0x180);
  }
  if (bracket) {
    image.Section("AFCal", 29, 0x190);
  }
  return image;
}

TEST_F(DualCameraParser, AutomaticFocusSourceFallsBackToTheCalibrationThatIsThere) {
  CImage image = FocusImage(/*single=*/true, /*bracket=*/false);
  auto parser = Parse(image);
  vrm::CNativeRig::LogTake();
  sApsCalData cal = {};
  EXPECT_EQ(parser->GetAPSCalData(&cal, eLensApsCalibrationSource{0}), 0);
  // Build 0x30 in configuration 2 wants the bracket calibration.
  EXPECT_EQ(cal.apsCalSource, 2);
  EXPECT_EQ(calls, (std::vector<std::string>{"SingleAFCal.GetAPSCalData", "ZulpZCal.GetOisZCalData",
                                             "ZulpCal.GetAPSCalData", "DistCal.GetAPSCalData",
                                             "DistOverlayCal.GetAPSCalDataOL",
                                             "ClrAFCal.GetAPSCalFromColorAFCal",
                                             "Ext.GetAPSCalData", "FieldCurve.GetFieldCurveData"}));
  EXPECT_EQ(cal.fieldCurve.valid, 1);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("IMX614NVMV2: GetAPSCalData: Missing desired APS cal; loaded another instead"),
            std::string::npos);
  EXPECT_NE(log.find("IMX614NVMV2: GetAPSCalData: Loading single cal\n"), std::string::npos);
}

TEST_F(DualCameraParser, ExplicitFocusSourceTakesNoOtherCalibration) {
  CImage image = FocusImage(/*single=*/true, /*bracket=*/false);
  auto parser = Parse(image);
  sApsCalData cal = {};
  cal.fieldCurve.valid = 7;
  EXPECT_EQ(parser->GetAPSCalData(&cal, eLensApsCalibrationSource{2}), 1);
  EXPECT_EQ(cal.apsCalSource, 2);
  // The colour and extrinsic parts come only with a calibration.
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "ZulpZCal.GetOisZCalData", "ZulpCal.GetAPSCalData", "DistCal.GetAPSCalData",
                       "DistOverlayCal.GetAPSCalDataOL", "FieldCurve.GetFieldCurveData"}));
  calls.clear();
  sApsCalData untouched = {};
  untouched.apsCalSource = 9;
  EXPECT_EQ(parser->GetAPSCalData(&untouched, eLensApsCalibrationSource{3}), 1);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(untouched.apsCalSource, 9);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("IMX614NVMV2: GetAPSCalData: Unhandled source: 3\n"),
            std::string::npos);
}

TEST_F(DualCameraParser, FocusRecordWithoutItsOtherFamiliesSaysWhatIsMissing) {
  CImage image(0x200);
  image.Header8(2, 4);
  image.Header16(4, 0x39);
  image.Header8(6, 32);
  image.BuildInfo(9, 0x100, 0x39, 0x30, 0);
  image.Section("SingleAFCal", 27, 0x110);
  auto parser = Parse(image);
  vrm::CNativeRig::LogTake();
  sApsCalData cal = {};
  cal.fieldCurve.valid = 1;
  EXPECT_EQ(parser->GetAPSCalData(&cal, eLensApsCalibrationSource{0}), 0);
  EXPECT_EQ(cal.apsCalSource, 1);
  EXPECT_EQ(cal.fieldCurve.valid, 0);
  const std::string log = vrm::CNativeRig::LogTake();
  for (const char* line :
       {"Some APS data not updated due to distortion calibration data not available.\n",
        "Some APS data not updated due to distortion OL calibration data not available.\n",
        "Some APS data not updated due to Field Curvature calibration data not available.\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

TEST_F(DualCameraParser, StabiliserRecordTakesTheReCalibrationsFactor) {
  CImage image = FocusImage(true, true);
  image.Section("ZulpReCal", 19, 0x1A0);
  auto parser = Parse(image);
  sOisCalData cal = {};
  EXPECT_EQ(parser->GetOISCalData(&cal), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"ZulpCal.GetOISCalData(0.500000)",
                                             "ZulpReCal.GetOISCalData(torvi)",
                                             "ClrAFCal.GetOISCalFromColorAFCal"}));
  EXPECT_EQ(cal.oisProjectFlag, 1);

  // Without a re-calibration the factor is -1; module 0x49 carries no project flag.
  made.clear();
  calls.clear();
  CImage plain(0x200);
  plain.Header8(2, 4);
  plain.Header16(4, 0x31);
  plain.BuildInfo(9, 0x100, 0x49, 0x30, 2);  // the build information names another module
  plain.Section("ZulpCal", 17, 0x120);
  auto other = Parse(plain);
  cal.oisProjectFlag = 1;
  EXPECT_EQ(other->GetOISCalData(&cal), 0);
  EXPECT_EQ(calls, std::vector<std::string>{"ZulpCal.GetOISCalData(-1.000000)"});
  EXPECT_EQ(cal.oisProjectFlag, 0);
}

TEST_F(DualCameraParser, DumpsShowTheDistortionAndExtrinsicRecords) {
  CImage image = RevisionFourImage();
  auto parser = Parse(image);
  vrm::CNativeRig::LogTake();
  parser->SpecialFn(0, 0, 0, 0);
  std::string log = vrm::CNativeRig::LogTake();
  EXPECT_EQ(log.find("Extrinsic calibration data(ver e000):\n         transX = "), 0u) << log;
  EXPECT_NE(log.find("         teleAPSOffset = 0.0000000000000000\n"), std::string::npos);
  EXPECT_EQ(log.find("unsigned char"), std::string::npos) << "no bytes without the key";

  parser->SpecialFn(0, 1, CNVMParserDualCamera::kDumpKey, 0);
  log = vrm::CNativeRig::LogTake();
  // Module 0x39 is the wide camera of its pair; the probe's record has version 0xD000.
  EXPECT_EQ(log.find("Uq48 V1 - Wide Distortion Calibrateion Data:\n"), 0u) << log;
  EXPECT_NE(log.find("       wide_error_reprojection_mean = "), std::string::npos);
  EXPECT_NE(log.find("       wide_dynamic_approx_coef_order_14 = "), std::string::npos);
  EXPECT_NE(log.find("         wide_chart2000_focus5DAC = "), std::string::npos);
  EXPECT_EQ(log.find("lensTempT1degC"), std::string::npos) << "only the third layout has these";
  EXPECT_NE(log.find("unsigned char DistCalDataWide[1664] = {\n"), std::string::npos);
  EXPECT_NE(log.find("unsigned char Chart1500[208] = {\n"), std::string::npos);
  parser->SpecialFn(1, 1, CNVMParserDualCamera::kDumpKey, 0);
  EXPECT_EQ(vrm::CNativeRig::LogTake(), "");

  CImage plain(0x200);
  plain.Header8(2, 4);
  auto bare = Parse(plain);
  vrm::CNativeRig::LogTake();
  bare->ShowExtBaseData();
  EXPECT_EQ(vrm::CNativeRig::LogTake(), "No extrinsic calibration data.\n");
}

TEST(DualCameraSupport, SensorsAndBoardsThatCarryTheImage) {
  struct {
    uint32_t sensor;
    uint32_t board;
    bool supported;
  } const cases[] = {
      {0x614, 6, true},   {0x337, 0, true},    {0x353, 172, true},  {0x353, 6, false},
      {0x372, 195, true}, {0x343, 172, false}, {0x356, 174, false},
  };
  for (const auto& c : cases) {
    vrm::CNativeRig rig({.platformId = c.board});
    uint8_t image[64] = {};
    CNVMParserDualCamera* parser = CNVMParserDualCamera::IsSupported(
        "IMX614SensorNVMV2", nullptr, image, c.sensor, 0, sizeof(image));
    EXPECT_EQ(parser != nullptr, c.supported) << std::hex << c.sensor << " " << c.board;
    if (parser != nullptr) {
      EXPECT_STREQ(parser->Name(), "IMX614NVM");
    }
    const std::string log = vrm::CNativeRig::LogTake();
    EXPECT_NE(log.find("CNVMParserDualCamera::IsSupported()\n"), std::string::npos);
    EXPECT_NE(log.find("supported = " + std::to_string(c.supported ? 1 : 0)), std::string::npos);
    delete parser;
  }
}

TEST(DualCameraForms, Crc8AndPackedFloatsFollowTheirDefinitions) {
  const char digits[] = "123456789";
  EXPECT_EQ(CNVMParserDualCamera::ComputeCRC8(reinterpret_cast<const uint8_t*>(digits), 9, 0xEA),
            0xBC);
  EXPECT_EQ(CNVMParserDualCamera::ComputeCRC8(nullptr, 0, 0xEA), 0);

  EXPECT_EQ(CNVMParserDualCamera::Float24ToFloat32({0x8000, 0x3F}), 1.5f);
  tagRCAM_FLOAT_24 packed = {};
  CNVMParserDualCamera::Float32ToFloat24(1.5f, &packed);
  EXPECT_EQ(packed.mantissa, 0x8000);
  EXPECT_EQ(packed.signExponent, 0x3F);
  CNVMParserDualCamera::Float32ToFloat24(0x1p-70f, &packed);
  EXPECT_EQ(packed.mantissa, 0);
  EXPECT_EQ(packed.signExponent, 0x00);
  CNVMParserDualCamera::Float32ToFloat24(-0x1p70f, &packed);
  EXPECT_EQ(packed.mantissa, 0);
  EXPECT_EQ(packed.signExponent, 0xFF);

  EXPECT_EQ(CNVMParserDualCamera::Float16ToFloat32({0x3C00}), 1.0f);
  EXPECT_EQ(CNVMParserDualCamera::Float16ToFloat32({0x7C01}), INFINITY);
  const float negativeZero = CNVMParserDualCamera::Float16ToFloat32({0x8001});
  EXPECT_EQ(negativeZero, 0.0f);
  EXPECT_TRUE(std::signbit(negativeZero));
}

}  // namespace
}  // namespace irisk
