// The lens model of a distortion driver: calibration, extrinsics, centres, sizes and the output
// windows of the board.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/geometry/distortion/CDistDrv.h"
#include "irisk/geometry/distortion/calibration_layout.h"
#include "vrm/bsp/heap.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr unsigned kWorkBufferBytes = 12288;
constexpr float kDefaultPixelSizeMm[2] = {0.001f, 0.0014f};

/// The board's output window and crop window size for one pair kind, by aspect.
struct sWindowRow {
  uint16_t out[2][2];  // [aspect up to 1.4, above][width, height]
  uint16_t crop[2][2];
};

constexpr sWindowRow kWindowsLarge = {{{1224, 936}, {1224, 720}}, {{1152, 864}, {1152, 648}}};
constexpr sWindowRow kWindows672 = {{{672, 480}, {672, 360}}, {{640, 480}, {640, 360}}};
constexpr sWindowRow kWindows640 = {{{640, 512}, {640, 400}}, {{640, 480}, {640, 360}}};

struct sBoardWindows {
  uint16_t first;  // board range, inclusive
  uint16_t last;
  const sWindowRow* pairOne;
  const sWindowRow* other;
};

constexpr sBoardWindows kBoardWindows[] = {
    {6, 6, &kWindowsLarge, &kWindows672},     {94, 94, &kWindowsLarge, &kWindows672},
    {172, 173, &kWindowsLarge, &kWindows672}, {175, 175, &kWindowsLarge, &kWindows672},
    {7, 8, &kWindows640, &kWindows640},       {16, 16, &kWindows640, &kWindows640},
    {44, 45, &kWindows640, &kWindows640},     {160, 161, &kWindows640, &kWindows640},
    {174, 174, &kWindows640, &kWindows640},   {180, 183, &kWindows640, &kWindows640},
    {192, 192, &kWindows640, &kWindows640},   {196, 196, &kWindows640, &kWindows640},
    {224, 224, &kWindows640, &kWindows640},   {243, 243, &kWindows640, &kWindows640},
    {80, 83, &kWindows672, &kWindows672},     {90, 91, &kWindows672, &kWindows672},
    {95, 96, &kWindows672, &kWindows672},     {162, 162, &kWindows672, &kWindows672},
    {164, 164, &kWindows672, &kWindows672},   {167, 170, &kWindows672, &kWindows672},
    {194, 195, &kWindows672, &kWindows672},
};

const sBoardWindows* BoardWindowsOf(uint32_t board) {
  for (const sBoardWindows& row : kBoardWindows) {
    if (board >= row.first && board <= row.last) {
      return &row;
    }
  }
  return nullptr;
}

constexpr double kPi = 3.1415926;  // the calibration's own value

void InitDynamic(sDistortion* d, const char* name, float pixelSizeMm) {
  *d = {};
  d->version = kDistortionVersion;
  std::snprintf(d->name, sizeof d->name, "%s", name);
  d->scale = 1.0f;
  d->pixelSizeMm = pixelSizeMm;
  d->pflScale = 1.0f;
}

void InitStatic(sDistStatic* s) {
  *s = {};
  for (unsigned i = 0; i < 3; ++i) {
    s->extrinsic[i][i] = 1.0;
  }
}

}  // namespace

CDistDrv::CDistDrv(const char* name, vrm::CObject* parent, eLensPair pair, bool ownStorage)
    : CObject(name, parent), pair_(pair), ownStorage_(ownStorage) {
  InitDynamic(&src_, "src", kDefaultPixelSizeMm[0]);
  InitDynamic(&dst_, "dst", kDefaultPixelSizeMm[1]);
  staticRecord_ = static_cast<sDistStatic*>(vrm::vrmCalloc(4, sizeof(sDistStatic)));
  VRM_ASSERT(staticRecord_ != nullptr);
  for (unsigned i = 0; i < 4; ++i) {
    InitStatic(&staticRecord_[i]);
  }
  if (ownStorage_) {
    own_ = static_cast<sDistortionCalData*>(vrm::vrmCalloc(4, sizeof(sDistortionCalData)));
    VRM_ASSERT(own_ != nullptr);
  }
  for (unsigned i = 0; i < 3; ++i) {
    rotSrc_[i][i] = 1.0f;
    rotDst_[i][i] = 1.0f;
    extMatrix_[i][i] = 1.0;
  }
  BuildSampleRadii(16);
  for (unsigned k = 0; k < kTableEntries; ++k) {
    // Lens 1's radial mapping is the identity, on the focal plane in mm.
    radialTable1_[0][k] = sampleRadius_[k] * pixelSizeMm_[1];
    radialTable1_[1][k] = radialTable1_[0][k];
  }
  BoardOutputSize(0, true);
  workBuffer_ = static_cast<uint8_t*>(vrm::vrmMalloc(kWorkBufferBytes));
  VRM_ASSERT(workBuffer_ != nullptr);
}

CDistDrv::~CDistDrv() {
  vrm::vrmFree(workBuffer_);
  vrm::vrmFree(own_);
  vrm::vrmFree(staticRecord_);
}

void CDistDrv::Reset() {
  src_.pflScale = 1.0f;
  dst_.pflScale = 1.0f;
  dst_.principalOffset = {0, 0};
  src_.frameValue = 0;
  dst_.frameValue = 0;
  src_.focalPx = staticRecord_[0].focalPx;
  dst_.focalPx = staticRecord_[1].focalPx;
}

int CDistDrv::InitalizeDistortionData(const sDistortionCalData* cal, sDistStatic* out,
                                      sDistortion* dynamic, int32_t* imageDistCode,
                                      float* pixelSizeMm) {
  const distortion::sCalValues v = distortion::CalRead(*cal);
  const double p = v.pixelSizeUm / 1000.0;
  if (p == 0) {
    vrm::CLogger::Print("BAD NVM data for pixSize_um field, USING DEFAULTS\n");
    return -1;
  }
  // The image distance divides by 1000 - F: a focal length outside (0, 1000) mm is as unusable as
  // a pixel size of 0.
  if (!(v.focalMm > 0 && v.focalMm < 1000)) {
    vrm::CLogger::Print("BAD NVM data for focal length %f mm, USING DEFAULTS\n", v.focalMm);
    return -1;
  }
  if (out != nullptr) {
    out->pixelSizeMm = static_cast<float>(p);
    out->focalPx = static_cast<float>(v.focalMm / p);
    out->cal = *cal;
  }
  if (dynamic != nullptr) {
    dynamic->maxRadiusMm = static_cast<float>(v.maxRadiusMm);
    dynamic->pixelSizeMm = static_cast<float>(p);
    dynamic->scale = 1.0f;
  }
  if (imageDistCode != nullptr) {
    *imageDistCode =
        base::SaturatingCast<int32_t>(v.focalMm * 1000.0 / (1000.0 - v.focalMm) * 256000.0);
  }
  if (pixelSizeMm != nullptr) {
    *pixelSizeMm = static_cast<float>(p);
  }
  return 0;
}

void CDistDrv::SetCalibrationData(unsigned lens, const sDistortionCalData* cal,
                                  const sExtBaseCalData* ext) {
  SetCalibrationData(lens, cal, nullptr, ext);
}

void CDistDrv::SetCalibrationData(unsigned lens, const sDistortionCalData* primary,
                                  const sDistortionCalData* secondary, const sExtBaseCalData* ext) {
  if ((flags_ & kFlagExtrinsics) == 0 && ext != nullptr) {
    sDistExtCalData read = {};
    switch (distortion::ExtRead(*ext, pair_, lens, &read)) {
      case distortion::eExtRead::kValid:
        ComputeExtrinsics(read);
        break;
      case distortion::eExtRead::kMissing:
        ext_.version = ext->version;
        VRM_WARNING("%s: %s: Extrinsic missing from lens %u calibration", Name(),
                    "SetCalibrationData", lens);
        break;
      case distortion::eExtRead::kBadLens:
        VRM_ERROR("%s: ERROR - unsupported lens type!\n", Name());
        break;
    }
  }
  if (lens > kDistLens2) {
    VRM_ERROR("%s: ERROR - unsupported lens type!\n", Name());
    return;
  }
  const unsigned l = LensIndex(lens);
  if (primary == nullptr && ext != nullptr) {
    return;  // extrinsics only
  }
  if (primary == nullptr) {
    VRM_ERROR("%s: %s: Invalid NULL distorition calibration param", Name(), "SetCalibrationData");
    return;
  }
  if (!distortion::CalVersionAccepted(primary->version)) {
    VRM_WARNING("NVM Distortion data version unsupported - %x please fix it!!!\n",
                primary->version);
    return;
  }
  const uint16_t calBit = l == 0 ? kFlagCal0 : kFlagCal1;
  if ((flags_ & calBit) == 0 && CalibrateLens(l, primary, secondary)) {
    flags_ |= calBit;
  }
  UpdateMiscStaticData(l);
  UpdateOutputSize(0);
}

bool CDistDrv::CalibrateLens(unsigned l, const sDistortionCalData* primary,
                             const sDistortionCalData* secondary) {
  if (ownStorage_) {
    own_[l] = *primary;
    primary = &own_[l];
    if (secondary != nullptr) {
      own_[2 + l] = *secondary;
      secondary = &own_[2 + l];
    }
  }
  cal_[l] = primary;
  cal2_[l] = secondary;
  if (InitalizeDistortionData(primary, &staticRecord_[l], &Dynamic(l), &imageDistCode_[l],
                              &pixelSizeMm_[l]) != 0) {
    return false;
  }
  if (secondary != nullptr && secondary->version == kDistCalVersionC306) {
    InitalizeDistortionData(secondary, &staticRecord_[2 + l], nullptr, nullptr, nullptr);
  }
  return true;
}

void CDistDrv::ComputeExtrinsics(const sDistExtCalData& ext) {
  ext_ = ext;
  const double ax = ext.params[3] * kPi / 180.0;
  const double ay = ext.params[4] * kPi / 180.0;
  const double az = ext.params[5] * kPi / 180.0;
  const double rx[3][3] = {
      {1, 0, 0}, {0, std::cos(ax), -std::sin(ax)}, {0, std::sin(ax), std::cos(ax)}};
  const double ry[3][3] = {
      {std::cos(ay), 0, std::sin(ay)}, {0, 1, 0}, {-std::sin(ay), 0, std::cos(ay)}};
  const double rz[3][3] = {
      {std::cos(az), -std::sin(az), 0}, {std::sin(az), std::cos(az), 0}, {0, 0, 1}};
  double zy[3][3] = {};
  double r[3][3] = {};
  for (unsigned i = 0; i < 3; ++i) {
    for (unsigned j = 0; j < 3; ++j) {
      for (unsigned k = 0; k < 3; ++k) {
        zy[i][j] += rz[i][k] * ry[k][j];
      }
    }
  }
  for (unsigned i = 0; i < 3; ++i) {
    for (unsigned j = 0; j < 3; ++j) {
      for (unsigned k = 0; k < 3; ++k) {
        r[i][j] += zy[i][k] * rx[k][j];
      }
    }
  }
  for (unsigned i = 0; i < 3; ++i) {
    double rt = 0;
    for (unsigned k = 0; k < 3; ++k) {
      extMatrix_[i][k] = r[i][k];
      rt += r[i][k] * ext.params[k];
    }
    extMatrix_[i][3] = rt;
  }
  // Lens 1's static extrinsic is F E G with F = diag(-1, -1, 1) and G = diag(-1, -1, 1, 1): the
  // two cameras look along opposite x and y.
  for (unsigned i = 0; i < 3; ++i) {
    for (unsigned j = 0; j < 4; ++j) {
      const double sign = (i < 2 ? -1.0 : 1.0) * (j < 2 ? -1.0 : 1.0);
      staticRecord_[1].extrinsic[i][j] = sign * extMatrix_[i][j];
    }
    for (unsigned j = 0; j < 3; ++j) {
      rotDst_[i][j] = static_cast<float>(staticRecord_[1].extrinsic[i][j]);
    }
    tDst_[i] = static_cast<float>(staticRecord_[1].extrinsic[i][3]);
  }
  staticRecord_[1].valid = 1;
  flags_ |= kFlagExtrinsics;
}

void CDistDrv::UpdateMiscStaticData(unsigned l) {
  const uint16_t needed = l == 0 ? (kFlagCal0 | kFlagSize0) : (kFlagCal1 | kFlagSize1);
  if ((flags_ & needed) != needed || cal_[l] == nullptr) {
    return;
  }
  sDistortion& d = Dynamic(l);
  distortion::CalCentres(*cal_[l], pixelSizeMm_[l], sensorSize_[l][0], sensorSize_[l][1], &d.centre,
                         &d.centre2);
  const sDistortionCalData* second = cal2_[l];
  const bool hasSecondary = second != nullptr && second->version == kDistCalVersionC306;
  if (hasSecondary) {
    distortion::CalCentres(*second, staticRecord_[2 + l].pixelSizeMm, sensorSize_[l][0],
                           sensorSize_[l][1], &d.secCentre, &d.secCentre2);
  }
  d.focalPx = staticRecord_[l].focalPx * d.pflScale;
  d.hasSecondary = hasSecondary ? 1 : 0;
  flags_ |= l == 0 ? kFlagCentres0 : kFlagCentres1;
}

void CDistDrv::UpdateOutputSize(float aspect) {
  if (!(aspect > 0)) {
    aspect = imageSize0_[0] == 0 || imageSize0_[1] == 0
                 ? 1.333f
                 : static_cast<float>(imageSize0_[0]) / static_cast<float>(imageSize0_[1]);
  }
  uint16_t s0[3] = {};
  uint16_t s1[3] = {};
  const bool pairOne = pair_ == kLensPairWideOnly;
  if (cal_[0] != nullptr && cal_[1] != nullptr &&
      distortion::CalOutputSizes(*cal_[0], pairOne, s0) &&
      distortion::CalOutputSizes(*cal_[1], pairOne, s1)) {
    const unsigned h = aspect <= 1.4f ? 1 : 2;
    outWindow_[0] = s1[0];
    outWindow_[1] = s1[h];
    cropWindowSize_[0] = s0[0];
    cropWindowSize_[1] = s0[h];
    return;
  }
  if (imageSize0_[0] != 0 || imageSize1_[0] != 0) {
    BoardOutputSize(aspect, false);
  }
}

void CDistDrv::BoardOutputSize(float aspect, bool constructing) {
  const uint32_t board = BoardIdentityGet().board;
  const sBoardWindows* row = BoardWindowsOf(board);
  if (row == nullptr) {
    if (constructing) {
      VRM_ERROR("Unsurpported platform %d! Please update the OUTPUT WINDOW CONFIG.\n",
                static_cast<int>(board));
    } else {
      VRM_ERROR("Unsurpported platform! Please update the OUTPUT WINDOW CONFIG.\n");
    }
    return;
  }
  const sWindowRow& w = *(pair_ == kLensPairWideOnly ? row->pairOne : row->other);
  const unsigned a = aspect > 0 && aspect > 1.4f ? 1 : 0;
  outWindow_[0] = w.out[a][0];
  outWindow_[1] = w.out[a][1];
  cropWindowSize_[0] = w.crop[a][0];
  cropWindowSize_[1] = w.crop[a][1];
}

void CDistDrv::BuildSampleRadii(float step) {
  for (unsigned k = 0; k < kTableEntries; ++k) {
    sampleRadius_[k] = static_cast<float>(k) * step;
  }
}

void CDistDrv::SetSensorSize(unsigned lens, uint16_t width, uint16_t height) {
  if (lens > kDistLens2) {
    VRM_ERROR("%s: ERROR - unsupported lens type!\n", Name());
    return;
  }
  const unsigned l = LensIndex(lens);
  sensorSize_[l][0] = width;
  sensorSize_[l][1] = height;
  sDistortion& d = Dynamic(l);
  d.sensorWidth = width;
  d.sensorHeight = height;
  if (l == 0) {
    d.crop[2] = width;
    d.crop[3] = height;
  }
  flags_ |= l == 0 ? kFlagSize0 : kFlagSize1;
  staticTableRadius_[l] = 0;
  UpdateMiscStaticData(l);
}

void CDistDrv::SetImageSize(unsigned lens, uint16_t width, uint16_t height) {
  if (lens > kDistLens2) {
    VRM_ERROR("%s: ERROR - unsupported lens type!\n", Name());
    return;
  }
  if (lens == 0) {
    if (imageSize0_[0] != width || imageSize0_[1] != height) {
      imageSize0_[0] = width;
      imageSize0_[1] = height;
      UpdateOutputSize(0);
    }
  } else if (imageSize1_[0] != width) {
    imageSize1_[0] = width;
    imageSize1_[1] = height;
    const float scale =
        width == 0 ? 1.0f : static_cast<float>(sensorSize_[1][0]) / static_cast<float>(width);
    src_.scale = scale;
    dst_.scale = scale;
    const float r =
        std::sqrt(static_cast<float>(width) * width + static_cast<float>(height) * height) / 2;
    if (r < 1020) {
      BuildSampleRadii(4);
    } else if (r > 1020 && r < 2040) {
      BuildSampleRadii(8);
    } else if (r > 2040 && r < 4080) {
      BuildSampleRadii(16);
    } else if (r > 4080) {
      VRM_ERROR("Not supported size radius %f\n", static_cast<double>(r));
    }
    flags_ |= kFlagImageSizeChanged;
  }
  if ((flags_ & kFlagsModelSized) == kFlagsModelSized) {
    RecomputeStaticTables();
  }
}

void CDistDrv::UpdatePrincipalOffsetAndPFLScale(float offsetX, float offsetY, float pflScale,
                                                uint16_t frameValue, eDistLens lens) {
  const unsigned named = LensIndex(lens);
  for (unsigned l = 0; l < 2; ++l) {
    sDistortion& d = Dynamic(l);
    d.pflScale = l == named ? pflScale : 1.0f;
    d.principalOffset = l == named ? sFloatPair{offsetX, offsetY} : sFloatPair{0, 0};
    if (d.pixelSizeMm != 0) {
      d.focalPx = staticRecord_[l].focalPx * d.pflScale;
    }
    d.frameValue = frameValue;
  }
}

int CDistDrv::GetDistortionStatic(unsigned lens, sDistStatic* out) const {
  return GetDistortionStatic(lens, out, false);
}

int CDistDrv::GetDistortionStatic(unsigned lens, sDistStatic* out, bool secondary) const {
  if (out == nullptr) {
    VRM_ERROR("%s: %s: NULL input!", Name(), "GetDistortionStatic");
    return -1;
  }
  if (lens > kDistLens2) {
    VRM_ERROR("%s: %s: Unsupported lens type!", Name(), "GetDistortionStatic");
    return -1;
  }
  if ((flags_ & (kFlagExtrinsics | kFlagCal0 | kFlagCal1)) == 0) {
    VRM_ERROR("%s: %s: None of pair calibration data set %#x!", Name(), "GetDistortionStatic",
              flags_);
    out->valid = 0;
    return 1;
  }
  const unsigned l = LensIndex(lens);
  const uint16_t calBit = l == 0 ? kFlagCal0 : kFlagCal1;
  if ((flags_ & (calBit | kFlagExtrinsics)) == 0) {
    VRM_ERROR("%s: %s: Lens %u cal data not set %#x!", Name(), "GetDistortionStatic", lens, flags_);
    return 1;
  }
  *out = staticRecord_[secondary ? 2 + l : l];
  return 0;
}

int CDistDrv::GetDistortionParams(unsigned lens, sDistortion* out) const {
  if (out == nullptr) {
    VRM_ERROR("%s: %s: NULL input!", Name(), "GetDistortionParams");
    return -1;
  }
  if (lens > kDistLens2) {
    VRM_ERROR("%s: %s: Unsupported lens type!", Name(), "GetDistortionParams");
    return -1;
  }
  const unsigned l = LensIndex(lens);
  *out = Dynamic(l);
  const uint16_t bits = l == 0 ? (kFlagCal0 | kFlagSize0) : (kFlagCal1 | kFlagSize1);
  return (flags_ & bits) == 0 ? 1 : 0;
}

}  // namespace irisk
