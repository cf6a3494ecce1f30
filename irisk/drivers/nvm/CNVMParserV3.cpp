// The third layout: where its blocks lie, its distortion block with the lens-temperature model,
// and what it shows of itself.

#include "irisk/drivers/nvm/CNVMParserV3.h"

#include "irisk/drivers/nvm/calibration_floats.h"
#include "irisk/drivers/nvm/whole_image_layout.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

using namespace whole_image;

// Places the third layout's blocks while the parser is constructed, unpacks the distortion block
// into the shared distCalData_ record, and prints what was found. The constructor runs after the
// second layout's and reads the header, build info and dual header that one leaves behind. A block
// that fails its revision test is left empty, and the getters test for that emptiness to hand a
// call back to the second layout. Info() prints the second layout's listing first, then this one
// through InfoListing(), which the later layouts call with their own blocks.
constexpr uint32_t kAPSCommonCalBytes = 283;
// The extended model reads up to the end of these bytes: its last float24 starts at 57, and 57 + 3
// = 60.
constexpr uint32_t kTorviReCalBytes = 60;
// The last field read is the two-byte pixel size at 440, hence 440 + 2 = 442.
constexpr uint32_t kDistortionBytes = 442;
// The first layout's extrinsic block: the longer one is checked by its parser.
constexpr uint32_t kExtrinsicBytes = 5;

constexpr uint8_t kBuildOldCommonBlock = 0x42;

// The lens-temperature model after the second layout's distortion body.
constexpr uint32_t kOpticalOffset = 401;    // f32
// The model is packed without gaps, with 4 bytes for an f32, 3 for an F24 and 2 for an F16: 401 +
// 4 = 405, 405 + 3 = 408, and so on to 440.
constexpr uint32_t kEFLTempCoUmDegC = 405;  // F24
constexpr uint32_t kEFLTempCoMaOhm = 408;
constexpr uint32_t kEFLTempCoUmOhm = 411;
constexpr uint32_t kT1EFLmm = 414;  // f32
constexpr uint32_t kT1BzMa = 418;   // F16
constexpr uint32_t kT1AFRESohm = 420;
constexpr uint32_t kT1ZeUm = 422;       // F24
constexpr uint32_t kT1DegC = 425;       // F16
constexpr uint32_t kChangeEFLmm = 427;  // f32
constexpr uint32_t kChangeBzMa = 431;   // F16
constexpr uint32_t kChangeAFRESohm = 433;
constexpr uint32_t kChangeZeUm = 435;  // F24
constexpr uint32_t kChangeDegC = 438;  // F16
constexpr uint32_t kPixSizeUm = 440;   // F16
// A distortion block of this revision was measured without the posture of the dual-camera block.
constexpr uint8_t kRevisionWithoutPosture = 6;

}  // namespace

CNVMParserV3::CNVMParserV3(const char* name, vrm::CObject* parent, void* image, uint32_t size)
    : CNVMParserV2(name, parent, image, size) {
  // An image of the older format has none of these blocks; the members stay as
  // default-constructed.
  if (!newFormat_) {
    return;
  }
  const Block common = BlockAt(header_.U16(header::kAPSCal), kAPSCommonCalBytes);
  // Revision 5 is enough by itself, while revision 4 counts as this longer block only if byte 5 of
  // the build info is 0x42. The 283 bytes reach to the end of the float24 at 280.
  pAPSCommonCalV3 =
      Accept(common, common.U8(0) == 5 || (common.U8(0) == 4 && !pBuildInfoV2.empty() &&
                                           pBuildInfoV2.U8(5) == kBuildOldCommonBlock));
  if (!pDualHeaderV2.empty()) {
    LocateDualBlocks();
  }
}

void CNVMParserV3::LocateDualBlocks() {
  const Block recal = BlockAt(pDualHeaderV2.U16(dual::kTorviReCal), kTorviReCalBytes);
  // The revision is the high nibble, so 0x30 to 0x3F match; 0x42 gives 4 and is refused.
  pTorviReCalV3 = Accept(recal, (recal.U8(0) >> 4) == 3);
  pDistCalV5 = BlockAt(pDualHeaderV2.U16(dual::kDistortion), kDistortionBytes);

  const uint16_t extrinsic = pDualHeaderV2.U16(dual::kExtrinsic);
  // Offset 0 stands for an absent block, not for one at the start of the image.
  pExtCal = extrinsic == 0 ? Block() : BlockAt(extrinsic, kExtrinsicBytes);
  if (!pExtCal.empty()) {
    // Revision 2 stays if the second layout's parser accepts it. Any other revision is dropped
    // when a second-layout build info exists and kept when there is none.
    if (pExtCal.U8(0) == 2) {
      if (CNVMParserV2::ParseExtBaseCalData() != 0) {
        pExtCal = Block();
      }
    } else if (!pBuildInfoV2.empty()) {
      pExtCal = Block();
    }
  }
  if (pDistCalV5.U8(0) == 5) {
    // This runs during construction, so the virtual call resolves to this class's version even
    // when a later layout is being built. pDistCalV5 has to be set by now, because the parser
    // reads it.
    ParseDistCalData();
  } else {
    pDistCalV5 = Block();
  }
}

int CNVMParserV3::ParseDistCalData() {
  if (pDistCalV5.empty()) {
    VRM_ERROR("Distortion Calibration Data parse failed.\n");
    return 1;
  }
  sDistortionCalDataC303& d = distCalData_;
  const Block& b = pDistCalV5;
  d.calDataVersion = kDistCalVersionV3;
  ParseDistBodyV2(b);
  // Copied from the 1000 chart's record, so the body has to be parsed first.
  d.temperature = d.Chart1000.focus3_sensor_temp;
  d.apsOpticalOffset = LoadFloat32(b, kOpticalOffset);
  d.lensTempEFLTempCo_um_degC = LoadFloat24(b, kEFLTempCoUmDegC);
  d.lensTempEFLTempCo_mA_ohm = LoadFloat24(b, kEFLTempCoMaOhm);
  d.lensTempEFLTempCo_um_ohm = LoadFloat24(b, kEFLTempCoUmOhm);
  d.lensTempT1EFLmm = LoadFloat32(b, kT1EFLmm);
  d.lensTempT1Bz_mA = LoadFloat16(b, kT1BzMa);
  d.lensTempT1AFRESohm = LoadFloat16(b, kT1AFRESohm);
  d.lensTempT1ze_um = LoadFloat24(b, kT1ZeUm);
  d.lensTempT1degC = LoadFloat16(b, kT1DegC);
  d.lensTempChangeEFLmm = LoadFloat32(b, kChangeEFLmm);
  d.lensTempChangeBz_mA = LoadFloat16(b, kChangeBzMa);
  d.lensTempChangeAFRESohm = LoadFloat16(b, kChangeAFRESohm);
  d.lensTempChangeze_um = LoadFloat24(b, kChangeZeUm);
  d.lensTempChangedegC = LoadFloat16(b, kChangeDegC);
  d.pixSize_um = LoadFloat16(b, kPixSizeUm);
  // Micrometres to nanometres: 1.25 becomes 1250.
  d.pixSize_nm = d.pixSize_um * 1000;
  if (b.U8(0) != kRevisionWithoutPosture && !pDualCamera.empty()) {
    d.calibrationPosture = pDualCamera.U8(kPosture);
  }
  return 0;
}

// Decodes the chart from the block on each call instead of copying it from distCalData_.
int CNVMParserV3::ParseDistChartData(sDistortionChartC3* chart, int index) {
  if (pDistCalV5.empty()) {
    return CNVMParserV2::ParseDistChartData(chart, index);
  }
  ParseDistChartV2(pDistCalV5, chart, index);
  return 0;
}

void CNVMParserV3::Info() const {
  CNVMParserV2::Info();
  InfoListing({.heading = "CNVMParserV3\n",
               .dualHeader = pDualHeaderV2,
               .colorAFCal = pColorAFCalV2,
               .torviCal = pTorviCalV2,
               .apsCommonCal = pAPSCommonCalV3,
               .dualColorReCal = pDualColorReCalV2,
               .torviReCal = pTorviReCalV3,
               .blankBeforeOffsets = false,
               .fpdc = false});
  InfoPrint("\n");
}

void CNVMParserV3::InfoListing(const sListing& l) const {
  InfoPrint("\n");
  // The heading is itself the format string, so it brings its own newline and must not contain a
  // percent sign.
  InfoPrint(l.heading);
  if (!pBuildInfoV2.empty()) {
    InfoCamera(pBuildInfoV2);
  }
  if (l.blankBeforeOffsets) {
    InfoPrint("\n");
  }
  InfoPrint("  NVM offsets\n");
  InfoOffsets();
  if (l.fpdc) {
    InfoPrint("  FPDC                %04x\n", header_.U16(header::kFPDC));
  }
  InfoPrint("  Distortion          %04x\n", WordOr(l.dualHeader, dual::kDistortion));
  if (!l.fpdc) {
    InfoPrint("  TorviReCal         %04x\n", WordOr(l.dualHeader, dual::kTorviReCal));
  }
  InfoPrint("\n");
  InfoPrint("  NVM pointer         addresses / Revision\n");
  InfoPointer("  pBuildInfo          %p / %3d\n", pBuildInfoV2);
  InfoPointer("  pColorAFCal         %p / %3d\n", l.colorAFCal);
  InfoPointer("  pColorShading       %p / %3d\n", pColorShading, 2);
  InfoPointer("  pDefectMap          %p / %3d\n", pDefectMap);
  InfoPrint("  pFPCGainTable       %p\n", static_cast<const void*>(pFPCGainTable.data()));
  InfoPrint("  pFPCXTalkMap        %p\n", static_cast<const void*>(pFPCXTalkMap.data()));
  InfoPointer("  pTorviCal          %p / %3d\n", l.torviCal);
  InfoPointer("  pAPSWideCal         %p / %3d\n", pAPSWideCal);
  InfoPointer("  pAPSTeleCal         %p / %3d\n", pAPSTeleCal);
  InfoPointer("  pAPSCommonCal       %p / %3d\n", l.apsCommonCal);
  if (!l.fpdc) {
    InfoPointer("  pDualCamera         %p / %3d\n", pDualCamera);
  }
  InfoPointer("  pDualHeader         %p / %3d\n", l.dualHeader);
  InfoPointer("  pDualColorReCal     %p / %3d\n", l.dualColorReCal);
  InfoPointer("  pTorviReCal        %p / %3d\n", l.torviReCal, 4);
  InfoPointer("  pDistCalV5          %p / %3d\n", pDistCalV5);
  if (l.fpdc) {
    InfoPointer("  pFPDC               %p / %3d\n", pFPDC);
  }
}

}  // namespace irisk
