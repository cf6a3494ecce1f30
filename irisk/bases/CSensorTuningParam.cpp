// The generic tuning answers: the black-level curve that the host loads and its interpolation,
// the defect-mode rule, the noise-filter settings, the slow-sync test and the small defaults.

#include "irisk/bases/CSensorTuningParam.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "base/arithmetic.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/records/frame_metadata.h"

namespace irisk {
namespace {

/// The sensors whose projects use slow sync.
constexpr uint32_t kSlowSyncProjects[] = {23, 25, 35, 44, 49, 57, 88};

/// The most points that the 16-bit count can hold.
constexpr uint32_t kMaxCurvePoints = 0xFFFF;

/// 65 points: 2048 nine times, falling by 256 to 256, then 0.
constexpr uint16_t kDefaultNFCurve[CSensorTuningParam::kNFCurvePoints] = {
    2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 1792, 1536, 1280, 1024, 768, 512, 256};

void CopyDefaultCurve(uint16_t* curve) {
  if (curve != nullptr) {
    std::memcpy(curve, kDefaultNFCurve, sizeof kDefaultNFCurve);
  }
}

/// The noise curve of a computed setting: a straight line between the knots around each point.
void ComputeNFCurve(uint16_t gain, uint16_t* curve) {
  constexpr int64_t kTop = 838861;
  const int64_t knee = std::clamp<int64_t>((int64_t{gain} - 256) * 1092, 0, kTop);
  const int64_t knots[4][2] = {{0, kTop}, {32, knee}, {48, 0}, {64, 0}};
  for (int i = 0; i < CSensorTuningParam::kNFCurvePoints; ++i) {
    const int segment = i <= 32 ? 1 : i <= 48 ? 2 : 3;
    const int64_t x0 = knots[segment - 1][0];
    const int64_t y0 = knots[segment - 1][1];
    const int64_t x1 = knots[segment][0];
    const int64_t y1 = knots[segment][1];
    const int64_t v = y0 + (y1 - y0) * (i - x0) / (x1 - x0);
    if (v >= -128 && v <= 127) {
      curve[i] = 0;
    } else {
      curve[i] =
          static_cast<uint16_t>(std::min<uint32_t>(static_cast<uint32_t>(v + 128) / 256, 0xFFFF));
    }
  }
}

}  // namespace

CSensorTuningParam::~CSensorTuningParam() { CurveRelease(); }

CSensorTuningParam* CSensorTuningParam::Create(const char* name, vrm::CObject* parent) {
  return new CSensorTuningParam(name, parent);
}

void CSensorTuningParam::CurveRelease() {
  delete[] curveX_;
  delete[] curveY_;
  curveX_ = nullptr;
  curveY_ = nullptr;
}

int CSensorTuningParam::MaxDG(int, uint32_t* out) {
  if (out != nullptr) {
    *out = 256;
  }
  return 0;
}

void CSensorTuningParam::DPCSettings(uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint32_t e,
                                     uint8_t* mode) {
  if (mode == nullptr) {
    return;
  }
  const uint64_t product = uint64_t{a} * b * c;
  const bool small = e <= 66667 && d >= 5 && a <= 1535 &&
                     (product & ~uint64_t{0xFFFF}) <= 0x20000000 && product <= 0xFFFEFFFF &&
                     b <= 256;
  *mode = small ? 1 : 2;
}

void CSensorTuningParam::ZeroBiasGet(uint16_t* bias, uint32_t* range) {
  if (bias != nullptr) {
    *bias = 512;
  }
  if (range != nullptr) {
    *range = 130560;
  }
}

void CSensorTuningParam::NFSetting(uint32_t, uint16_t, bool computed, bool, bool strong,
                                   uint16_t gain, sCLRProcNFConfig* config, uint8_t*,
                                   uint16_t* curve) {
  if (config == nullptr) {
    return;
  }
  *config = {.mode = 0,
             .strength = {716, 716, 614, 512},
             .enable = 1,
             .lumaStrength = 716,
             .scale = 1024,
             .level = 0,
             .strong = strong};
  if (strong) {
    config->lumaStrength = 1024;
    config->strength[0] = 1536;
    config->strength[1] = 512;
    config->strength[2] = 512;
    config->strength[3] = 512;
    CopyDefaultCurve(curve);
    return;
  }
  if (!computed) {
    CopyDefaultCurve(curve);
    return;
  }
  // The first strengths follow the gain up to 2x; the level rises by one for about every 1.5x of
  // gain above unity, rounded, up to 2.
  const uint32_t m = std::min<uint32_t>(gain, 512);
  config->lumaStrength = static_cast<uint16_t>(config->lumaStrength * m / 256);
  config->strength[0] = config->strength[0] * m / 256;
  config->strength[1] = config->strength[1] * m / 256;
  config->level = static_cast<uint8_t>(
      std::clamp<int64_t>(((int64_t{gain} - 256) * 171 + 32768) / 65536, 0, 2));
  if (curve != nullptr) {
    ComputeNFCurve(gain, curve);
  }
}

void CSensorTuningParam::NFSettingUlve(bool strong, sCLRProcNFConfigUlve* config) {
  if (config == nullptr) {
    return;
  }
  *config = strong
                ? sCLRProcNFConfigUlve{.strength = {1536, 512, 512, 512, 512, 512}, .scale = 1024}
                : sCLRProcNFConfigUlve{.strength = {717, 717, 614, 614, 512, 512}, .scale = 717};
}

void CSensorTuningParam::CurveCountWrite(uint32_t value) {
  if (value == 0) {
    curveCount_ = 0;
    curveWrite_ = 0;
    return;
  }
  if (curveCount_ >= value) {
    // The arrays already hold that many points.
    curveCount_ = static_cast<uint16_t>(value);
    curveWrite_ = 0;
    return;
  }
  CurveRelease();
  // The count comes from the host: more points than the count can hold are refused like an
  // allocation that failed.
  if (value <= kMaxCurvePoints) {
    curveX_ = new (std::nothrow) uint16_t[value]();
    curveY_ = new (std::nothrow) int16_t[value]();
  }
  const bool allocated = curveX_ != nullptr && curveY_ != nullptr;
  if (!allocated) {
    CurveRelease();
  }
  curveCount_ = allocated ? static_cast<uint16_t>(value) : 0;
  curveWrite_ = 0;
}

void CSensorTuningParam::PropertyWrite(uint32_t property, uint32_t value) {
  switch (property) {
    case kPropertyCurveEnable:
      curveOverride_ = value != 0 && curveCount_ != 0;
      break;
    case kPropertyCurveCount:
      if (curveOverride_ == 0) {
        CurveCountWrite(value);
      }
      break;
    case kPropertyCurvePoint:
      if (curveOverride_ == 0 && curveX_ != nullptr && curveY_ != nullptr &&
          curveWrite_ < 2u * curveCount_) {
        const uint16_t point = curveWrite_ / 2;
        if (curveWrite_ % 2 == 0) {
          curveX_[point] = static_cast<uint16_t>(value);
        } else {
          curveY_[point] = static_cast<int16_t>(value);
        }
        ++curveWrite_;
      }
      break;
    default:
      break;
  }
}

void CSensorTuningParam::PropertyRead(uint32_t property, uint32_t* value) {
  if (value == nullptr) {
    return;
  }
  switch (property) {
    case kPropertyCurveEnable:
      *value = curveOverride_;
      break;
    case kPropertyCurveCount:
      *value = curveCount_;
      curveRead_ = 0;
      break;
    case kPropertyCurvePoint:
      if (curveX_ != nullptr && curveY_ != nullptr && curveRead_ < 2u * curveCount_) {
        const uint16_t point = curveRead_ / 2;
        *value = curveRead_ % 2 == 0 ? uint32_t{curveX_[point]}
                                     : static_cast<uint32_t>(int32_t{curveY_[point]});
        ++curveRead_;
      }
      break;
    default:
      break;
  }
}

int16_t CSensorTuningParam::BLCOffsetAdjustmentGet(const sMetaData* metadata,
                                                   const sBLCTuningCurvePoint* defaultCurve) const {
  if (metadata == nullptr) {
    return 0;
  }
  const bool loaded = curveOverride_ != 0 && curveCount_ != 0;
  if (!loaded && defaultCurve == nullptr) {
    return 0;
  }
  const uint32_t n = loaded ? curveCount_ : std::min<uint32_t>(defaultCurve->count, 3);
  const uint16_t* xs = loaded ? curveX_ : defaultCurve->x;
  const int16_t* ys = loaded ? curveY_ : defaultCurve->y;
  if (n == 0) {
    return 0;
  }
  // The sensor's share of the frame's gain, 8.8.
  const int64_t g =
      base::DivideOrZero(int64_t{metadata->totalGain} * 256, int64_t{metadata->postGain});
  if (g <= xs[0]) {
    return ys[0];
  }
  if (g >= xs[n - 1]) {
    return ys[n - 1];
  }
  for (uint32_t i = 1; i < n; ++i) {
    if (xs[i] >= g) {
      const int64_t high = std::abs(int64_t{xs[i]} - g);
      const int64_t low = std::abs(g - int64_t{xs[i - 1]});
      return static_cast<int16_t>(
          base::DivideOrZero(int64_t{ys[i - 1]} * high + int64_t{ys[i]} * low, low + high));
    }
  }
  return 0;
}

void CSensorTuningParam::CTFScaleFactorGet(bool, uint16_t gain, uint8_t* a, uint8_t* b, uint8_t* c,
                                           uint8_t* d) {
  const uint32_t m = std::min<uint32_t>(gain, 384);
  const auto eighth = static_cast<uint8_t>(m / 8);
  const auto threeThirtySeconds = static_cast<uint8_t>(3 * m / 32);
  for (uint8_t* out : {a, c}) {
    if (out != nullptr) {
      *out = eighth;
    }
  }
  for (uint8_t* out : {b, d}) {
    if (out != nullptr) {
      *out = threeThirtySeconds;
    }
  }
}

int CSensorTuningParam::IsSlowSyncEnabled(const sMetaData* metadata) {
  if (sensor_ == nullptr || metadata == nullptr) {
    return 0;
  }
  const uint32_t project = sensor_->GetProjectID();
  if (std::find(std::begin(kSlowSyncProjects), std::end(kSlowSyncProjects), project) ==
      std::end(kSlowSyncProjects)) {
    return 0;
  }
  return metadata->aeValid == metadata->aeValid2;
}

}  // namespace irisk
