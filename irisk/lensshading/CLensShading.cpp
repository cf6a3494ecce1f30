// Profile generation, flash blending, normalisation and the profile store.

#include "irisk/lensshading/CLensShading.h"

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/lensshading/lsc_calibration.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

constexpr uint32_t kUnity = 8192;
constexpr uint32_t kRatioUnity = 1u << 29;
constexpr uint32_t kNoRatio = 0xFFFFFFFFu;

// The calibration channel that each profile plane holds.
constexpr unsigned kPlaneChannel[kLSChannels] = {0, 3, 1, 2};

uint16_t Saturate16(uint64_t value) {
  return static_cast<uint16_t>(std::min<uint64_t>(value, 65535));
}

/// (2^29 / denominator) x numerator, 0 for a zero denominator; wraps in 32 bits as the ratio
/// statistics are kept.
uint32_t Ratio(uint32_t numerator, uint32_t denominator) {
  return denominator == 0 ? 0 : (kRatioUnity / denominator) * numerator;
}

/// The scale of one direction from the calibration size to the frame's full resolution.
float AxisScale(uint32_t calib, uint32_t out, uint32_t offset, bool vertical) {
  if (calib == 0 || calib >= out) {
    return 1.0f;
  }
  const uint32_t full = out + 4 * offset;
  if (full % calib != 0 && !vertical) {
    VRM_LOG_ERROR(
        "CLensShading::GenerateLSProfile ERROR: fullResWidth %d lsCalibWidth %d not "
        "match!\n",
        full, calib);
  } else if (full % calib != 0) {
    VRM_LOG_ERROR(
        "CLensShading::GenerateLSProfile ERROR: fullResHeight %d  lsCalibHeight %d "
        "not match!\n",
        full, calib);
  }
  // The ratio is kept in 8.8 fixed point and modulo 2^16, as the block's tuning expects.
  return static_cast<float>(static_cast<uint16_t>(full * 256 / calib)) / 256.0f;
}

/// The first and last grid lines that a window of `size` from `start` touches.
struct sSpan {
  uint32_t first;
  uint32_t last;
};

sSpan GridSpan(uint32_t start, uint32_t origin, uint32_t step, uint32_t size, uint32_t lines) {
  const uint32_t pitch = 2 * step;
  // A window that begins before the grid starts at its first line.
  const uint32_t first = (pitch == 0 || start <= origin) ? 0 : (start - origin) / pitch;
  const uint64_t end = uint64_t{origin} + uint64_t{pitch} * first + size;
  uint64_t last = pitch == 0 ? 0 : (end - origin) / pitch;
  while (uint64_t{origin} + uint64_t{pitch} * last < end && last <= lines - 1) {
    ++last;
  }
  return {first, static_cast<uint32_t>(std::min<uint64_t>(last, lines - 1))};
}

}  // namespace

struct CLensShading::sFlashBlend {
  const sCIspCmdOrvakChFlashLSCConfigure* config;
  bool cropped;
  uint16_t weight;  // 0-1024
};

CLensShading::CLensShading() {
  BindPlanes(&base_);
  BindPlanes(&adjusted_);
}

CLensShading::~CLensShading() = default;

void CLensShading::BindPlanes(sLensShadingProfile* profile) {
  for (unsigned p = 0; p < kLSChannels; ++p) {
    profile->plane[p] = profile->gain[p];
  }
}

void CLensShading::GetOrderedCoeffs(eFEFirstPixelType type,
                                    const sCIspCmdOrvakChLSCConfigure* config, sLSCoeffs* out) {
  static constexpr unsigned kOrder[4][kLSChannels] = {
      {0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
  if (static_cast<uint32_t>(type) > 3 || config == nullptr || out == nullptr) {
    return;
  }
  const uint16_t* table = LSCTableOf(config);
  for (unsigned k = 0; k < kLSChannels; ++k) {
    out->coeff[k] = table + config->channel[kOrder[type][k]].tableOffset;
  }
}

uint16_t CLensShading::CalibrationGain(const sCIspCmdOrvakChLSCConfigure* config, bool cropped,
                                       unsigned k, uint32_t row, uint32_t column) const {
  const sLSCChannelDescriptor& d = config->channel[k];
  if (cropped) {
    const uint64_t index = d.tableOffset + uint64_t{row} * d.columns + column;
    return index < kLSChannels * kLSGridPoints ? croppedTable_[index] : 0;
  }
  return LSCTableOf(config)[d.tableOffset + uint64_t{row} * (d.rowPitch / 2) + column];
}

uint16_t CLensShading::FlashRatio(const sCIspCmdOrvakChFlashLSCConfigure* flashConfig, bool cropped,
                                  uint32_t row, uint32_t column) const {
  const uint32_t columns = flashConfig->channel[0].columns;
  // A point outside the flash grid keeps its ambient gains.
  if (column >= columns || row >= flashConfig->channel[0].rows) {
    return kUnity;
  }
  const uint32_t index = row * columns + column;
  return cropped ? croppedFlash_[index] : LSCTableOf(flashConfig)[index];
}

void CLensShading::GenerateLSProfile(const sCIspCmdOrvakChLSCConfigure* config,
                                     const sLSParamsCropped* crop, bool normalize, float headroom,
                                     uint16_t strength, bool allowSubsample,
                                     sLensShadingProfile* out) {
  Generate(config, crop, normalize, headroom, strength, allowSubsample, nullptr, out);
}

void CLensShading::GenerateLSProfile_flash(const sCIspCmdOrvakChLSCConfigure* config,
                                           const sCIspCmdOrvakChFlashLSCConfigure* flashConfig,
                                           const sLSParamsCropped* crop, bool normalize,
                                           float headroom, uint16_t strength, bool flashValid,
                                           uint16_t flashWeight, bool allowSubsample,
                                           sLensShadingProfile* out) {
  const bool cropped =
      !(crop->outWidth == crop->uncroppedWidth && crop->outHeight == crop->uncroppedHeight);
  const bool blend = flashLSCEnabled && flashValid && flashConfig != nullptr;
  if (blend && cropped) {
    GenerateLSParamFESCroppedImage_flash(flashConfig, crop, normalize);
  }
  const sFlashBlend flash{flashConfig, cropped, std::min<uint16_t>(flashWeight, 1024)};
  Generate(config, crop, normalize, headroom, strength, allowSubsample, blend ? &flash : nullptr,
           out);
}

void CLensShading::Generate(const sCIspCmdOrvakChLSCConfigure* config, const sLSParamsCropped* crop,
                            bool normalize, float headroom, uint16_t strength, bool allowSubsample,
                            const sFlashBlend* flash, sLensShadingProfile* out) {
  if (config == nullptr || crop == nullptr || out == nullptr) {
    return;
  }
  strength = std::min<uint16_t>(strength, 256);
  // 1. From the calibration size to the frame's resolution.
  float scaleX = 0.5f;
  float scaleY = 0.5f;
  if (crop->halfResolution == 0) {
    scaleX = AxisScale(config->calibWidth, crop->outWidth, crop->offsetX, false);
    scaleY = AxisScale(config->calibHeight, crop->outHeight, crop->offsetY, true);
  }
  const bool scaled = crop->halfResolution != 0 || scaleX != 1.0f || scaleY != 1.0f;

  // 2. The window, and where its gains come from.
  const bool cropped =
      !(crop->outWidth == crop->uncroppedWidth && crop->outHeight == crop->uncroppedHeight);
  const sLSCChannelDescriptor& geometry = config->channel[1];
  uint32_t width = cropped ? crop->outWidth : crop->regionWidth;
  uint32_t height = cropped ? crop->outHeight : crop->regionHeight;
  uint32_t x0 = cropped ? 0 : crop->offsetX;
  uint32_t y0 = cropped ? 0 : crop->offsetY;
  uint32_t stepX = cropped ? croppedStepX : geometry.gridStepX;
  uint32_t stepY = cropped ? croppedStepY : geometry.gridStepY;
  if (scaled) {
    stepX = base::ClampedCast<uint32_t>(static_cast<float>(stepX) * scaleX, 0, 65535, 0);
    stepY = base::ClampedCast<uint32_t>(static_cast<float>(stepY) * scaleY, 0, 65535, 0);
    x0 = base::ClampedCast<uint32_t>(static_cast<float>(x0) * scaleX, 0, 0xFFFFFFFFu, 0);
    y0 = base::ClampedCast<uint32_t>(static_cast<float>(y0) * scaleY, 0, 0xFFFFFFFFu, 0);
  }

  // 3. The grid lines that the window touches.
  uint32_t originX = geometry.originX;
  const uint32_t originY = geometry.originY;
  const uint32_t columns = std::min<uint32_t>(geometry.columns, kLSGridPoints);
  const uint32_t rows = std::min<uint32_t>(geometry.rows, kLSGridPoints / std::max(columns, 1u));
  sSpan cols = GridSpan(x0, originX, stepX, width, columns);
  const sSpan rowSpan = GridSpan(y0, originY, stepY, height, rows);

  // 4. Every second column for adjusted profiles when the crop asks for it.
  const bool subsample = crop->subsampleColumns != 0 && allowSubsample;
  uint32_t stored = columns;
  if (subsample) {
    x0 /= 2;
    cols = {cols.first / 2, cols.last / 2};
    originX /= 2;
    stored = columns / 2 + 1;
  }
  auto calibColumn = [&](uint32_t p) {
    return subsample ? (p < columns / 2 ? 2 * p : columns - 1) : p;
  };

  // 5. The header.
  out->normalized = 0;
  out->gridOriginX = static_cast<uint16_t>(originX);
  out->gridOriginY = static_cast<uint16_t>(originY);
  out->gridStepX = static_cast<uint16_t>(stepX);
  out->gridStepY = static_cast<uint16_t>(stepY);
  out->columns = static_cast<uint16_t>(stored);
  out->rows = static_cast<uint16_t>(rows);
  out->usedColumns = static_cast<int16_t>(cols.last - cols.first + 1);
  out->usedRows = static_cast<int16_t>(rowSpan.last - rowSpan.first + 1);
  out->hwOffsetX = static_cast<int16_t>(base::ShiftRight(x0, crop->shiftX));
  out->hwOffsetY = static_cast<int16_t>(base::ShiftRight(y0, crop->shiftY));
  out->hwStepXMinus1 = static_cast<int16_t>(base::ShiftRight(stepX, crop->shiftX) - 1);
  out->hwStepYMinus1 = static_cast<int16_t>(base::ShiftRight(stepY, crop->shiftY) - 1);
  BindPlanes(out);
  out->windowWidth = width;
  out->windowHeight = height;
  out->offsetX = x0;
  out->offsetY = y0;
  out->shiftX = crop->shiftX;
  out->shiftY = crop->shiftY;

  // 6. The gains, with the luminance fall-off modulated by the strength. m is 4.12 fixed point:
  // m = s + (1 - s) 8192 / g0, so that strength 0 leaves only the colour ratios to channel 0.
  uint32_t largest = 0;
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t p = 0; p < stored; ++p) {
      const uint32_t c = calibColumn(p);
      int64_t g[kLSChannels];
      for (unsigned k = 0; k < kLSChannels; ++k) {
        g[k] = CalibrationGain(config, cropped, k, r, c);
      }
      if (flash != nullptr) {
        // Flash-lit gains f = g q, brought under 16 bits together, blended in by the weight.
        const int64_t q = FlashRatio(flash->config, flash->cropped, r, c);
        int64_t f[kLSChannels];
        int64_t most = 0;
        for (unsigned k = 0; k < kLSChannels; ++k) {
          f[k] = (g[k] * q) >> 13;
          most = std::max(most, f[k]);
        }
        const int64_t s = most >= 65536 ? most : 65535;
        for (unsigned k = 0; k < kLSChannels; ++k) {
          g[k] += ((f[k] * 65535 / s - g[k]) * flash->weight) >> 10;
        }
      }
      const uint64_t m =
          g[0] == 0 ? 4096
                    : (uint64_t{strength} * 4096 + ((1ull << 25) / g[0]) * (256u - strength)) >> 8;
      for (unsigned plane = 0; plane < kLSChannels; ++plane) {
        const uint16_t v = Saturate16((m * static_cast<uint64_t>(g[kPlaneChannel[plane]])) >> 12);
        out->gain[plane][r * stored + p] = v;
        largest = std::max<uint32_t>(largest, v);
      }
    }
  }

  // 7. The smallest colour ratios over the window.
  std::fill(std::begin(out->minRatio), std::end(out->minRatio), kNoRatio);
  for (uint32_t r = rowSpan.first; r <= rowSpan.last && r < rows; ++r) {
    for (uint32_t p = cols.first; p <= cols.last && p < stored; ++p) {
      const uint32_t i = r * stored + p;
      const uint32_t green = (uint32_t{out->gain[0][i]} + out->gain[1][i]) / 2;
      const uint32_t c1 = out->gain[2][i];
      const uint32_t c2 = out->gain[3][i];
      const uint32_t ratio[kLSRatios] = {Ratio(c1, green), Ratio(c1, c2), Ratio(green, c1),
                                         Ratio(green, c2), Ratio(c2, c1), Ratio(c2, green)};
      for (unsigned k = 0; k < kLSRatios; ++k) {
        out->minRatio[k] = std::min(out->minRatio[k], ratio[k]);
      }
    }
  }

  // 8. Normalisation by the largest gain with headroom.
  const uint32_t normalizer =
      rows == 0 ? 0
                : base::ClampedCast<uint32_t>(static_cast<float>(largest) * headroom + 0.5f, 0,
                                              0xFFFFFFFFu, 0);
  if (normalize) {
    const uint32_t factor = base::DivideOrZero(kRatioUnity, normalizer);
    for (unsigned plane = 0; plane < kLSChannels; ++plane) {
      for (uint32_t i = 0; i < rows * stored; ++i) {
        out->gain[plane][i] = Saturate16((uint64_t{factor} * out->gain[plane][i]) >> 16);
      }
    }
    out->normalized = 1;
    out->normalizer = normalizer;
  } else {
    out->normalizer = kUnity;
  }
}

void CLensShading::NormalizeAdjustedProfile(sLensShadingProfile* profile, bool perPoint,
                                            eLSNormSelect select, bool useMax,
                                            uint16_t* normalizerMap, eLSCNormalizationType* type) {
  enum class eBy { kNone, kPointMin, kPointMax, kProfileMax };
  eBy by = eBy::kNone;
  eLSCNormalizationType kind = kLSCNormNone;
  switch (select) {
    case kLSNormPerPointSwitch:
      if (perPoint) {
        by = useMax ? eBy::kPointMax : eBy::kPointMin;
        kind = useMax ? kLSCNormPointMax : kLSCNormPointMin;
      } else {
        kind = useMax ? kLSCNormInGeneration : kLSCNormNone;
      }
      break;
    case kLSNormPointMax:
      by = eBy::kPointMax;
      kind = kLSCNormPointMax;
      break;
    case kLSNormPointMin:
      by = eBy::kPointMin;
      kind = kLSCNormPointMin;
      break;
    case kLSNormProfileMax:
      by = eBy::kProfileMax;
      kind = kLSCNormInGeneration;
      break;
    default:
      break;
  }
  const uint32_t points =
      std::min<uint32_t>(uint32_t{profile->rows} * profile->columns, kLSGridPoints);
  uint32_t profileMax = 0;
  for (unsigned plane = 0; plane < kLSChannels; ++plane) {
    for (uint32_t i = 0; i < points; ++i) {
      profileMax = std::max<uint32_t>(profileMax, profile->gain[plane][i]);
    }
  }
  for (uint32_t i = 0; i < points; ++i) {
    uint32_t low = 0xFFFF;
    uint32_t high = 0;
    for (unsigned plane = 0; plane < kLSChannels; ++plane) {
      low = std::min<uint32_t>(low, profile->gain[plane][i]);
      high = std::max<uint32_t>(high, profile->gain[plane][i]);
    }
    uint32_t n = kUnity;
    switch (by) {
      case eBy::kPointMin:
        n = low;
        break;
      case eBy::kPointMax:
        n = high;
        break;
      case eBy::kProfileMax:
        n = profileMax;
        break;
      case eBy::kNone:
        break;
    }
    if (by != eBy::kNone) {
      for (unsigned plane = 0; plane < kLSChannels; ++plane) {
        profile->gain[plane][i] =
            Saturate16(base::DivideOrZero(uint32_t{profile->gain[plane][i]} * kUnity, n));
      }
    }
    if (normalizerMap != nullptr) {
      normalizerMap[i] = Saturate16(n);
    }
  }
  if (type != nullptr) {
    *type = kind;
  }
}

void CLensShading::SetBaseProfile(const sLensShadingProfile* profile) {
  std::memcpy(&base_, profile, sizeof(base_));
  BindPlanes(&base_);
}

void CLensShading::GetBaseProfile(sLensShadingProfile* profile) const {
  std::memcpy(profile, &base_, sizeof(base_));
  BindPlanes(profile);
}

void CLensShading::SetAdjustedProfile(const sLensShadingProfile* profile) {
  std::memcpy(&adjusted_, profile, sizeof(adjusted_));
  BindPlanes(&adjusted_);
}

void CLensShading::GetAdjustedProfile(sLensShadingProfile* profile) const {
  std::memcpy(profile, &adjusted_, sizeof(adjusted_));
  BindPlanes(profile);
}

}  // namespace irisk
