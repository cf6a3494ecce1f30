// What a whole-image parser shows of itself: where every block of the image lies, and the decoded
// distortion and extrinsic records, which a host engineer may also take as C source.

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "irisk/drivers/nvm/CNVMParserBase.h"
#include "irisk/drivers/nvm/CNVMParserV1.h"

namespace irisk {
namespace {

// SpecialFn's third argument that makes it dump the shown record as C source.
constexpr uint64_t kDumpConfirmation = 0x7D31E5A09C4F6B28;
constexpr int kChartDistances[5] = {400, 700, 1000, 1500, 2000};
// The distortion record's main part and one chart, and the extrinsic values, as dumped.
constexpr int kDistortionMainBytes = 1664;
constexpr int kChartBytes = sizeof(sDistortionChartC3);
constexpr int kExtrinsicBytes = 296;

const void* Pointer(base::ByteView block) { return block.data(); }

struct sNamedDouble {
  const char* label;
  double value;
};

}  // namespace

void CNVMParserV1::Info() const {
  InfoPrint("\n");
  InfoPrint("CNVMParserV1\n");
  if (!image_.empty()) {
    InfoPrint("  FlagECC                                 0x%02X\n", header_.U8(0));
    InfoPrint("  NVM Type                                0x%02X\n", header_.U8(1));
    InfoPrint("  Revision                                0x%02X\n", header_.U8(2));
  }
  if (!pBuildInfo.empty() && pBuildInfo.U8(0) == 1) {
    InfoCamera(pBuildInfo);
  }
  InfoPrint("  NVM offsets\n");
  if (!image_.empty()) {
    InfoOffsets();
  }
  InfoPrint("  Distortion          %04x\n", pDualHeader.U16(10));
  InfoPrint("  TorviReCal         %04x\n", pDualHeader.U16(6));
  InfoPrint("\n");
  InfoPrint("  NVM pointer         addresses / Revision\n");
  InfoPointers();
  InfoPrint("\n");
}

void CNVMParserV1::InfoCamera(Block buildInfo) const {
  InfoPrint("  Camera Project                          0x%02X\n", buildInfo.U8(2));
  InfoPrint("  Camera Version                          0x%02X\n", buildInfo.U8(3));
  InfoPrint("  Camera Build                            0x%02X\n", buildInfo.U8(5));
  InfoPrint("  Camera Config                           0x%02X\n", buildInfo.U8(6));
}

void CNVMParserV1::InfoOffsets() const {
  InfoPrint("  BuildInfo           %04x\n", header_.U16(6));
  InfoPrint("  ColorAFCal          %04x\n", header_.U16(8));
  InfoPrint("  ColorCalSpec        %04x\n", header_.U16(10));
  InfoPrint("  ColorShading        %04x\n", header_.U16(12));
  InfoPrint("  DefectMap           %04x\n", header_.U16(16));
  InfoPrint("  FPCGainTable        %04x\n", header_.U16(18));
  InfoPrint("  FPCXTalkMap         %04x\n", header_.U16(20));
  InfoPrint("  TorviCal           %04x\n", header_.U16(22));
  InfoPrint("  APSWideCal          %04x\n", header_.U16(24));
  InfoPrint("  APSTeleCal          %04x\n", header_.U16(24));
  InfoPrint("  DualHeader          %04x\n", header_.U16(26));
}

void CNVMParserV1::InfoPointer(const char* format, Block block, unsigned shift) const {
  InfoPrint(format, Pointer(block), block.empty() ? -1 : block.U8(0) >> shift);
}

void CNVMParserV1::InfoPointers() const {
  InfoPointer("  pBuildInfo          %p / %3d\n", pBuildInfo);
  InfoPointer("  pColorAFCal         %p / %3d\n", pColorAFCal);
  InfoPrint("  pOverrideColorAFCal %p\n", Pointer(pOverrideColorAFCal));
  InfoPointer("  pColorShading       %p / %3d\n", pColorShading, 2);
  InfoPointer("  pDefectMap          %p / %3d\n", pDefectMap);
  InfoPrint("  pFPCGainTable       %p\n", Pointer(pFPCGainTable));
  InfoPointer("  pFPCXTalkMap        %p / %3d\n", pFPCXTalkMap);
  InfoPointer("  pTorviCal          %p / %3d\n", pTorviCal);
  InfoPointer("  pAPSWideCal         %p / %3d\n", pAPSWideCal);
  InfoPointer("  pAPSTeleCal         %p / %3d\n", pAPSTeleCal);
  InfoPointer("  pDualCamera         %p / %3d\n", pDualCamera);
  InfoPointer("  pDualHeader         %p / %3d\n", pDualHeader);
  InfoPointer("  pDualColorReCal     %p / %3d\n", pDualColorReCal);
  InfoPointer("  pTorviReCal        %p / %3d\n", pTorviReCal, 4);
  InfoPointer("  pDistCal            %p / %3d\n", pDistCal);
}

uint64_t CNVMParserV1::SpecialFn(uint64_t a, uint64_t b, uint64_t c, uint64_t) {
  if (a != 0) {
    return 0;
  }
  const bool wide = WideProject();
  const bool dump = c == kDumpConfirmation;
  if (b == 1) {
    const char* version = distCalData_.calDataVersion == kDistCalVersionV3   ? "V3"
                          : distCalData_.calDataVersion == kDistCalVersionV2 ? "V2"
                                                                             : "V1";
    InfoPrint("Uq48 %s - %s Distortion Calibrateion Data:\n", version, wide ? "Wide" : "Tele");
    ShowDistortionData(&distCalData_, 0);
    for (int i = 0; i < 5; ++i) {
      const sDistortionChartC3 chart = ChartGet(i);
      ShowDistortionData(&chart, kChartDistances[i]);
    }
    if (dump) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(&distCalData_);
      CStyleByteMapDump(bytes + sizeof(uint32_t), kDistortionMainBytes,
                        wide ? "unsigned char DistCalDataWide" : "unsigned char DistCalDataTele");
      const char* names[5] = {"unsigned char Chart400", "unsigned char Chart700",
                              "unsigned char Chart1000", "unsigned char Chart1500",
                              "unsigned char Chart2000"};
      for (int i = 0; i < 5; ++i) {
        const sDistortionChartC3 chart = ChartGet(i);
        CStyleByteMapDump(&chart, kChartBytes, names[i]);
      }
    }
  } else if (b == 0) {
    ShowExtBaseData();
    if (dump) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(&extBaseCalData_);
      CStyleByteMapDump(
          bytes + sizeof(uint32_t), kExtrinsicBytes,
          wide ? "unsigned char ExtrinsicCalDataWide" : "unsigned char ExtrinsicCalDataTele");
    }
  }
  return 0;
}

void CNVMParserV1::ShowExtBaseData() const {
  if (pExtCal.empty()) {
    InfoPrint("No extrinsic calibration data.\n");
    return;
  }
  const sExtBaseCalDataFlat& e = extBaseCalData_;
  InfoPrint("Extrinsic calibration data(ver %04x):\n", e.extVersion);
  const sNamedDouble fields[] = {
      {"transX", e.transX},
      {"transY", e.transY},
      {"transZ", e.transZ},
      {"rotX", e.rotX},
      {"rotY", e.rotY},
      {"rotZ", e.rotZ},
      {"disChart400", e.disChart400},
      {"disChart700", e.disChart700},
      {"disChart1000", e.disChart1000},
      {"disChart1500", e.disChart1500},
      {"disChart2000", e.disChart2000},
      {"errEuclideanMean", e.errEuclideanMean},
      {"errParallelMean", e.errParallelMean},
      {"errPerpendicularMean", e.errPerpendicularMean},
      {"errEuclideanMax", e.errEuclideanMax},
      {"errParallelMax", e.errParallelMax},
      {"errPerpendicularMax", e.errPerpendicularMax},
      {"wideThermCoefOrder0", e.wideThermCoefOrder0},
      {"wideThermCoefOrder1", e.wideThermCoefOrder1},
      {"wideThermCoefOrder2", e.wideThermCoefOrder2},
      {"wideThermCoefOrder3", e.wideThermCoefOrder3},
      {"wideThermCoefOrder4", e.wideThermCoefOrder4},
      {"teleThermCoefOrder0", e.teleThermCoefOrder0},
      {"teleThermCoefOrder1", e.teleThermCoefOrder1},
      {"teleThermCoefOrder2", e.teleThermCoefOrder2},
      {"teleThermCoefOrder3", e.teleThermCoefOrder3},
      {"teleDEFLdt", e.teleDEFLdt},
      {"teleTempCorrectedEFL", e.teleTempCorrectedEFL},
      {"teleTempCorrectedTemp", e.teleTempCorrectedTemp},
      {"refTemp", e.refTemp},
      {"wideDEFLdt", e.wideDEFLdt},
      {"wideTempCorrectedEFL", e.wideTempCorrectedEFL},
      {"wideTempCorrectedTemp", e.wideTempCorrectedTemp},
      {"wideAPSEFL", e.wideAPSEFL},
      {"wideAPSOffset", e.wideAPSOffset},
      {"teleAPSEFL", e.teleAPSEFL},
      {"teleAPSOffset", e.teleAPSOffset},
  };
  for (const sNamedDouble& field : fields) {
    InfoPrint("         %s = %.16f\n", field.label, field.value);
  }
}

void CNVMParserV1::ShowDistortionData(const void* record, int chartDistance) const {
  if (record == nullptr) {
    return;
  }
  // The getters are virtual and not const: the camera project comes from the most derived layout.
  auto* self = const_cast<CNVMParserV1*>(this);
  const bool wide = self->WideProject();
  char prefix[24];
  if (chartDistance != 0) {
    std::snprintf(prefix, sizeof prefix, "%schart%d_", wide ? "wide_" : "tele_", chartDistance);
    const auto& c = *static_cast<const sDistortionChartC3*>(record);
    const sNamedDouble fields[] = {
        {"mag_oc_x", c.mag_oc_x},
        {"mag_oc_y", c.mag_oc_y},
        {"focus1_pfl", c.focus1_pfl},
        {"focus2_pfl", c.focus2_pfl},
        {"focus3_pfl", c.focus3_pfl},
        {"focus4_pfl", c.focus4_pfl},
        {"focus5_pfl", c.focus5_pfl},
        {"focus3_pfl_zestimate", c.focus3_pfl_zestimate},
        {"focus3_sensor_temp", c.focus3_sensor_temp},
        {"focus1DAC", c.focus1DAC},
        {"focus2DAC", c.focus2DAC},
        {"focus3DAC", c.focus3DAC},
        {"focus4DAC", c.focus4DAC},
        {"focus5DAC", c.focus5DAC},
    };
    for (const sNamedDouble& field : fields) {
      InfoPrint("         %s%s = %.16f\n", prefix, field.label, field.value);
    }
    return;
  }
  std::snprintf(prefix, sizeof prefix, "%s", wide ? "wide_" : "tele_");
  if (!wide && !pDualCamera.empty()) {
    InfoPrint("       %sdual_info_CalibrationPosture = 0x%02x\n", prefix, pDualCamera.U8(25));
  }
  const auto& d = *static_cast<const sDistortionCalDataC303*>(record);
  const sNamedDouble head[] = {
      {"error_reprojection_mean", d.errReprojectionMean},
      {"error_reprojection_max", d.errReprojectionMax},
      {"efl", d.efl},
      {"radius", d.radius},
      {"oc_x", d.oc_X},
      {"oc_y", d.oc_Y},
      {"dis_oc_x", d.dis_oc_x},
      {"dis_oc_y", d.dis_oc_y},
  };
  for (const sNamedDouble& field : head) {
    InfoPrint("       %s%s = %.16f\n", prefix, field.label, field.value);
  }
  // The coefficient groups lie off their natural alignment in the record: copy each out.
  const struct {
    const char* stem;
    size_t offset;
  } groups[] = {
      {"base_approx_inverse_coef_order_", offsetof(sDistortionCalDataC303, base_approx_inverse)},
      {"dynamic_approx_inverse_coef_order_",
       offsetof(sDistortionCalDataC303, dynamic_approx_inverse)},
      {"base_approx_coef_order_", offsetof(sDistortionCalDataC303, base_approx)},
      {"dynamic_approx_coef_order_", offsetof(sDistortionCalDataC303, dynamic_approx)}};
  for (const auto& group : groups) {
    double values[7];
    std::memcpy(values, static_cast<const uint8_t*>(record) + group.offset, sizeof values);
    for (int i = 0; i < 7; ++i) {
      InfoPrint("       %s%s%d = %.16f\n", prefix, group.stem, 2 * i + 2, values[i]);
    }
  }
  const sNamedDouble tail[] = {
      {"aps_model_linear_m", d.apsModelLinearM},
      {"aps_model_linear_b", d.apsModelLinearB},
      {"apsOpticalOffset", d.apsOpticalOffset},
      {"lensTempEFLTempCo_um_degC", d.lensTempEFLTempCo_um_degC},
      {"lensTempEFLTempCo_mA_ohm", d.lensTempEFLTempCo_mA_ohm},
      {"lensTempEFLTempCo_um_ohm", d.lensTempEFLTempCo_um_ohm},
      {"lensTempT1EFLmm", d.lensTempT1EFLmm},
      {"lensTempT1Bz_mA", d.lensTempT1Bz_mA},
      {"lensTempT1AFRESohm", d.lensTempT1AFRESohm},
      {"lensTempT1ze_um", d.lensTempT1ze_um},
      {"lensTempT1degC", d.lensTempT1degC},
      {"lensTempChangeEFLmm", d.lensTempChangeEFLmm},
      {"lensTempChangeBz_mA", d.lensTempChangeBz_mA},
      {"lensTempChangeAFRESohm", d.lensTempChangeAFRESohm},
      {"lensTempChangeze_um", d.lensTempChangeze_um},
      {"lensTempChangedegC", d.lensTempChangedegC},
      {"pixSize_um", d.pixSize_um},
  };
  for (const sNamedDouble& field : tail) {
    InfoPrint("       %s%s = %.16f\n", prefix, field.label, field.value);
  }
}

void CNVMParserV1::CStyleByteMapDump(const void* data, int length, const char* name) const {
  CNVMParserBase::CStyleByteMapDump(InfoOutputter(), data, length, name);
}

}  // namespace irisk
