// What the dual-camera parser shows of itself: the offsets of a revision-1 header and its dual
// header, the section parsers that it holds, and the distortion and extrinsic records value by
// value (and, with the dump key, byte by byte).

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "irisk/drivers/nvm/CNVMParserDualCamera.h"
#include "irisk/drivers/nvm/CNVMParserSectionBases.h"
#include "irisk/records/distortion_arrangements.h"

namespace irisk {
namespace {

/// The u16 at `at` of `block`, when the `size` bytes from the block on hold it; else `missing`.
uint16_t WordOf(const uint8_t* block, uint64_t size, uint32_t at, uint16_t missing) {
  // Both bytes must lie inside: a field at 20 needs a size of at least 22, and a size of 21 gives
  // `missing`. Widening to 64 bits first keeps the sum from wrapping for a large `at`.
  if (block == nullptr || uint64_t{at} + 2 > size) {
    return missing;
  }
  // The low byte comes first, so bytes 34 12 give 0x1234. Reading byte by byte also lets the block
  // start at an odd address.
  return static_cast<uint16_t>(block[at] | block[at + 1] << 8);
}

// One line of the offset listing. The format is handed to InfoPrint as it stands, so it must take
// exactly one unsigned argument.
struct sShownField {
  const char* format;
  uint8_t at;
};

// The offsets of a revision-1 header, by their names in that header; the actuator-position
// calibration served both cameras, hence its two lines.
constexpr sShownField kHeaderV1Fields[] = {
    {"  BuildInfo           %04x\n", 6},  {"  ColorAFCal          %04x\n", 8},
    {"  ColorCalSpec        %04x\n", 10}, {"  ColorShading        %04x\n", 12},
    {"  DefectMap           %04x\n", 16}, {"  FPCGainTable        %04x\n", 18},
    {"  FPCXTalkMap         %04x\n", 20}, {"  TorviCal           %04x\n", 22},
    {"  APSWideCal          %04x\n", 24}, {"  APSTeleCal          %04x\n", 24},
    {"  DualHeader          %04x\n", 26}, {"  FPDC                %04x\n", 28},
};

// Lines appear in this order, not by offset: the distortion field at 14 is shown before the
// extrinsic one at 12. The word at 8 is shown twice, under two names.
constexpr sShownField kDualHeaderShownFields[] = {
    {"  DualBuildInfo       %04x\n", 2},  {"  DualOvrdColor       %04x\n", 8},
    {"  TorviReCal         %04x\n", 10},  {"  Distortion          %04x\n", 14},
    {"  Extrinsic           %04x\n", 12}, {"  Override            %04x\n", 8},
};

/// The families whose parsers Info shows, in its order.
constexpr eNVMParserListKind kShownFamilies[] = {
    eNVMParserListBuildInfo,      eNVMParserListColorAFCal,
    eNVMParserListColorShading,   eNVMParserListAPSComCal,
    eNVMParserListAPSSingleCal,   eNVMParserListTorviCal,
    eNVMParserListTorviReCal,     eNVMParserListDistCal,
    eNVMParserListDistOverlayCal, eNVMParserListFieldCurve,
    eNVMParserListExtCal,         eNVMParserListOverrideCal,
    eNVMParserListFPDC,           eNVMParserListImageRotationCorrection,
};

}  // namespace

void CNVMParserDualCamera::Info() const {
  CNVMParserBase::Info();
  InfoPrint("CNVMParserDualCamera\n");
  InfoPrint("pHeadr_V1 = %p \n", static_cast<const void*>(header_[0]));
  // Only a revision-1 header has the field positions listed above. For an own image of another
  // revision the pointer prints as null and the listing goes straight on to the parsers, which do
  // not depend on the header's revision.
  if (header_[0] != nullptr) {
    InfoHeaderOffsets();
  }
  InfoSectionParsers();
}

void CNVMParserDualCamera::InfoHeaderOffsets() const {
  const uint8_t* header = header_[0];
  // The bytes from the header to the end of the image: a header at 256 in an image of 4096 leaves
  // 3840. This cannot go below zero, because ParseNVMData records a header only when its revision
  // byte lies inside the image.
  const uint64_t headerBytes = image_.size - static_cast<uint64_t>(header - image_.data);
  InfoPrint("  NVM offsets\n");
  for (const sShownField& field : kHeaderV1Fields) {
    InfoPrint(field.format, unsigned{WordOf(header, headerBytes, field.at, 0)});
  }
  // A missing dual header, or one too short for the field, shows as ffff, so it stays distinct
  // from a stored offset of 0. The revision-1 fields above use 0 for the same case.
  constexpr uint16_t kNoDualHeader = 0xFFFF;
  for (const sShownField& field : kDualHeaderShownFields) {
    InfoPrint(field.format,
              unsigned{WordOf(dualHeader_.data, dualHeader_.size, field.at, kNoDualHeader)});
  }
}

void CNVMParserDualCamera::InfoSectionParsers() const {
  InfoPrint("  NVM pointer         addresses / Revision\n");
  // A family without a parser prints no line at all. A family that is not in kShownFamilies stays
  // out even when its parser is held, so a new family needs an entry there to appear.
  for (eNVMParserListKind kind : kShownFamilies) {
    if (const vrm::CObject* parser = parsers_[kind]; parser != nullptr) {
      parser->Info(InfoOutputter());
    }
  }
  InfoPrint("  pFPCGainTable       %p\n", static_cast<const void*>(fpcGainTable_));
  InfoPrint("  pFPCXTalkMap        %p\n", static_cast<const void*>(fpcXTalkMap_));
  // The number is the first byte of the dual header. Testing the pointer first avoids reading
  // through null, and -1 cannot be mistaken for a byte value, which runs from 0 to 255.
  InfoPrint("  pDualHeader         %p / %3d\n", static_cast<const void*>(dualHeader_.data),
            dualHeader_.data != nullptr ? int{dualHeader_.data[0]} : -1);
}

// The distortion and extrinsic records, value by value.

namespace {

/// The wide camera of each module pair; every other module is the tele camera.
constexpr uint16_t kWideProjects[] = {0x0D, 0x17, 0x19, 0x23, 0x2C, 0x31, 0x39, 0x58};
/// The modules whose distortion record carries the pair's calibration posture.
constexpr uint16_t kPostureProjects[] = {0x0E, 0x18, 0x1A, 0x24, 0x36, 0x3C, 0x3F};

// The length is deduced from the array itself, so a list can grow without a count to keep in step.
template <size_t kCount>
bool Holds(const uint16_t (&list)[kCount], uint16_t value) {
  for (uint16_t entry : list) {
    if (entry == value) {
      return true;
    }
  }
  return false;
}

// A label and the byte offset of a double. DoubleAt reads eight bytes there without knowing the
// member's type, so an entry for any other type would compile and print a meaningless number.
struct sShownDouble {
  const char* name;
  size_t at;
};

// The label is the member's own name turned into text, so renaming a member also changes the
// printed output.
#define SHOWN(Record, field) \
  { #field, offsetof(Record, field) }

// These offsets are taken from sExtBaseCalDataFlat but applied to extrinsic_, an sExtBaseCalData.
// The two layouts must keep each value at the same place.
constexpr sShownDouble kExtrinsicFields[] = {
    SHOWN(sExtBaseCalDataFlat, transX),
    SHOWN(sExtBaseCalDataFlat, transY),
    SHOWN(sExtBaseCalDataFlat, transZ),
    SHOWN(sExtBaseCalDataFlat, rotX),
    SHOWN(sExtBaseCalDataFlat, rotY),
    SHOWN(sExtBaseCalDataFlat, rotZ),
    SHOWN(sExtBaseCalDataFlat, disChart400),
    SHOWN(sExtBaseCalDataFlat, disChart700),
    SHOWN(sExtBaseCalDataFlat, disChart1000),
    SHOWN(sExtBaseCalDataFlat, disChart1500),
    SHOWN(sExtBaseCalDataFlat, disChart2000),
    SHOWN(sExtBaseCalDataFlat, errEuclideanMean),
    SHOWN(sExtBaseCalDataFlat, errParallelMean),
    SHOWN(sExtBaseCalDataFlat, errPerpendicularMean),
    SHOWN(sExtBaseCalDataFlat, errEuclideanMax),
    SHOWN(sExtBaseCalDataFlat, errParallelMax),
    SHOWN(sExtBaseCalDataFlat, errPerpendicularMax),
    SHOWN(sExtBaseCalDataFlat, wideThermCoefOrder0),
    SHOWN(sExtBaseCalDataFlat, wideThermCoefOrder1),
    SHOWN(sExtBaseCalDataFlat, wideThermCoefOrder2),
    SHOWN(sExtBaseCalDataFlat, wideThermCoefOrder3),
    SHOWN(sExtBaseCalDataFlat, wideThermCoefOrder4),
    SHOWN(sExtBaseCalDataFlat, teleThermCoefOrder0),
    SHOWN(sExtBaseCalDataFlat, teleThermCoefOrder1),
    SHOWN(sExtBaseCalDataFlat, teleThermCoefOrder2),
    SHOWN(sExtBaseCalDataFlat, teleThermCoefOrder3),
    SHOWN(sExtBaseCalDataFlat, teleDEFLdt),
    SHOWN(sExtBaseCalDataFlat, teleTempCorrectedEFL),
    SHOWN(sExtBaseCalDataFlat, teleTempCorrectedTemp),
    SHOWN(sExtBaseCalDataFlat, refTemp),
    SHOWN(sExtBaseCalDataFlat, wideDEFLdt),
    SHOWN(sExtBaseCalDataFlat, wideTempCorrectedEFL),
    SHOWN(sExtBaseCalDataFlat, wideTempCorrectedTemp),
    SHOWN(sExtBaseCalDataFlat, wideAPSEFL),
    SHOWN(sExtBaseCalDataFlat, wideAPSOffset),
    SHOWN(sExtBaseCalDataFlat, teleAPSEFL),
    SHOWN(sExtBaseCalDataFlat, teleAPSOffset),
};

// Offsets count from the start of a chart, not of the whole distortion record, so the pointer used
// with them must already be moved to the chart.
constexpr sShownDouble kChartFields[] = {
    SHOWN(sDistortionChartC3, mag_oc_x),           SHOWN(sDistortionChartC3, mag_oc_y),
    SHOWN(sDistortionChartC3, focus1_pfl),         SHOWN(sDistortionChartC3, focus2_pfl),
    SHOWN(sDistortionChartC3, focus3_pfl),         SHOWN(sDistortionChartC3, focus4_pfl),
    SHOWN(sDistortionChartC3, focus5_pfl),         SHOWN(sDistortionChartC3, focus3_pfl_zestimate),
    SHOWN(sDistortionChartC3, focus3_sensor_temp), SHOWN(sDistortionChartC3, focus1DAC),
    SHOWN(sDistortionChartC3, focus2DAC),          SHOWN(sDistortionChartC3, focus3DAC),
    SHOWN(sDistortionChartC3, focus4DAC),          SHOWN(sDistortionChartC3, focus5DAC),
};

#undef SHOWN

using sC303 = sDistortionCalDataC303;

// The labels are written by hand here because some differ from the member names, such as
// error_reprojection_mean for errReprojectionMean.
constexpr sShownDouble kMainFields[] = {
    {"error_reprojection_mean", offsetof(sC303, errReprojectionMean)},
    {"error_reprojection_max", offsetof(sC303, errReprojectionMax)},
    {"efl", offsetof(sC303, efl)},
    {"radius", offsetof(sC303, radius)},
    {"oc_x", offsetof(sC303, oc_X)},
    {"oc_y", offsetof(sC303, oc_Y)},
    {"dis_oc_x", offsetof(sC303, dis_oc_x)},
    {"dis_oc_y", offsetof(sC303, dis_oc_y)},
};

/// The four coefficient sets, orders 2 to 14 in their first seven elements.
struct sShownCoefficients {
  // Only the stem of the label; the printing loop appends the order number.
  const char* name;
  size_t at;
};
constexpr sShownCoefficients kCoefficientSets[] = {
    {"base_approx_inverse_coef_order_", offsetof(sC303, base_approx_inverse)},
    {"dynamic_approx_inverse_coef_order_", offsetof(sC303, dynamic_approx_inverse)},
    {"base_approx_coef_order_", offsetof(sC303, base_approx)},
    {"dynamic_approx_coef_order_", offsetof(sC303, dynamic_approx)},
};
// Seven elements give the even orders 2, 4, 6, 8, 10, 12 and 14.
constexpr int kCoefficientOrders = 7;

constexpr sShownDouble kApsFields[] = {
    {"aps_model_linear_m", offsetof(sC303, apsModelLinearM)},
    {"aps_model_linear_b", offsetof(sC303, apsModelLinearB)},
};

// Printed only for records of version V3, unlike the two model values above, which are printed for
// each main part.
constexpr sShownDouble kLensTemperatureFields[] = {
    {"apsOpticalOffset", offsetof(sC303, apsOpticalOffset)},
    {"lensTempEFLTempCo_um_degC", offsetof(sC303, lensTempEFLTempCo_um_degC)},
    {"lensTempEFLTempCo_mA_ohm", offsetof(sC303, lensTempEFLTempCo_mA_ohm)},
    {"lensTempEFLTempCo_um_ohm", offsetof(sC303, lensTempEFLTempCo_um_ohm)},
    {"lensTempT1EFLmm", offsetof(sC303, lensTempT1EFLmm)},
    {"lensTempT1Bz_mA", offsetof(sC303, lensTempT1Bz_mA)},
    {"lensTempT1AFRESohm", offsetof(sC303, lensTempT1AFRESohm)},
    {"lensTempT1ze_um", offsetof(sC303, lensTempT1ze_um)},
    {"lensTempT1degC", offsetof(sC303, lensTempT1degC)},
    {"lensTempChangeEFLmm", offsetof(sC303, lensTempChangeEFLmm)},
    {"lensTempChangeBz_mA", offsetof(sC303, lensTempChangeBz_mA)},
    {"lensTempChangeAFRESohm", offsetof(sC303, lensTempChangeAFRESohm)},
    {"lensTempChangeze_um", offsetof(sC303, lensTempChangeze_um)},
    {"lensTempChangedegC", offsetof(sC303, lensTempChangedegC)},
    {"pixSize_um", offsetof(sC303, pixSize_um)},
};

// Copying the bytes lets the record be an untyped pointer with any alignment. There is no bounds
// check: eight bytes from `at` must lie inside the record.
double DoubleAt(const void* record, size_t at) {
  double value;
  std::memcpy(&value, static_cast<const uint8_t*>(record) + at, sizeof(value));
  return value;
}

/// The five focus charts of the record, by their chart distances.
struct sChart {
  // Also the selector passed to ShowDistortionData, where 0 means the main part, so a chart's
  // distance must never be 0.
  int32_t distance;
  size_t at;
  const char* label;
};
constexpr sChart kCharts[] = {
    {400, offsetof(sC303, Chart400), "unsigned char Chart400"},
    {700, offsetof(sC303, Chart700), "unsigned char Chart700"},
    {1000, offsetof(sC303, Chart1000), "unsigned char Chart1000"},
    {1500, offsetof(sC303, Chart1500), "unsigned char Chart1500"},
    {2000, offsetof(sC303, Chart2000), "unsigned char Chart2000"},
};

/// What the byte dumps show: the main block after its version word, a chart, the extrinsics
/// after theirs.
constexpr int kMainBlockBytes = 1664;
// Equal to the 37 doubles of kExtrinsicFields at 8 bytes each: 37 x 8 = 296.
constexpr int kExtrinsicBytes = 296;
// Extrinsics of this version are shown by their section parser instead of through
// kExtrinsicFields.
constexpr uint16_t kExtVersionSectionShown = 0x9030;

}  // namespace

// Without a build-information section the project reads as 0, which is not in the list, so the
// module is then labelled tele.
bool CNVMParserDualCamera::WideCamera() {
  return Holds(kWideProjects, GetBuildInfoCameraProject());
}

void CNVMParserDualCamera::ShowExtBaseData() {
  // Without this test the zero-initialised record would be printed as if it were a calibration.
  if (sections_[eNVMParserListExtCal].data == nullptr) {
    InfoPrint("No extrinsic calibration data.\n");
    return;
  }
  InfoPrint("Extrinsic calibration data(ver %04x):\n", static_cast<unsigned>(extrinsic_.version));
  for (const sShownDouble& field : kExtrinsicFields) {
    InfoPrint("         %s = %.16f\n", field.name, DoubleAt(&extrinsic_, field.at));
  }
}

void CNVMParserDualCamera::ShowDistortionData(const void* record, int32_t chart) {
  if (record == nullptr) {
    return;
  }
  // Room to spare: the longest prefix for the known charts, "wide_chart2000_", takes 15 characters
  // and a terminator.
  char prefix[32];
  const char* side = WideCamera() ? "wide_" : "tele_";
  if (chart != 0) {
    std::snprintf(prefix, sizeof(prefix), "%schart%d_", side, static_cast<int>(chart));
    // `record` is the chart itself here, so the main part's fields and versions cannot be reached
    // in this branch.
    for (const sShownDouble& field : kChartFields) {
      InfoPrint("         %s%s = %.16f\n", prefix, field.name, DoubleAt(record, field.at));
    }
    return;
  }
  std::snprintf(prefix, sizeof(prefix), "%s", side);
  sC303 main;
  // The full sC303 is copied, so `record` must have at least that many bytes. The copy serves the
  // posture and version members; the doubles are still read from `record` by offset.
  std::memcpy(&main, record, sizeof(main));
  if (Holds(kPostureProjects, GetBuildInfoCameraProject())) {
    InfoPrint("       %sdual_info_CalibrationPosture = 0x%02x\n", prefix,
              unsigned{main.calibrationPosture});
  }
  for (const sShownDouble& field : kMainFields) {
    InfoPrint("       %s%s = %.16f\n", prefix, field.name, DoubleAt(record, field.at));
  }
  for (const sShownCoefficients& set : kCoefficientSets) {
    for (int i = 0; i < kCoefficientOrders; ++i) {
      // Element i holds order 2 * (i + 1) and lies 8 * i bytes into the set: i = 0 prints order 2
      // from byte 0, i = 6 prints order 14 from byte 48.
      InfoPrint("       %s%s%d = %.16f\n", prefix, set.name, 2 * (i + 1),
                DoubleAt(record, set.at + i * sizeof(double)));
    }
  }
  for (const sShownDouble& field : kApsFields) {
    InfoPrint("       %s%s = %.16f\n", prefix, field.name, DoubleAt(record, field.at));
  }
  // The version comes from the record passed in, not from distortion_, so the choice follows
  // whichever record the caller shows.
  if (main.calDataVersion == kDistCalVersionV3) {
    for (const sShownDouble& field : kLensTemperatureFields) {
      InfoPrint("       %s%s = %.16f\n", prefix, field.name, DoubleAt(record, field.at));
    }
  }
}

void CNVMParserDualCamera::ShowDistortionRecords(uint64_t key) {
  // This version goes to its section parser and never reaches the sC303 tables below. The return
  // stands outside the inner test, so with no parser held nothing is printed. The dump key is not
  // passed on.
  if (distortion_.version == kDistCalVersionC306) {
    if (auto* distortion = Parser<CNVMParserDistCalBase>(eNVMParserListDistCal);
        distortion != nullptr) {
      distortion->SpecialFn(0, 0, 0, 1);
    }
    return;
  }
  const char* side = WideCamera() ? "Wide" : "Tele";
  switch (distortion_.version) {
    case kDistCalVersionV3:
      InfoPrint("Uq48 V3 - %s Distortion Calibrateion Data:\n", side);
      break;
    case kDistCalVersionV2:
      InfoPrint("Uq48 V2 - %s Distortion Calibrateion Data:\n", side);
      break;
    // Every version other than V3 and V2 takes the V1 heading; kDistCalVersionC306 has already
    // returned above.
    default:
      InfoPrint("Uq48 V1 - %s Distortion Calibrateion Data:\n", side);
      break;
  }
  // A byte pointer, so that the chart offsets can be added to it directly.
  const auto* record = reinterpret_cast<const uint8_t*>(&distortion_);
  ShowDistortionData(record, 0);
  for (const sChart& chart : kCharts) {
    ShowDistortionData(record + chart.at, chart.distance);
  }
  // The values are printed whatever the key; only an exact match goes on to the bytes.
  if (key != kDumpKey) {
    return;
  }
  // Starts just past the version word, so the word itself is not in the dump although the heading
  // above depends on it.
  CStyleByteMapDump(
      InfoOutputter(), record + sizeof(distortion_.version), kMainBlockBytes,
      WideCamera() ? "unsigned char DistCalDataWide" : "unsigned char DistCalDataTele");
  for (const sChart& chart : kCharts) {
    // Each chart is dumped separately with the size of its own structure, under the label from its
    // kCharts entry.
    CStyleByteMapDump(InfoOutputter(), record + chart.at, sizeof(sDistortionChartC3), chart.label);
  }
}

void CNVMParserDualCamera::ShowExtrinsics(uint64_t key) {
  if (extrinsic_.version == kExtVersionSectionShown) {
    // As for the distortion records, the section parser prints in place of the tables, and the
    // return applies even when no parser is held.
    if (auto* extrinsics = Parser<CNVMParserExtCalBase>(eNVMParserListExtCal);
        extrinsics != nullptr) {
      extrinsics->SpecialFn(0, 0, 0, 1);
    }
    return;
  }
  // Prints its own notice when there is no section, so no test is needed before the call.
  ShowExtBaseData();
  if (key == kDumpKey) {
    CStyleByteMapDump(
        InfoOutputter(), extrinsic_.body, kExtrinsicBytes,
        WideCamera() ? "unsigned char ExtrinsicCalDataWide" : "unsigned char ExtrinsicCalDataTele");
  }
}

// The first argument must be 0 and the second picks the records; other values print nothing. The
// result is 0 in every case, so a caller cannot tell from it whether anything was shown. For
// example, (0, 1, 0, 0) prints the distortion values without their bytes.
uint64_t CNVMParserDualCamera::SpecialFn(uint64_t a, uint64_t b, uint64_t c, uint64_t) {
  if (a != 0) {
    return 0;
  }
  if (b == 1) {
    ShowDistortionRecords(c);
  } else if (b == 0) {
    ShowExtrinsics(c);
  }
  return 0;
}

}  // namespace irisk
