#include "irisk/algo/wexa/back_end_math.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/records/distortion_records.h"
#include "irisk/records/gdc_config.h"

namespace irisk::wexa {

uint32_t WarpSizeClass(uint32_t width) {
  if (width >= 2305) {
    return 0;
  }
  if (width >= 1537) {
    return 1;
  }
  return width >= 1153 ? 2 : 3;
}

int32_t OutputDmaFormat(uint32_t format, bool replay) {
  if (!replay) {
    return FormatIsTiled(format) ? 20 : 18;
  }
  static constexpr int32_t kReplay[] = {16, 18, 17, 19, 20, 21, 5};
  return format < std::size(kReplay) ? kReplay[format] : -1;
}

uint32_t ScalerStep(uint32_t span, uint32_t out) {
  // Rounded to nearest as (2 x span x 65536 / out + 1) / 2; the product needs 64 bits for any
  // span above 16 bits, and an output size of 0 (the host's) gives no step at all.
  const uint64_t twice = base::DivideOrZero<uint64_t>(uint64_t{span} * 131072, out);
  return static_cast<uint32_t>(std::min<uint64_t>((twice + 1) / 2, 0x40000));
}

uint32_t VhdrPyramidLevels(uint32_t width, uint32_t height) {
  const uint32_t least = std::min(width, height);
  if (least < 128) {
    return 0;
  }
  if (least > 1023) {
    return least >= 2048 ? 5 : 4;
  }
  if (least > 511) {
    return 3;
  }
  return least > 255 ? 2 : 1;
}

bool RadialGainTable(const uint16_t* profile, uint32_t shift, uint32_t width, uint32_t height,
                     uint16_t* table) {
  const uint64_t hw = width / 2;
  const uint64_t hh = height / 2;
  const auto radius = static_cast<int64_t>(std::sqrt(static_cast<double>(hw * hw + hh * hh)));
  if (radius == 0) {
    return false;  // an image of a pixel or less has no radius to divide by
  }
  // The shift is the host's byte: past 32 every entry but the first lies beyond the corner, so
  // holding it there keeps k x step inside 64 bits without changing the table.
  const int64_t step = int64_t{256} << std::min<uint32_t>(shift, 32);
  for (int64_t k = 0; k < kRadialGainEntries; ++k) {
    const int64_t p = k * step;
    const int64_t l = std::min<int64_t>(p / radius, 255);
    const int64_t a = radius * l / 256;
    const int64_t b = radius * (l + 1) / 256;
    int64_t value = profile[l];
    if (b != a) {
      value += (p / 256 - a) * (int64_t{profile[l + 1]} - profile[l]) / (b - a);
    }
    table[k] = static_cast<uint16_t>(std::clamp<int64_t>(value, 0, 0xFFFF));
  }
  return true;
}

double ImageDistance(double focalLength) {
  const double denominator = 1000.0 - focalLength;
  return denominator == 0 ? 0 : focalLength * 1000.0 / denominator;
}

namespace {

void CopyArrays(const sDistortionCalData& source, sGdcCfg* cfg) {
  // The sources keep arrays 1, 2, 3, 4; the configuration holds the fixed parts (1, 3), then the
  // focus-dependent ones (2, 4). The calibration's view is packed, so each value is copied out.
  for (unsigned i = 0; i < kGdcPolynomialTerms; ++i) {
    cfg->firstCoeffs[i] = source.baseInverseCoef[i];
    cfg->firstBlendCoeffs[i] = source.dynInverseCoef[i];
    cfg->secondCoeffs[i] = source.baseCoef[i];
    cfg->secondBlendCoeffs[i] = source.dynCoef[i];
    cfg->flags1[i] = source.basePolynomialOrder[i];
    cfg->flags2[i] = source.dynPolynomialOrder[i];
  }
}

/// What both sources give alike: the calibration's centre, polynomials, pitch and image distance.
void FromCalibration(const sDistortionCalData& source, sGdcCfg* cfg) {
  cfg->centreOffsetX = static_cast<float>(source.oc_X);
  cfg->centreOffsetY = static_cast<float>(source.oc_Y);
  CopyArrays(source, cfg);
  cfg->further[0] = static_cast<float>(source.focusPFLChartMin);
  cfg->further[1] = static_cast<float>(source.focusPFLChartMax);
  cfg->pixelPitch = static_cast<float>(source.pixSize_um);
  cfg->blend = static_cast<float>(ImageDistance(source.efl));
}

}  // namespace

void GdcCfgFromStatic(const sDistStatic& source, bool ultraWide, sGdcCfg* cfg) {
  FromCalibration(source.cal, cfg);
  cfg->strength = ultraWide ? 0.5f : 1.0f;
  cfg->maxRadius = static_cast<float>(source.cal.radius);
}

float GdcCfgFromCalibration(const sDistortionCalData& source, sGdcCfg* cfg) {
  FromCalibration(source, cfg);
  cfg->strength = static_cast<float>(source.auxLensValue);
  return static_cast<float>(source.radius);
}

uint32_t VisionPreScaleStep(float r, bool minimumStep) {
  if (r > 128 || r < 8 || r != r) {
    return minimumStep ? 1 : 0;
  }
  if (r >= 64) {
    return 4;
  }
  if (r >= 32) {
    return 3;
  }
  return r >= 16 ? 2 : 1;
}

void PdePreShifts(uint32_t width, uint32_t height, uint32_t targetWidth, uint32_t targetHeight,
                  uint32_t* n, uint32_t* m) {
  auto grow = [](float ratio) -> uint32_t {
    if (ratio > 16 && ratio <= 32) {
      return 3;
    }
    if (ratio > 8 && ratio <= 16) {
      return 2;
    }
    return ratio > 4 && ratio <= 8 ? 1 : 0;
  };
  uint32_t h = width == 0 ? 0 : (width - 1) / 2048;
  // A target of 0 (a channel whose targets were never set) gives no ratio and no extra shift.
  const float p = targetWidth == 0 ? 0 : static_cast<float>(width >> h) / targetWidth;
  h += grow(p);
  *n = h;
  *m = grow(targetHeight == 0 ? 0 : static_cast<float>(height) / targetHeight);
}

sBTRect ShrinkBy11(const sBTRect& r) {
  const auto w = static_cast<uint32_t>(std::lround(r.width / 1.1));
  const auto h = static_cast<uint32_t>(std::lround(r.height / 1.1));
  return {r.x + (r.width - w) / 2, r.y + (r.height - h) / 2, w, h};
}

}  // namespace irisk::wexa
