#include "irisk/drivers/nvm/CNVMParserDistCalH2.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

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

// Where the H2 layouts keep their values.
namespace at {
constexpr uint32_t kEfl = 11;        // f32 mm
constexpr uint32_t kRadius = 15;     // F24
constexpr uint32_t kDisCentre = 18;  // F24 x, y
constexpr uint32_t kCentre = 24;     // F24 x, y
// Each polynomial: five f32 coefficients, then three f64.
constexpr uint32_t kBaseCoef = 30;
constexpr uint32_t kDynCoef = 74;
constexpr uint32_t kBaseInverseCoef = 118;
constexpr uint32_t kDynInverseCoef = 162;
constexpr uint32_t kBaseOrders = 206;
constexpr uint32_t kDynOrders = 214;
constexpr uint32_t kFocusValues = 222;  // F16 x 8
constexpr uint32_t kModelM = 238;
constexpr uint32_t kModelB = 242;
constexpr uint32_t kOpticalOffset = 246;
constexpr uint32_t kChartMin = 250;
constexpr uint32_t kChartMax = 254;
constexpr uint32_t kPixelSizeV9 = 271;
constexpr uint32_t kPixelSizeV4 = 275;
constexpr uint32_t kOutputScaleV9 = 281;
constexpr uint32_t kAuxWordV3 = 433;
constexpr uint32_t kAuxValueV3 = 435;
constexpr uint32_t kPixelSize = 437;
}  // namespace at

constexpr uint32_t kFloatTerms = 5;
constexpr uint32_t kFocusTemperature = 6;
constexpr uint32_t kBoardWithSmallOutput = 196;
constexpr uint8_t kBuildComputedOffset = 80;

/// The chart at 122.113 mm, as a lens power (1/mm), for the computed optical offset.
constexpr double kNearChartPower = 0.008189136291795305;

// The projects these layouts know.
constexpr uint16_t kProject40 = 40;
constexpr uint16_t kProject44 = 44;
constexpr uint16_t kProject53 = 53;
constexpr uint16_t kProject54 = 54;
constexpr uint16_t kProject63 = 63;

/// Copies `bytes` into the record at `offset`, whatever its alignment there.
template <typename Record>
void Store(Record* record, size_t offset, const void* value, size_t bytes) {
  std::memcpy(reinterpret_cast<uint8_t*>(record) + offset, value, bytes);
}

uint32_t Board() {
  const vrm::CEnvironment* environment = vrm::CEnvironment::instance;
  return environment != nullptr ? environment->PlatformId() : 0;
}

/// Five f32 coefficients followed by three f64 ones.
void Polynomial(base::ByteView s, uint32_t at, double* out) {
  for (uint32_t i = 0; i < kFloatTerms; ++i) {
    out[i] = s.Load<float>(at + 4 * i);
  }
  for (uint32_t i = kFloatTerms; i < kGdcPolynomialTerms; ++i) {
    out[i] = s.Load<double>(at + 4 * kFloatTerms + 8 * (i - kFloatTerms));
  }
}

/// One row of output sizes: widths, 4:3 heights and 16:9 heights of the driver's two modes.
struct sOutputSizes {
  uint16_t width[2], height4x3[2], height16x9[2];
};
constexpr sOutputSizes kSmallBoardSizes = {{640, 640}, {512, 512}, {400, 400}};
constexpr sOutputSizes kProject44Sizes = {{672, 1152}, {480, 864}, {360, 648}};
constexpr sOutputSizes kProject54Sizes = {{640, 640}, {480, 480}, {360, 360}};
constexpr sOutputSizes kProject40Sizes = {{1224, 1224}, {936, 936}, {720, 720}};

}  // namespace

const sDistCalH2Layout CNVMParserDistCal_H2V1::kLayout = {"CNVMParserDistCal_H2V1", at::kPixelSize,
                                                          false, 439, true};
const sDistCalH2Layout CNVMParserDistCal_H2V4::kLayout = {"CNVMParserDistCal_H2V4",
                                                          at::kPixelSizeV4, true, 288, false};
const sDistCalH2Layout CNVMParserDistCal_H2V6::kLayout = {"CNVMParserDistCal_H2V6", at::kPixelSize,
                                                          false, 447, false};

CNVMParserDistCalH2::CNVMParserDistCalH2(const char* name, vrm::CObject* parent, const void* data,
                                         uint32_t size, const sDistCalH2Layout& layout)
    : CNVMParserDistCalBase(name, parent, data, size),
      // The parent is the whole-image parser that made this one through the registry.
      parent_(static_cast<CNVMParserBase*>(parent)),
      layout_(layout) {}

void CNVMParserDistCalH2::PrintCreated(const char* className, unsigned extended) const {
  const unsigned version = Section().U8(0);
  if (extended == 0) {
    vrm::CLogger::Print("%s pDistCal = %p version = 0x%x\n", className,
                        static_cast<const void*>(pSectionData), version);
  } else {
    vrm::CLogger::Print("%s pDistCal = %p version = 0x%x, NOTE extends on version 0x%x\n",
                        className, static_cast<const void*>(pSectionData), version, extended);
  }
}

uint16_t CNVMParserDistCalH2::Project() const {
  return parent_ != nullptr ? parent_->GetBuildInfoCameraProject() : 0;
}

void CNVMParserDistCalH2::Info() const {
  InfoPrint("\n");
  InfoPrint("  pDistCal            %p / %3d\n", static_cast<const void*>(pSectionData),
            pSectionData != nullptr ? int{pSectionData[0]} : -1);
}

void CNVMParserDistCalH2::OutputSizes(sDistortionCalData* cal) const {
  const uint16_t project = Project();
  const sOutputSizes* sizes = nullptr;
  if (project == kProject44) {
    sizes = Board() == kBoardWithSmallOutput ? &kSmallBoardSizes : &kProject44Sizes;
  } else if (project == kProject54 || project == kProject63) {
    sizes = &kProject54Sizes;
  } else if (project == kProject40) {
    sizes = Board() == kBoardWithSmallOutput ? &kSmallBoardSizes : &kProject40Sizes;
  } else if (layout_.knowsProject53 && project == kProject53) {
    sizes = &kProject40Sizes;
  }
  if (sizes == nullptr) {
    VRM_ERROR("%s: Unsupport project 0x%02x", "ParseDistCalData", unsigned{project});
    return;
  }
  for (int mode = 0; mode < 2; ++mode) {
    cal->outputWidth[mode] = sizes->width[mode];
    cal->outputHeight4x3[mode] = sizes->height4x3[mode];
    cal->outputHeight16x9[mode] = sizes->height16x9[mode];
  }
}

void CNVMParserDistCalH2::PixelSize(sDistortionCalData* cal, uint32_t at, bool knows53) const {
  const base::ByteView s = Section();
  if (s.U16(at) != 0) {
    cal->pixSize_um = LoadFloat16(s, at);
  } else {
    const uint16_t project = Project();
    if (project == kProject44) {
      cal->pixSize_um = 1.4f;
    } else if (project == kProject54 || project == kProject40 || project == kProject63) {
      cal->pixSize_um = 1.0;
    } else if (knows53 && project == kProject53) {
      cal->pixSize_um = 0.9f;
    }
  }
  cal->pixSize_nm = cal->pixSize_um * 1000.0;
}

int CNVMParserDistCalH2::ParseDistCalData(sDistortionCalData* cal) {
  if (pSectionData == nullptr || cal == nullptr) {
    VRM_ERROR("Distortion Calibration Data parse failed.\n");
    return 1;
  }
  const base::ByteView s = Section();
  OutputSizes(cal);
  cal->version = kDistCalVersionC306;
  cal->efl = s.Load<float>(at::kEfl);
  cal->radius = LoadFloat24(s, at::kRadius);
  cal->oc_X = LoadFloat24(s, at::kCentre);
  cal->oc_Y = LoadFloat24(s, at::kCentre + 3);
  cal->dis_oc_x = LoadFloat24(s, at::kDisCentre);
  cal->dis_oc_y = LoadFloat24(s, at::kDisCentre + 3);
  if (modelNumber == kModelCentreXFlipped) {
    cal->oc_X = -cal->oc_X;
    cal->dis_oc_x = -cal->dis_oc_x;
  }
  // The record is packed: its arrays are filled through copies.
  double polynomial[kGdcPolynomialTerms];
  Polynomial(s, at::kBaseCoef, polynomial);
  Store(cal, offsetof(sDistortionCalData, baseCoef), polynomial, sizeof(polynomial));
  Polynomial(s, at::kDynCoef, polynomial);
  Store(cal, offsetof(sDistortionCalData, dynCoef), polynomial, sizeof(polynomial));
  Polynomial(s, at::kBaseInverseCoef, polynomial);
  Store(cal, offsetof(sDistortionCalData, baseInverseCoef), polynomial, sizeof(polynomial));
  Polynomial(s, at::kDynInverseCoef, polynomial);
  Store(cal, offsetof(sDistortionCalData, dynInverseCoef), polynomial, sizeof(polynomial));
  for (uint32_t i = 0; i < kGdcPolynomialTerms; ++i) {
    cal->basePolynomialOrder[i] = s.U8(at::kBaseOrders + i);
    cal->dynPolynomialOrder[i] = s.U8(at::kDynOrders + i);
  }
  cal->apsModelLinearM = s.Load<float>(at::kModelM);
  cal->apsModelLinearB = s.Load<float>(at::kModelB);
  double focus[8];
  for (uint32_t i = 0; i < 8; ++i) {
    focus[i] = LoadFloat16(s, at::kFocusValues + 2 * i);
  }
  Store(cal, offsetof(sDistortionCalData, apsChartValues), focus, sizeof(focus));
  cal->temperature = focus[kFocusTemperature];
  cal->apsOpticalOffset = s.Load<float>(at::kOpticalOffset);
  cal->focusPFLChartMin = s.Load<float>(at::kChartMin);
  cal->focusPFLChartMax = s.Load<float>(at::kChartMax);
  PixelSize(cal, layout_.pixelSizeAt, layout_.knowsProject53);
  cal->auxLensValue = Project() == kProject40 ? 0.5 : 1.0;
  return 0;
}

int CNVMParserDistCalH2::ParseDistChartData(sDistortionChartC3*, int) { return 1; }

float CNVMParserDistCalH2::OpticalOffset() const {
  const base::ByteView s = Section();
  const float f = s.Load<float>(at::kEfl);
  const float z0 = LoadFloat16(s, at::kFocusValues);
  const float z1 = LoadFloat16(s, at::kFocusValues + 2);
  const float z2 = LoadFloat16(s, at::kFocusValues + 4);
  const float z3 = LoadFloat16(s, at::kFocusValues + 6);
  if (s.U16(at::kFocusValues + 6) == 0) {
    return ((f - z0 / 1000.0f) + (f - z1 / 1000.0f) + (f - z2 / 1000.0f)) / 3.0f;
  }
  // The nearest chart's image distance, by the thin-lens equation.
  const auto g = static_cast<float>(1.0 / (1.0 / double{f} - kNearChartPower));
  return ((f - z3 / 1000.0f) + (f - z2 / 1000.0f) + (f - z1 / 1000.0f) + (g - z0 / 1000.0f)) *
         0.25f;
}

int CNVMParserDistCalH2::GetAPSCalData(sApsCalData* aps) {
  if (pSectionData == nullptr || aps == nullptr) {
    VRM_ERROR("Distortion Calibration Data not available.\n");
    return 1;
  }
  const base::ByteView s = Section();
  aps->dynamicDistortionFactor_m = s.Load<float>(at::kModelM);
  aps->dynamicDistortionFactor_b = s.Load<float>(at::kModelB);
  aps->EFL = base::SaturatingCast<int32_t>(s.Load<float>(at::kEfl) * 65536.0f);
  aps->pflZEstimate = LoadFloat16(s, at::kFocusValues + 4);
  constexpr uint32_t kChartElements[kApsCharts] = {0, 1, 2, 2, 3};
  for (uint32_t i = 0; i < kApsCharts; ++i) {
    aps->chartZEstimate[i] = LoadFloat16(s, at::kFocusValues + 2 * kChartElements[i]);
  }
  aps->apsOpticalOffset = s.Load<float>(at::kOpticalOffset);
  if (s.U32(at::kOpticalOffset) == 0) {
    const uint16_t project = Project();
    const bool known = project == kProject44 || project == kProject54 || project == kProject63;
    if (known && parent_ != nullptr && parent_->GetBuildInfoCameraBuild() == kBuildComputedOffset) {
      aps->apsOpticalOffset = OpticalOffset();
    }
  }
  return 0;
}

uint64_t CNVMParserDistCalH2::SpecialFn(uint64_t p, uint64_t a1, uint64_t a2, uint64_t a3) {
  if (SpecialFnDataAsked(p, a1, a2, a3)) {
    PrintCalibration();
  }
  return 0;
}

void CNVMParserDistCalH2::PrintCalibration() {
  auto* cal = new (std::nothrow) sDistortionCalData{};
  if (cal == nullptr) {
    return;
  }
  ParseDistCalData(cal);
  const bool precise = layout_.preciseCoefficients;
  const auto coefficients = [&](const char* preciseFormat, const char* plainFormat,
                                const uint8_t* values) {
    for (unsigned i = 0; i < kGdcPolynomialTerms; ++i) {
      double value;
      std::memcpy(&value, values + sizeof(double) * i, sizeof(value));
      InfoPrint(precise ? preciseFormat : plainFormat, i, value);
    }
  };
  const auto orders = [&](const char* format, const uint8_t* values) {
    for (unsigned i = 0; i < kGdcPolynomialTerms; ++i) {
      InfoPrint(format, i, unsigned{values[i]});
    }
  };
  const auto* bytes = reinterpret_cast<const uint8_t*>(cal);
  coefficients("  baseCoef[%u] %.15lf\n", "  baseCoef[%u] %f\n",
               bytes + offsetof(sDistortionCalData, baseCoef));
  coefficients("  baseInverseCoef[%u] %.15lf\n", "  baseInverseCoef[%u] %f\n",
               bytes + offsetof(sDistortionCalData, baseInverseCoef));
  orders("  basePolynomialOrder[%u] %u\n", cal->basePolynomialOrder);
  coefficients("  dynCoef[%u] %.15lf\n", "  dynCoef[%u] %f\n",
               bytes + offsetof(sDistortionCalData, dynCoef));
  coefficients("  dynInverseCoef[%u] %.15lf\n", "  dynInverseCoef[%u] %f\n",
               bytes + offsetof(sDistortionCalData, dynInverseCoef));
  orders("  dynPolynomialOrder[%u] %u\n", cal->dynPolynomialOrder);
  InfoPrint("  Optical Center: X %f, Y %f, model number %u (1 for OC_X flipped)\n",
            double{cal->oc_X}, double{cal->oc_Y}, unsigned{modelNumber});
  InfoPrint("  focuslPFLChart: Min %f Max %f\n", double{cal->focusPFLChartMin},
            double{cal->focusPFLChartMax});
  InfoPrint("  pixelSize:      %f um\n", double{cal->pixSize_um});
  if (precise) {
    InfoPrint("  radius:      %f mm\n", double{cal->radius});
  }
  delete cal;
  char label[64];
  std::snprintf(label, sizeof(label), "unsigned char RCAM_DISTORTION_H2V%u",
                unsigned{Section().U8(0)});
  // The dump stops where the section does.
  const auto length = static_cast<int>(Section().size() < layout_.dumpLength ? Section().size()
                                                                             : layout_.dumpLength);
  CNVMParserBase::CStyleByteMapDump(InfoOutputter(), pSectionData, length, label);
}

CNVMParserDistCal_H2V1::CNVMParserDistCal_H2V1(const char* name, vrm::CObject* parent,
                                               const void* data, uint32_t size)
    : CNVMParserDistCalH2(name, parent, data, size, kLayout) {
  PrintCreated("CNVMParserDistCal_H2V1", 0);
}

CNVMParserDistCal_H2V2::CNVMParserDistCal_H2V2(const char* name, vrm::CObject* parent,
                                               const void* data, uint32_t size)
    : CNVMParserDistCal_H2V1(name, parent, data, size) {
  revision_ = 1;
  PrintCreated("CNVMParserDistCal_H2V2", 1);
}

CNVMParserDistCal_H2V3::CNVMParserDistCal_H2V3(const char* name, vrm::CObject* parent,
                                               const void* data, uint32_t size)
    : CNVMParserDistCal_H2V2(name, parent, data, size) {
  revision_ = 2;
  PrintCreated("CNVMParserDistCal_H2V3", 2);
}

int CNVMParserDistCal_H2V3::GetAPSCalData(sApsCalData* aps) {
  const int result = CNVMParserDistCal_H2V2::GetAPSCalData(aps);
  if (result == 0) {
    aps->distCalAuxWord = Section().U16(at::kAuxWordV3);
    aps->distCalAuxValue = LoadFloat16(Section(), at::kAuxValueV3);
  }
  return result;
}

CNVMParserDistCal_H2V4::CNVMParserDistCal_H2V4(const char* name, vrm::CObject* parent,
                                               const void* data, uint32_t size)
    : CNVMParserDistCalH2(name, parent, data, size, kLayout) {
  PrintCreated("CNVMParserDistCal_H2V4", 0);
}

CNVMParserDistCal_H2V6::CNVMParserDistCal_H2V6(const char* name, vrm::CObject* parent,
                                               const void* data, uint32_t size)
    : CNVMParserDistCalH2(name, parent, data, size, kLayout) {
  PrintCreated("CNVMParserDistCal_H2V6", 0);
}

CNVMParserDistCal_H2V9::CNVMParserDistCal_H2V9(const char* name, vrm::CObject* parent,
                                               const void* data, uint32_t size)
    : CNVMParserDistCal_H2V4(name, parent, data, size) {
  revision_ = 4;
  PrintCreated("CNVMParserDistCal_H2V9", 4);
}

int CNVMParserDistCal_H2V9::ParseDistCalData(sDistortionCalData* cal) {
  const int result = CNVMParserDistCal_H2V4::ParseDistCalData(cal);
  if (result == 0) {
    PixelSize(cal, at::kPixelSizeV9, false);
    cal->auxLensValue = LoadFloat16(Section(), at::kOutputScaleV9);
  }
  return result;
}

int CNVMParserDistCal_H2V9::GetAPSCalData(sApsCalData* aps) {
  if (pSectionData != nullptr && aps != nullptr) {
    const double values[2] = {LoadFloat16(Section(), at::kFocusValues + 8),
                              LoadFloat16(Section(), at::kFocusValues + 10)};
    Store(aps, offsetof(sApsCalData, distCalAuxDouble), values, sizeof(values));
  }
  return CNVMParserDistCal_H2V4::GetAPSCalData(aps);
}

CNVMParserDistCal_H2V10::CNVMParserDistCal_H2V10(const char* name, vrm::CObject* parent,
                                                 const void* data, uint32_t size)
    : CNVMParserDistCal_H2V9(name, parent, data, size) {
  revision_ = 9;
  PrintCreated("CNVMParserDistCal_H2V10", 9);
}

// Each class needs the bytes of its own layout, or of the one it extends.
vrm::CObject* CNVMParserDistCal_H2V1::Create(const char* name, vrm::CObject* parent,
                                             const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserDistCal_H2V1>(name, parent, data, size);
}

vrm::CObject* CNVMParserDistCal_H2V2::Create(const char* name, vrm::CObject* parent,
                                             const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserDistCal_H2V2>(name, parent, data, size);
}

vrm::CObject* CNVMParserDistCal_H2V3::Create(const char* name, vrm::CObject* parent,
                                             const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserDistCal_H2V3>(name, parent, data, size);
}

vrm::CObject* CNVMParserDistCal_H2V4::Create(const char* name, vrm::CObject* parent,
                                             const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserDistCal_H2V4>(name, parent, data, size);
}

vrm::CObject* CNVMParserDistCal_H2V6::Create(const char* name, vrm::CObject* parent,
                                             const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserDistCal_H2V6>(name, parent, data, size);
}

vrm::CObject* CNVMParserDistCal_H2V9::Create(const char* name, vrm::CObject* parent,
                                             const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserDistCal_H2V9>(name, parent, data, size);
}

vrm::CObject* CNVMParserDistCal_H2V10::Create(const char* name, vrm::CObject* parent,
                                              const void* data, uint32_t size) {
  return NVMSectionCreate<CNVMParserDistCal_H2V10>(name, parent, data, size);
}

vrm::CObject* CNVMParserDistCalV5::Create(const char* name, vrm::CObject* parent, const void* data,
                                          uint32_t size) {
  return NVMSectionCreate<CNVMParserDistCalV5>(name, parent, data, size);
}

}  // namespace irisk
