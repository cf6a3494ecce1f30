/*
 * Turns a raw distortion section into the common distortion record and into part of the
 * focus-sensor record, with one decoder steered by tables of offsets. Each layout class supplies a
 * kLayout, and Make compares the section's size with LayoutBytes before it constructs a parser;
 * the decoder compares no sizes after that. ParseDistCalData asks the parent parser for the
 * module's project or build where an output size, pixel size or radius depends on it.
 * GetAPSCalData and GetAPSCalDataOL both start from ApsValuesRead, so the record and its overlay
 * copy decode the same fields alike. The version-11 class at the end adds extras to its version-10
 * base's values.
 */
#include "irisk/drivers/nvm/CNVMParserDistCalH4.h"

#include <cstdio>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/drivers/nvm/CNVMParserBase.h"
#include "irisk/drivers/nvm/calibration_floats.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/distortion_records.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

// This offset and the next hold in every form, so they stand here and not in sDistCalForm.
constexpr uint32_t kEflAt = 0x0B;     // f32, mm
constexpr uint32_t kRadiusAt = 0x0F;  // F24
// Eight values of two bytes end at 0xEE, where the linear model of the H4 forms begins. In the PA
// form 0xDE falls inside linearB, so nothing may read charts from a PA section.
constexpr uint32_t kChartsAt = 0xDE;  // F16[8], H4 only
constexpr uint32_t kCharts = 8;
// This value, at 0xDE + 12 = 0xEA, also becomes the record's temperature.
constexpr uint32_t kTemperatureChart = 6;
/// A coefficient group: five single-precision coefficients, then three double-precision ones.
constexpr uint32_t kSingleCoeffs = 5;
constexpr uint32_t kExtrasBytes = 7;  // three F16 and the flag byte

/// The board whose corrected outputs are smaller for two projects.
constexpr uint32_t kSmallOutputBoard = 196;
/// The PA builds whose radius, when missing, takes the nominal one (mm).
constexpr uint8_t kNominalRadiusBuilds[] = {0x30, 0x40, 0x41, 0x50};
constexpr double kNominalRadius = 1.9;

constexpr double kFixed16 = 65536.0;
constexpr double kNanometresPerMicrometre = 1000.0;

// Widening is exact, so the record keeps the rounding of the stored single: 1.4f becomes about
// 1.39999998, not 1.4.
double Widen(float value) { return static_cast<double>(value); }

/// The value with its sign bit flipped: a zero becomes a zero of the other sign.
double SignFlipped(double value) {
  // Going through an integer changes bit 63 alone. Subtracting from 0.0 would not do, since 0.0 -
  // 0.0 is still a positive zero.
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  bits ^= uint64_t{1} << 63;
  std::memcpy(&value, &bits, sizeof bits);
  return value;
}

// Element 0 and element 1 of the three output-size arrays, by project (and board).
constexpr sDistOutputSizes kKq9xSizes[] = {
    {0x39, 0, {672, 1152}, {480, 864}, {360, 648}},
    {0x58, 0, {672, 1152}, {480, 864}, {360, 648}},
    {0x39, 1, {640, 640}, {512, 512}, {400, 400}},
    {0x58, 1, {640, 640}, {512, 512}, {400, 400}},
    {0x36, -1, {640, 640}, {480, 480}, {360, 360}},
    {0x3F, -1, {640, 640}, {480, 480}, {360, 360}},
    {0x28, 0, {1224, 1224}, {936, 936}, {720, 720}},
    {0x28, 1, {640, 640}, {512, 512}, {400, 400}},
    {0x35, -1, {1224, 1224}, {936, 936}, {720, 720}},
};
// Each row of this table and the next has -1 for the board, so the platform id makes no difference
// to the classes that use them.
constexpr sDistOutputSizes kSWideSizes[] = {
    {0x28, -1, {1224, 1224}, {936, 936}, {720, 720}},
    {0x3E, -1, {1224, 1224}, {936, 936}, {720, 720}},
    {0x3D, -1, {1224, 1224}, {936, 936}, {720, 720}},
};
constexpr sDistOutputSizes kUq52Sizes[] = {
    {0x31, -1, {672, 1152}, {480, 864}, {360, 648}},
    {0x3C, -1, {640, 640}, {480, 480}, {360, 360}},
};

// The nominal pixel sizes (µm) of modules that leave theirs out; 1.4 and 1.7 are the
// single-precision constants, widened.
constexpr sDistNominalPixel kKq9xPixels[] = {
    {0x39, static_cast<double>(1.4f)}, {0x58, static_cast<double>(1.4f)}, {0x28, 1.0}};
// A project listed in the size table but not in its pixel table gets no nominal value; the two
// tables are searched separately.
constexpr sDistNominalPixel kSWidePixels[] = {{0x28, 1.0}, {0x3E, 1.0}, {0x3D, 1.0}};
constexpr sDistNominalPixel kUq52Pixels[] = {{0x31, static_cast<double>(1.7f)}, {0x3C, 1.0}};
constexpr sDistNominalPixel kPaPixels[] = {{0x47, 1.0}, {0x2E, 1.0}};

bool NominalRadiusBuild(uint8_t build) {
  for (uint8_t entry : kNominalRadiusBuilds) {
    if (entry == build) {
      return true;
    }
  }
  return false;
}

}  // namespace

// The H4 layout up to the optical offset is common to both forms; from 0xFA the long form keeps
// four unread bytes before the chart limits.
constexpr sDistCalForm kLongForm = {true, 0x12,  0x18, {0x1E, 0x4A, 0x76, 0xA2}, 0xCE, 0xEE,
                                    0xFE, 0x113, 0x11D};
// From the chart limits on, each offset is four less than in the long form: 0xFA for 0xFE, 0x10F
// for 0x113, 0x119 for 0x11D.
constexpr sDistCalForm kShortForm = {true, 0x12,  0x18, {0x1E, 0x4A, 0x76, 0xA2}, 0xCE, 0xEE,
                                     0xFA, 0x10F, 0x119};
// One centre at 0x12, used as both centres; no chart values.
constexpr sDistCalForm kPaForm = {false, 0x12, 0x12, {0x18, 0x44, 0x70, 0x9C}, 0xC8, 0xD8,
                                  0xE4,  0xF5, 0xFF};

// The layout refers to its form and tables without copying them, and a parser in turn keeps a
// reference to the layout, so all of these need static storage.
const sDistCalLayout CNVMParserDistCal_H4_Kq9xBase::kLayout = {
    "CNVMParserDistCal_H4_Kq9xBase", nullptr, kLongForm, 0, 293, kKq9xSizes, kKq9xPixels};
// The extras at 0x11F follow directly on the two bytes of the auxiliary lens value at 0x11D.
// Setting basedOn changes only what the constructor prints.
const sDistCalLayout CNVMParserDistCal_MO_V2::kLayout = {"CNVMParserDistCal_MO_V2",
                                                         "CNVMParserDistCal_H4_Kq9xBase",
                                                         kLongForm,
                                                         0x11F,
                                                         293,
                                                         kKq9xSizes,
                                                         kKq9xPixels};
const sDistCalLayout CNVMParserDistCal_H4_Kq9xSWideBase::kLayout = {
    "CNVMParserDistCal_H4_Kq9xSWideBase", nullptr, kShortForm, 0, 289, kSWideSizes, kSWidePixels};
const sDistCalLayout CNVMParserDistCal_H4_Uq52Base::kLayout = {
    "CNVMParserDistCal_H4_Uq52Base", nullptr, kShortForm, 0, 289, kUq52Sizes, kUq52Pixels};
// In the short form the auxiliary lens value ends at 0x11B, so four bytes that the decoder does
// not use lie before the extras at 0x11F.
const sDistCalLayout CNVMParserDistCal_H4_Uq52BaseV2::kLayout = {
    "CNVMParserDistCal_H4_Uq52BaseV2", nullptr, kShortForm, 0x11F, 306, kUq52Sizes, kUq52Pixels};
// The empty size table makes OutputSizesSet return at once, so the output sizes in the caller's
// record stay as they were.
const sDistCalLayout CNVMParserDistCal_PA_V1::kLayout = {
    "CNVMParserDistCal_PA_V1", nullptr, kPaForm, 0, 263, {}, kPaPixels};

// Gives the smallest section that Make accepts: the end of the last field or the end of the dump,
// whichever is further.
uint32_t CNVMParserDistCalH4::LayoutBytes(const sDistCalLayout& layout) {
  uint32_t end = uint32_t{layout.form.auxLens} + 2;
  if (layout.extras != 0) {
    end = uint32_t{layout.extras} + kExtrasBytes;
  }
  // Either can be the larger. CNVMParserDistCal_MO_V2 reads to 0x11F + 7 = 294 but dumps 293, so
  // it needs 294; CNVMParserDistCal_H4_Uq52BaseV2 also reads to 294 but dumps 306, so it needs
  // 306.
  return end > layout.dumpBytes ? end : layout.dumpBytes;
}

// The cast of the parent is unchecked: it must be a CNVMParserBase or null. A null parent is
// allowed for, as each use of nvm_ tests it and falls back to project or build 0.
CNVMParserDistCalH4::CNVMParserDistCalH4(const char* name, vrm::CObject* parent, const void* data,
                                         uint32_t size, const sDistCalLayout& layout)
    : CNVMParserDistCalBase(name, parent, data, size),
      layout_(layout),
      nvm_(static_cast<CNVMParserBase*>(parent)) {
  // Byte 0 is the section's version and is only reported; the layout is fixed by the class, not
  // chosen from this byte.
  const unsigned first = section.U8(0);
  if (layout.basedOn != nullptr) {
    vrm::CLogger::Print("%s pDistCal = %p version = 0x%x\n", layout.basedOn, data, first);
    vrm::CLogger::Print("%s pAPSCommonCal = %p version = 0x%x, NOTE based on Kq9xBase\n",
                        layout.className, data, first);
  } else {
    vrm::CLogger::Print("%s pDistCal = %p version = 0x%x\n", layout.className, data, first);
  }
}

// A version of -1 in the output means that there is no section, since a stored byte is 0 to 255.
void CNVMParserDistCalH4::Info() const {
  InfoPrint("\n");
  InfoPrint("  pDistCal            %p / %3d\n", static_cast<const void*>(pSectionData),
            pSectionData != nullptr ? int{section.U8(0)} : -1);
}

void CNVMParserDistCalH4::OutputSizesSet(sDistortionCalData& cal) const {
  if (layout_.sizes.empty()) {
    return;
  }
  // Project 0 is in none of the tables, so a parser without a parent ends at the error below.
  const uint16_t project = nvm_ != nullptr ? nvm_->GetBuildInfoCameraProject() : 0;
  const vrm::CEnvironment* environment = vrm::CEnvironment::instance;
  // With no environment the board counts as an ordinary one, and the rows marked 0 apply.
  const bool smallBoard = environment != nullptr && environment->PlatformId() == kSmallOutputBoard;
  for (const sDistOutputSizes& row : layout_.sizes) {
    // A row marked 0 or 1 must agree with the board. For project 0x39 on board 196 the first row
    // (0) is passed over and the row marked 1 gives widths 640 and 640; on another board the first
    // row gives 672 and 1152.
    if (row.project != project || (row.onBoard >= 0 && (row.onBoard == 1) != smallBoard)) {
      continue;
    }
    for (int e = 0; e < 2; ++e) {
      cal.outputWidth[e] = row.width[e];
      cal.outputHeight4x3[e] = row.height4x3[e];
      cal.outputHeight16x9[e] = row.height16x9[e];
    }
    // The first matching row wins, so a row for any board placed above a board-specific one of the
    // same project would hide it.
    return;
  }
  // An unknown project is logged but does not fail the parse: the sizes already in the record stay
  // and the caller still gets 0.
  VRM_ERROR("%s: Unsupport project 0x%02x", "ParseDistCalData", unsigned{project});
}

void CNVMParserDistCalH4::PixelSizeSet(sDistortionCalData& cal) const {
  // The test is on the raw 16 bits, not the decoded number, so only an all-zero field counts as
  // left out.
  if (section.U16(layout_.form.pixSize) != 0) {
    cal.pixSize_um = Widen(LoadFloat16(section, layout_.form.pixSize));
  } else {
    // A module that leaves its pixel size out has its project's; another keeps the record's.
    const uint16_t project = nvm_ != nullptr ? nvm_->GetBuildInfoCameraProject() : 0;
    for (const sDistNominalPixel& row : layout_.pixels) {
      if (row.project == project) {
        cal.pixSize_um = row.pixSize_um;
        break;
      }
    }
  }
  // Derived last, from whichever micrometre value now stands in the record, so the two always
  // agree: a nominal 1.0 gives 1000.
  cal.pixSize_nm = cal.pixSize_um * kNanometresPerMicrometre;
}

void CNVMParserDistCalH4::CoefficientsRead(sDistortionCalData& cal) const {
  // The record's doubles are packed: each value goes in by its own assignment.
  const auto coefficient = [&](int group, uint32_t i) {
    // The doubles start 20 bytes into a group. In group 1 of the H4 forms, coefficient 6 lies at
    // 0x4A + 20 + 8 = 0x66. A group takes 20 + 24 = 44 bytes, which is the spacing of the group
    // offsets.
    const uint32_t at = layout_.form.groups[group];
    return i < kSingleCoeffs
               ? Widen(LoadFloat32(section, at + 4 * i))
               : section.Load<double>(at + kSingleCoeffs * 4 + 8 * (i - kSingleCoeffs));
  };
  for (uint32_t i = 0; i < kGdcPolynomialTerms; ++i) {
    cal.baseCoef[i] = coefficient(0, i);
    cal.dynCoef[i] = coefficient(1, i);
    cal.baseInverseCoef[i] = coefficient(2, i);
    cal.dynInverseCoef[i] = coefficient(3, i);
    // The orders are single bytes, all of the base ones first and then all of the dynamic ones,
    // unlike the coefficients, whose four groups have offsets of their own.
    cal.basePolynomialOrder[i] = section.U8(layout_.form.orders + i);
    cal.dynPolynomialOrder[i] = section.U8(layout_.form.orders + kGdcPolynomialTerms + i);
  }
}

// Writes into the caller's record field by field and does not clear it first, so whatever the
// layout or tables do not supply keeps its earlier value.
int CNVMParserDistCalH4::ParseDistCalData(sDistortionCalData* cal) {
  if (pSectionData == nullptr || cal == nullptr) {
    VRM_ERROR("Distortion Calibration Data parse failed.\n");
    return 1;
  }
  OutputSizesSet(*cal);
  cal->version = kDistCalVersionC306;
  cal->efl = Widen(LoadFloat32(section, kEflAt));
  cal->radius = Widen(LoadFloat24(section, kRadiusAt));
  // In the PA form disOcX and ocX are both 0x12, so this pair and the next read the same bytes and
  // come out equal.
  cal->dis_oc_x = Widen(LoadFloat24(section, layout_.form.disOcX));
  cal->dis_oc_y = Widen(LoadFloat24(section, layout_.form.disOcX + 3));
  cal->oc_X = Widen(LoadFloat24(section, layout_.form.ocX));
  cal->oc_Y = Widen(LoadFloat24(section, layout_.form.ocX + 3));
  if (layout_.form.h4) {
    // Model 1 mirrors the optical centre's x axis.
    if (modelNumber == kModelCentreXFlipped) {
      // Both centres must be mirrored together, or the distortion centre would end up on the other
      // side of the axis from the optical one. The y values stay.
      cal->oc_X = SignFlipped(cal->oc_X);
      cal->dis_oc_x = SignFlipped(cal->dis_oc_x);
    }
  } else {
    // Without a parent the build is 0, which is not in the nominal list, so a zero radius is then
    // kept.
    const uint8_t build = nvm_ != nullptr ? nvm_->GetBuildInfoCameraBuild() : 0;
    // Only a radius of exactly zero is replaced; any other stored value stands, even for the
    // listed builds.
    if (cal->radius == 0.0 && NominalRadiusBuild(build)) {
      VRM_WARNING("%s: cameraBuild = %u, radius is ZERO, use nominal value!\n", Name(),
                  unsigned{build});
      cal->radius = kNominalRadius;
    }
  }
  CoefficientsRead(*cal);
  cal->apsModelLinearM = Widen(LoadFloat32(section, layout_.form.linearM));
  cal->apsModelLinearB = Widen(LoadFloat32(section, layout_.form.linearM + 4));
  if (layout_.form.h4) {
    // This has to come before the temperature is taken from chart value 6 below.
    for (uint32_t i = 0; i < kCharts; ++i) {
      cal->apsChartValues[i] = Widen(LoadFloat16(section, kChartsAt + 2 * i));
    }
  }
  // The PA layout has no chart values: its temperature is whatever the record held there.
  cal->temperature = cal->apsChartValues[kTemperatureChart];
  cal->apsOpticalOffset = Widen(LoadFloat32(section, layout_.form.linearM + 8));
  cal->focusPFLChartMin = Widen(LoadFloat32(section, layout_.form.pflMin));
  cal->focusPFLChartMax = Widen(LoadFloat32(section, layout_.form.pflMin + 4));
  PixelSizeSet(*cal);
  cal->auxLensValue = Widen(LoadFloat16(section, layout_.form.auxLens));
  return 0;
}

// Keeps three of the floats as raw words, so that one caller can copy them into float fields and
// the other into integer words without changing a bit.
CNVMParserDistCalH4::ApsValues CNVMParserDistCalH4::ApsValuesRead() const {
  ApsValues values{};
  values.linearMBits = section.U32(layout_.form.linearM);
  values.linearBBits = section.U32(layout_.form.linearM + 4);
  values.opticalOffsetBits = section.U32(layout_.form.linearM + 8);
  // The product is formed in double, so a 5.5 mm focal length becomes 5.5 * 65536 = 360448. A
  // plain cast of a value beyond int32_t would be undefined, hence the helper.
  values.efl = base::SaturatingCast<int32_t>(Widen(LoadFloat32(section, kEflAt)) * kFixed16);
  const auto chart = [&](uint32_t i) { return LoadFloat16(section, kChartsAt + 2 * i); };
  values.pflZEstimate = chart(2);
  // The chart fields repeat value 2 in their fourth place.
  const uint32_t kChartOrder[5] = {0, 1, 2, 2, 3};
  for (int i = 0; i < 5; ++i) {
    // With stored values v0 to v3 the result is v0, v1, v2, v2, v3; pflZEstimate is v2 as well.
    values.charts[i] = chart(kChartOrder[i]);
  }
  return values;
}

int CNVMParserDistCalH4::GetAPSCalData(sApsCalData* cal) {
  if (pSectionData == nullptr || cal == nullptr) {
    VRM_ERROR("Distortion Calibration Data not available.\n");
    return 1;
  }
  const ApsValues values = ApsValuesRead();
  std::memcpy(&cal->dynamicDistortionFactor_m, &values.linearMBits, sizeof(uint32_t));
  std::memcpy(&cal->dynamicDistortionFactor_b, &values.linearBBits, sizeof(uint32_t));
  cal->aps_EFL = values.efl;
  cal->pflZEstimate = values.pflZEstimate;
  cal->apsChartValue0 = values.charts[0];
  cal->apsChartValue1 = values.charts[1];
  cal->apsChartValue2 = values.charts[2];
  cal->apsChartValue3 = values.charts[3];
  cal->apsChartValue4 = values.charts[4];
  std::memcpy(&cal->apsOpticalOffset, &values.opticalOffsetBits, sizeof(uint32_t));
  // Both focal length fields carry the same Q16.16 number.
  cal->EFL = cal->aps_EFL;
  // A layout without extras leaves the auxiliary fields of the record untouched; it does not zero
  // them.
  if (layout_.extras != 0) {
    for (uint32_t i = 0; i < 3; ++i) {
      cal->distCalAuxValues[i] = LoadFloat16(section, layout_.extras + 2 * i);
    }
    // Any nonzero byte becomes 1 here, whereas the version-11 parser stores its flag byte as it
    // is.
    cal->distCalAuxFlag = section.U8(layout_.extras + 6) != 0 ? 1 : 0;
  }
  return 0;
}

int CNVMParserDistCal_H4_Kq9xSWideBase::GetAPSCalDataOL(sApsCalData* cal) {
  // The record is tested before the section, because a missing section must still be marked in the
  // record through overlayValid.
  if (cal == nullptr) {
    return 1;
  }
  if (pSectionData == nullptr) {
    VRM_ERROR("Distortion OL Calibration Data not available.\n");
    cal->overlayValid = 0;
    return 1;
  }
  const ApsValues values = ApsValuesRead();
  cal->overlayValid = 1;
  cal->overlayWords[0] = values.linearMBits;
  cal->overlayWords[1] = values.linearBBits;
  // The cast keeps the two's complement bits, so a reader must turn the word back into int32_t to
  // recover the sign.
  cal->overlayWords[2] = static_cast<uint32_t>(values.efl);
  cal->overlayValues[0] = values.pflZEstimate;
  for (int i = 0; i < 5; ++i) {
    // Place 0 is pflZEstimate and the charts follow in places 1 to 5, so places 0, 3 and 4 all
    // hold chart value 2.
    cal->overlayValues[1 + i] = values.charts[i];
  }
  cal->overlayWord = values.opticalOffsetBits;
  return 0;
}

// Fails for any argument and leaves the record alone. The inherited method would read chart values
// that the PA form does not have.
int CNVMParserDistCal_PA_V1::GetAPSCalData(sApsCalData*) {
  VRM_ERROR("%s: %s: Not supported", Name(), "GetAPSCalData");
  return 1;
}

void CNVMParserDistCalH4::CalibrationPrint() const {
  // Starting from zero means that a field the parse does not supply prints as 0, such as the pixel
  // size of an unlisted project. The parse also repeats its own warnings and errors in the log.
  sDistortionCalData cal{};
  // The debug print parses into its own record, so the parser's model number applies to it too.
  const_cast<CNVMParserDistCalH4*>(this)->ParseDistCalData(&cal);
  for (uint32_t i = 0; i < kGdcPolynomialTerms; ++i) {
    InfoPrint("  baseCoef[%u] %f\n", static_cast<unsigned>(i), cal.baseCoef[i]);
  }
  for (uint32_t i = 0; i < kGdcPolynomialTerms; ++i) {
    InfoPrint("  baseInverseCoef[%u] %f\n", static_cast<unsigned>(i), cal.baseInverseCoef[i]);
  }
  for (uint32_t i = 0; i < kGdcPolynomialTerms; ++i) {
    InfoPrint("  basePolynomialOrder[%u] %u\n", static_cast<unsigned>(i),
              unsigned{cal.basePolynomialOrder[i]});
  }
  for (uint32_t i = 0; i < kGdcPolynomialTerms; ++i) {
    InfoPrint("  dynCoef[%u] %f\n", static_cast<unsigned>(i), cal.dynCoef[i]);
  }
  for (uint32_t i = 0; i < kGdcPolynomialTerms; ++i) {
    InfoPrint("  dynInverseCoef[%u] %f\n", static_cast<unsigned>(i), cal.dynInverseCoef[i]);
  }
  for (uint32_t i = 0; i < kGdcPolynomialTerms; ++i) {
    InfoPrint("  dynPolynomialOrder[%u] %u\n", static_cast<unsigned>(i),
              unsigned{cal.dynPolynomialOrder[i]});
  }
  if (layout_.form.h4) {
    InfoPrint("  Optical Center: X %f, Y %f, model number %u (1 for OC_X flipped)\n", cal.oc_X,
              cal.oc_Y, unsigned{modelNumber});
  } else {
    InfoPrint("  Optical Center: X %f, Y %f\n", cal.oc_X, cal.oc_Y);
  }
  InfoPrint("  focuslPFLChart: Min %f Max %f\n", cal.focusPFLChartMin, cal.focusPFLChartMax);
  InfoPrint("  pixelSize:      %f um\n", cal.pixSize_um);
  char label[64];
  // The array name in the dump takes its number from the section's version byte.
  std::snprintf(label, sizeof label, "unsigned char RCAM_DISTORTION_H2V%u",
                unsigned{section.U8(0)});
  CNVMParserBase::CStyleByteMapDump(InfoOutputter(), pSectionData, layout_.dumpBytes, label);
}

// Returns 0 whether or not anything was printed, so the result does not tell the caller if the
// request was recognised.
uint64_t CNVMParserDistCalH4::SpecialFn(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  if (SpecialFnDataAsked(a, b, c, d) && pSectionData != nullptr) {
    CalibrationPrint();
  }
  return 0;
}

// ---- Version 11 ----

namespace {
constexpr uint32_t kV11ExtrasAt = 0x11B;  // two F16, then the flag byte
constexpr uint8_t kV11Extends = 10;
}  // namespace

CNVMParserDistCal_H2V11::CNVMParserDistCal_H2V11(const char* name, vrm::CObject* parent,
                                                 const void* data, uint32_t size)
    : CNVMParserDistCal_H2V10(name, parent, data, size) {
  // Set after the base constructor has run, so this value replaces any that the base stored.
  revision_ = kV11Extends;
  PrintCreated("CNVMParserDistCal_H2V11", kV11Extends);
}

vrm::CObject* CNVMParserDistCal_H2V11::Create(const char* name, vrm::CObject* parent,
                                              const void* data, uint32_t size) {
  // The extras end where the version-10 layout does.
  if (data == nullptr || size < CNVMParserDistCal_H2V4::kMinimumSize) {
    return nullptr;
  }
  // The nothrow form gives null when memory runs out, so a caller sees the same result as for a
  // missing or short section.
  return new (std::nothrow) CNVMParserDistCal_H2V11(name, parent, data, size);
}

int CNVMParserDistCal_H2V11::GetAPSCalData(sApsCalData* cal) {
  const int result = CNVMParserDistCal_H2V10::GetAPSCalData(cal);
  // The extras depend on the two pointers, not on the base's result, so they are written even when
  // that result reports a failure.
  if (pSectionData != nullptr && cal != nullptr) {
    cal->distCalAuxValues[0] = LoadFloat16(section, kV11ExtrasAt);
    cal->distCalAuxValues[1] = LoadFloat16(section, kV11ExtrasAt + 2);
    // Written out so that no earlier value is left in the third place.
    cal->distCalAuxValues[2] = 0.0f;
    cal->distCalAuxFlag = section.U8(kV11ExtrasAt + 4);
  }
  return result;
}

}  // namespace irisk
