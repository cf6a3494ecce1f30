// The second layout: where its blocks lie, the construction, the small getters, the distortion
// and extrinsic blocks, and what it shows of itself.

#include "irisk/drivers/nvm/CNVMParserV2.h"

#include <cstring>

#include "irisk/drivers/nvm/calibration_floats.h"
#include "irisk/drivers/nvm/whole_image_layout.h"
#include "irisk/records/dual_colour_recal.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

using namespace whole_image;

// Finds the blocks of a whole calibration image from header offsets or fixed places, takes those
// whose revision byte is known, and answers the getters from them. Construction does the locating
// in a strict order: build information, then the blocks whose place or acceptance depends on it,
// then the blocks reached through the dual header, whose distortion and extrinsic data are parsed
// at once. A refused block is left empty, and that emptiness is what the getters test to fall back
// to CNVMParserV1. The located blocks are the state all of them share.
constexpr uint32_t kFixedDualHeader = 1008;
constexpr uint32_t kFixedTorviReCal = 1104;

// What this layout reads of each block.
constexpr uint32_t kBuildInfoBytes = 28;
constexpr uint32_t kColorAFCalBytes = 36;
// The furthest field GetAPSCalData takes from this block is the float24 at 254, which ends at byte
// 257.
constexpr uint32_t kAPSCommonCalBytes = 257;
// Reaches to the end of the float16 coupling at offset 84, which the models of projects 23 to 25
// read: 84 + 2 = 86.
constexpr uint32_t kTorviCalBytes = 86;
constexpr uint32_t kTorviReCalBytes = 8;
// The last field is the float16 at kRecalD50Ratio, so 12 + 2 = 14.
constexpr uint32_t kDualColorReCalBytes = 14;
// Covers the float32 at 397, the last value ApsFromDistortion reads: 397 + 4 = 401.
constexpr uint32_t kDistortionBytes = 401;
// CNVMParserV2Calibration.cpp has its own constant of this name and value for ApsFromExtrinsic;
// change the two together.
constexpr uint32_t kExtrinsicBytes = 80;

// The one module whose blocks are taken whatever their revision says.
constexpr uint32_t kSpecialProject = 25;
constexpr uint32_t kSpecialVersion = 14;
constexpr uint32_t kSpecialPlant = 2;
// Build 4 is below kLastBuildWithMovableHeader, so only the special case sends this module to the
// fixed dual header.
constexpr uint32_t kSpecialBuild = 4;

// For this build LocateDualBlocks stops before the distortion and extrinsic blocks: pDistCalV2
// stays empty and pExtCal keeps what the first layout's constructor left there.
constexpr uint8_t kBuildNoDistortion = 0x42;
// Builds above this one keep the dual header at its fixed place.
constexpr uint32_t kLastBuildWithMovableHeader = 63;

// The re-calibration block of the colour ratios.
constexpr uint32_t kRecalARG = 2;
constexpr uint32_t kRecalABG = 4;
constexpr uint32_t kRecalARatio = 6;
constexpr uint32_t kRecalD50RG = 8;
constexpr uint32_t kRecalD50BG = 10;
constexpr uint32_t kRecalD50Ratio = 12;
constexpr unsigned kColourShift = 3;

}  // namespace

CNVMParserV2::CNVMParserV2(const char* name, vrm::CObject* parent, void* image, uint32_t size)
    : CNVMParserV1(name, parent, image, size) {
  // With any other format the blocks of this class stay empty, so its getters answer through
  // CNVMParserV1.
  if (!newFormat_) {
    return;
  }
  LocateBlocks();
  // Must follow LocateBlocks, which sets pDualHeaderV2 and pBuildInfoV2. Virtual calls made from
  // here reach this class's versions, even while a derived object is being built.
  LocateDualBlocks();
}

// Each block is bounded by the bytes this layout reads of it and then accepted by its revision.
// The build information comes first because the getters called below read pBuildInfoV2, or the
// first layout's block when it is empty.
void CNVMParserV2::LocateBlocks() {
  const Block buildInfo = BlockAt(header_.U16(header::kBuildInfo), kBuildInfoBytes);
  pBuildInfoV2 = Accept(buildInfo, buildInfo.U8(0) == 2 || buildInfo.U8(0) == 3);
  const uint32_t build = GetBuildInfoCameraBuild();
  const bool special = GetBuildInfoCameraProject() == kSpecialProject &&
                       GetBuildInfoProjectVersion() == kSpecialVersion && build == kSpecialBuild;
  // Build 64 takes offset 1008 whatever the header says; build 63 takes the header's offset unless
  // the module is the special one.
  const uint32_t dualOffset = build > kLastBuildWithMovableHeader || special
                                  ? kFixedDualHeader
                                  : header_.U16(header::kDualHeader);
  const Block dualHeader = BlockAt(dualOffset, dual::kBytes);
  pDualHeaderV2 = Accept(dualHeader, dualHeader.U8(0) == 1 || dualHeader.U8(0) == 2);

  const Block colour = BlockAt(header_.U16(header::kColorAFCal), kColorAFCalBytes);
  pColorAFCalV2 = Accept(colour, colour.U8(0) == 2);
  const Block common = BlockAt(header_.U16(header::kAPSCal), kAPSCommonCalBytes);
  pAPSCommonCal = Accept(common, common.U8(0) == 3 || common.U8(0) == 4);
  const Block torvi = BlockAt(header_.U16(header::kTorviCal), kTorviCalBytes);
  // The plant code is asked only here: a special module from another plant gets the fixed dual
  // header but still needs revision 3 for this block.
  pTorviCalV2 = Accept(
      torvi, torvi.U8(0) == 3 || (special && GetBuildInfoIntegratorPlantCode() == kSpecialPlant));
  const Block recal = BlockAt(kFixedTorviReCal, kTorviReCalBytes);
  // The revision is in the top three bits, so bytes 0x20 to 0x3F pass. The same byte also holds
  // the validity flags that the stabilisation code tests.
  pTorviReCalV2 = Accept(recal, (recal.U8(0) >> 5) == 1);
}

// Without a dual header, pDualColorReCalV2 and pDistCalV2 stay empty and pDualCamera and pExtCal
// remain as the first layout set them.
void CNVMParserV2::LocateDualBlocks() {
  if (pDualHeaderV2.empty()) {
    return;
  }
  const Block recal = BlockAt(pDualHeaderV2.U16(dual::kDualColorReCal), kDualColorReCalBytes);
  pDualColorReCalV2 = Accept(recal, recal.U8(0) == 2);
  // Taken without a revision test, and stored in the first layout's member, so code there sees the
  // new block too. ParseDistCalData below reads the posture from it.
  pDualCamera = BlockAt(pDualHeaderV2.U16(dual::kDualCamera), kDualCameraBytes);
  if (pBuildInfoV2.empty() || GetBuildInfoCameraBuild() == kBuildNoDistortion) {
    return;
  }
  pDistCalV2 = BlockAt(pDualHeaderV2.U16(dual::kDistortion), kDistortionBytes);
  if (!pExtCal.empty()) {
    // Clearing a refused block matters because ApsFromExtrinsic looks at pExtCal later and tests
    // only its length, not its revision.
    if (pExtCal.U8(0) == 2 && pExtCal.Holds(0, kExtrinsicBytes)) {
      ParseExtBaseCalData();
    } else {
      pExtCal = Block();
    }
  }
  if (!pDistCalV2.empty()) {
    const uint8_t revision = pDistCalV2.U8(0);
    // Revision 1 is known only for builds 0x40 to 0x4F: 0x41 >> 4 is 4 and passes, 0x50 >> 4 is 5
    // and does not. Build 0x42 has already returned above.
    if (revision == 2 || (revision == 1 && (GetBuildInfoCameraBuild() >> 4) == 4)) {
      ParseDistCalData();
    } else {
      pDistCalV2 = Block();
    }
  }
}

// Fills distCalData_ and returns 0, or 1 when the distortion block was refused. The choice of
// layout hangs on the build information, not on the distortion block, so a missing block is an
// error here and not a fallback.
int CNVMParserV2::ParseDistCalData() {
  if (pBuildInfoV2.empty()) {
    return CNVMParserV1::ParseDistCalData();
  }
  if (pDistCalV2.empty()) {
    VRM_ERROR("Distortion Calibration Data parse failed.\n");
    return 1;
  }
  distCalData_.calDataVersion = kDistCalVersionV2;
  ParseDistBodyV2(pDistCalV2);
  // Copied out of the chart record in the same structure, so it has to come after the body is
  // parsed.
  distCalData_.temperature = distCalData_.Chart1000.focus3_sensor_temp;
  if (!pDualCamera.empty()) {
    distCalData_.calibrationPosture = pDualCamera.U8(kPosture);
  }
  return 0;
}

int CNVMParserV2::ParseDistChartData(sDistortionChartC3* chart, int index) {
  // Unlike ParseDistCalData, this falls back as soon as the distortion block itself is missing.
  if (pDistCalV2.empty()) {
    return CNVMParserV1::ParseDistChartData(chart, index);
  }
  ParseDistChartV2(pDistCalV2, chart, index);
  return 0;
}

int CNVMParserV2::ParseExtBaseCalData() {
  if (pBuildInfoV2.empty()) {
    return CNVMParserV1::ParseExtBaseCalData();
  }
  // A block shorter than 80 bytes counts as missing; the failure is reported by the return value
  // alone, with no log line.
  if (pExtCal.empty() || !pExtCal.Holds(0, kExtrinsicBytes)) {
    return 1;
  }
  ParseExtBaseV2(pExtCal);
  return 0;
}

// The build information: the first layout's bytes, from this layout's block when it has one.
#define NVM_V2_BUILD_INFO(getter, expression)                            \
  uint32_t CNVMParserV2::getter() {                                      \
    return pBuildInfoV2.empty() ? CNVMParserV1::getter() : (expression); \
  }
// The fallback is decided at each call, so the getters already work in the middle of LocateBlocks.
// Some values share their byte with other bits: a plant byte of 0x10 gives 0x10 >> 3 = 2, and the
// actuator and lens codes, being the top three bits, range from 0 to 7.
NVM_V2_BUILD_INFO(GetBuildInfoCameraProject, pBuildInfoV2.U8(2))
NVM_V2_BUILD_INFO(GetBuildInfoProjectVersion, pBuildInfoV2.U8(3))
NVM_V2_BUILD_INFO(GetBuildInfoIntegratorPlantCode, pBuildInfoV2.U8(4) >> 3u)
NVM_V2_BUILD_INFO(GetBuildInfoCameraBuild, pBuildInfoV2.U8(5))
NVM_V2_BUILD_INFO(GetBuildInfoConfigNumber, pBuildInfoV2.U8(6))
NVM_V2_BUILD_INFO(GetBuildInfoPPPYWW, pBuildInfoV2.BigEndian(7, 4))
NVM_V2_BUILD_INFO(GetBuildInfoDSSSS, pBuildInfoV2.BigEndian(11, 3))
NVM_V2_BUILD_INFO(GetBuildInfoEEEERX, pBuildInfoV2.BigEndian(14, 4))
NVM_V2_BUILD_INFO(GetBuildInfoIRCF, pBuildInfoV2.U8(18))
NVM_V2_BUILD_INFO(GetBuildInfoSubstrate, pBuildInfoV2.U8(18))
NVM_V2_BUILD_INFO(GetBuildInfoActuator, pBuildInfoV2.U8(21) >> 5u)
NVM_V2_BUILD_INFO(GetBuildInfoLens, pBuildInfoV2.U8(22) >> 5u)
NVM_V2_BUILD_INFO(GetBuildInfoDriver, pBuildInfoV2.U8(23))
NVM_V2_BUILD_INFO(GetBuildInfoTorviSensor, pBuildInfoV2.U8(24))
NVM_V2_BUILD_INFO(GetBuildInfoAPS, pBuildInfoV2.U8(25))
NVM_V2_BUILD_INFO(GetBuildInfoFlex, pBuildInfoV2.U8(26))
NVM_V2_BUILD_INFO(GetBuildInfoStiffener, pBuildInfoV2.U8(27))
#undef NVM_V2_BUILD_INFO

int CNVMParserV2::GetABSColorCal(uint16_t* first, uint16_t* second, uint16_t* third,
                                 uint16_t* fourth) {
  // The colour getter and both focus getters test this same block, so they change layout together.
  if (pColorAFCalV2.empty()) {
    return CNVMParserV1::GetABSColorCal(first, second, third, fourth);
  }
  return ColourFrom(pColorAFCalV2, first, second, third, fourth);
}

int CNVMParserV2::GetAFLimits(uint16_t* infinity, uint16_t* macro) {
  if (pColorAFCalV2.empty()) {
    return CNVMParserV1::GetAFLimits(infinity, macro);
  }
  return FocusLimitsFrom(pColorAFCalV2, FocusOffset(), infinity, macro);
}

int CNVMParserV2::GetAFPeakLimits(uint16_t* infinity, uint16_t* macro) {
  if (pColorAFCalV2.empty()) {
    return CNVMParserV1::GetAFPeakLimits(infinity, macro);
  }
  return PeakLimitsFrom(pColorAFCalV2, infinity, macro);
}

int CNVMParserV2::GetDualColorReCalData(sDualColorReCalData* out) {
  // A null `out` is passed on as well, which leaves the answer for it to the first layout.
  if (pDualColorReCalV2.empty() || out == nullptr) {
    return CNVMParserV1::GetDualColorReCalData(out);
  }
  const Block& b = pDualColorReCalV2;
  out->mode = 2;
  // The stored ratios are scaled by 8, so 1000 becomes 8000. The result is cut to 16 bits, which
  // keeps raw values up to 8191 whole.
  out->D50_R_G = static_cast<uint16_t>(b.U16(kRecalD50RG) << kColourShift);
  out->D50_B_G = static_cast<uint16_t>(b.U16(kRecalD50BG) << kColourShift);
  out->A_R_G = static_cast<uint16_t>(b.U16(kRecalARG) << kColourShift);
  out->A_B_G = static_cast<uint16_t>(b.U16(kRecalABG) << kColourShift);
  // The exposure ratios are float16 values and take no shift.
  out->D50_AE_ratio = LoadFloat16(b, kRecalD50Ratio);
  out->A_AE_ratio = LoadFloat16(b, kRecalARatio);
  return 0;
}

void CNVMParserV2::Info() const {
  CNVMParserV1::Info();
  InfoPrint("\n");
  InfoPrint("CNVMParserV2\n");
  if (!pBuildInfoV2.empty() && pBuildInfoV2.U8(0) == 2) {
    InfoCamera(pBuildInfoV2);
  }
  // These are the header's raw words, printed even for blocks that LocateBlocks refused; the
  // pointer list further down shows what was taken.
  InfoPrint("  NVM offsets\n");
  InfoPrint("  BuildInfo           %04x\n", header_.U16(6));
  InfoPrint("  ColorAFCal          %04x\n", header_.U16(8));
  InfoPrint("  OverrideColorAFCal  %04x\n", header_.U16(10));
  InfoPrint("  ColorShading        %04x\n", header_.U16(12));
  InfoPrint("  DefectMap           %04x\n", header_.U16(16));
  InfoPrint("  FPCGainTable        %04x\n", header_.U16(18));
  InfoPrint("  FPCXTalkMap         %04x\n", header_.U16(20));
  InfoPrint("  TorviCal           %04x\n", header_.U16(22));
  InfoPrint("  APSWideCal          %04x\n", header_.U16(24));
  InfoPrint("  APSTeleCal          %04x\n", header_.U16(24));
  InfoPrint("  DualHeader          %04x\n", WordOr(pDualHeaderV2, dual::kDualCamera));
  InfoPrint("\n");
  InfoPrint("  NVM pointer         addresses / Revision\n");
  InfoPointer("  pBuildInfo          %p / %3d\n", pBuildInfoV2);
  InfoPointer("  pColorAFCal         %p / %3d\n", pColorAFCalV2);
  InfoPointer("  pColorShading       %p / %3d\n", pColorShading, 2);
  InfoPointer("  pDefectMap          %p / %3d\n", pDefectMap);
  // The cast gives %p the void pointer it requires in a variable argument list.
  InfoPrint("  pFPCGainTable       %p\n", static_cast<const void*>(pFPCGainTable.data()));
  InfoPrint("  pFPCXTalkMap        %p\n", static_cast<const void*>(pFPCXTalkMap.data()));
  InfoPointer("  pTorviCal          %p / %3d\n", pTorviCalV2);
  InfoPointer("  pAPSWideCal         %p / %3d\n", pAPSWideCal);
  InfoPointer("  pAPSTeleCal         %p / %3d\n", pAPSTeleCal);
  InfoPointer("  pAPSCommonCal       %p / %3d\n", pAPSCommonCal);
  InfoPointer("  pDualCamera         %p / %3d\n", pDualCamera);
  InfoPointer("  pDualHeader         %p / %3d\n", pDualHeaderV2);
  InfoPointer("  pDualColorReCal     %p / %3d\n", pDualColorReCalV2);
  InfoPointer("  pTorviReCal        %p / %3d\n", pTorviReCalV2, 4);
  InfoPointer("  pDistCal            %p / %3d\n", pDistCalV2);
  InfoPrint("\n");
}

}  // namespace irisk
