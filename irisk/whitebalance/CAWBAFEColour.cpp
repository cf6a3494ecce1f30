// Colour temperature and colour correction: the temperature of a white point and back (through
// the host's x-to-temperature table, in reciprocal temperature), the display colour of a
// temperature, the colour-correction matrix as a polynomial of the white point, its conversion to
// a wide-gamut output space, Bradford adaptation and the raw-to-XYZ calibration matrices.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/whitebalance/CAWBAFE.h"
#include "irisk/whitebalance/awb_defaults.h"
#include "irisk/whitebalance/curve_evaluators.h"
#include "irisk/whitebalance/locus_tables.h"

namespace irisk {
namespace {

using Matrix = float[3][3];

constexpr float kD65White[3] = {0.95047f, 1.0f, 1.08883f};

// IEC 61966-2-1.
constexpr Matrix kSRGBToXYZ = {{0.41238f, 0.357573f, 0.180452f},
                               {0.21262f, 0.715139f, 0.07215f},
                               {0.019343f, 0.119212f, 0.950507f}};
constexpr Matrix kXYZToSRGB = {{3.24097f, -1.537383f, -0.498611f},
                               {-0.969244f, 1.875968f, 0.041555f},
                               {0.05563f, -0.203977f, 1.056972f}};
// Linear sRGB to P3-D65 and to BT.2020, from the primaries.
constexpr Matrix kSRGBToP3 = {
    {0.822462f, 0.177538f, 0.0f}, {0.033194f, 0.966806f, 0.0f}, {0.017083f, 0.072397f, 0.91052f}};
constexpr Matrix kSRGBToBT2020 = {{0.627404f, 0.329283f, 0.043313f},
                                  {0.069097f, 0.91954f, 0.011362f},
                                  {0.016391f, 0.088013f, 0.895595f}};
constexpr Matrix kBradford = {
    {0.8951f, 0.2664f, -0.1614f}, {-0.7502f, 1.7135f, 0.0367f}, {0.0389f, -0.0685f, 1.0296f}};
constexpr Matrix kBradfordInverse = {{0.98699f, -0.14705f, 0.15996f},
                                     {0.43231f, 0.51836f, 0.04929f},
                                     {-0.00853f, 0.04004f, 0.96849f}};

/// The weight of the scene's lux on the display colour: full 4000 K in the dark.
constexpr sTuningCurvePoint kDisplayLuxCurve = {3, {0, 2, 5}, {256, 128, 0}};

void Multiply(const Matrix& a, const Matrix& b, Matrix& out) {
  Matrix r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) {
        r[i][j] += a[i][k] * b[k][j];
      }
    }
  }
  std::memcpy(out, r, sizeof r);
}

void Apply(const Matrix& m, const float v[3], float out[3]) {
  for (int i = 0; i < 3; ++i) {
    out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
  }
}

/// A matrix element stored as the hardware takes it: positive values rounded and capped at
/// 16383, others rounded away from zero with no lower limit. NaN keeps `previous`.
int32_t StoreElement(float v, int32_t previous) {
  if (v > 0.0f) {
    return base::ClampedCast<int32_t>(std::min(v, 16383.0f) + 0.5f, 0, 16383, previous);
  }
  return base::ClampedCast<int32_t>(v - 0.5f, INT32_MIN, 0, previous);
}

/// (x, y) of a locus at a reciprocal temperature, straight between the entries around it.
template <size_t N>
void LocusAtMired(const sLocusPoint (&locus)[N], float mired, float* x, float* y) {
  size_t i = 1;
  while (i < N - 1 && locus[i].mired < mired) {
    ++i;
  }
  const sLocusPoint& a = locus[i - 1];
  const sLocusPoint& b = locus[i];
  const float f = std::clamp((mired - a.mired) / static_cast<float>(b.mired - a.mired), 0.0f, 1.0f);
  *x = a.x + (b.x - a.x) * f;
  *y = a.y + (b.y - a.y) * f;
}

}  // namespace

uint32_t CAWBAFE::GetCCTFromColorRatio(float x) const { return GetCCTFromColorRatio(x, xToCCTLut); }

uint32_t CAWBAFE::GetCCTFromColorRatio(float x, const uint16_t lut[][3]) const {
  const uint32_t n = std::clamp<uint32_t>(xToCCTLutCount, 1, kAWBXToCCTEntries);
  const int32_t a = base::ClampedCast<int32_t>(x * 256.0f + 0.5f, -65536, 65536, 0);
  if (a >= lut[0][0]) {
    return lut[0][2];
  }
  if (lut[n - 1][0] >= a) {
    return lut[n - 1][2];
  }
  uint32_t j = 1;
  while (j < n - 1 && lut[j][0] > a) {
    ++j;
  }
  const float m0 = 1e6f / lut[j - 1][2];
  const float m1 = 1e6f / lut[j][2];
  const int32_t dx = int32_t{lut[j][0]} - lut[j - 1][0];
  const float f = dx == 0 ? 0.0f : static_cast<float>(a - lut[j - 1][0]) / dx;
  return base::ClampedCast<uint32_t>(1e6f / (m0 + (m1 - m0) * f) + 0.5f, 0, UINT32_MAX, cct);
}

namespace {

/// A coordinate of the white point of a temperature: `axis` 0 for x, 1 for y.
float CoordinateOfCCT(const uint16_t lut[][3], uint32_t count, uint32_t kelvin, unsigned axis) {
  const uint32_t n = std::clamp<uint32_t>(count, 1, kAWBXToCCTEntries);
  if (kelvin <= lut[0][2]) {
    return lut[0][axis] / 256.0f;
  }
  if (kelvin >= lut[n - 1][2]) {
    return lut[n - 1][axis] / 256.0f;
  }
  uint32_t d = 1;
  while (d < n - 1 && lut[d][2] < kelvin) {
    ++d;
  }
  const float m = 1e6f / kelvin;
  const float m0 = 1e6f / lut[d - 1][2];
  const float m1 = 1e6f / lut[d][2];
  const float f = m1 == m0 ? 0.0f : (m - m0) / (m1 - m0);
  return (lut[d - 1][axis] + (static_cast<float>(lut[d][axis]) - lut[d - 1][axis]) * f) / 256.0f;
}

}  // namespace

float CAWBAFE::GetColorRatioXFromCCT(uint32_t kelvin) const {
  return CoordinateOfCCT(xToCCTLut, xToCCTLutCount, kelvin, 0);
}

float CAWBAFE::GetColorRatioYFromCCT(uint32_t kelvin) const {
  return CoordinateOfCCT(xToCCTLut, xToCCTLutCount, kelvin, 1);
}

void CAWBAFE::calculateRGBFromCCT(uint32_t kelvin, uint16_t rgb[3]) {
  // In the dark the display colour drifts to 4000 K, where nothing tells the light apart.
  const float w = TuningCurveWeight(kDisplayLuxCurve, sceneLux[0]);
  const float k = w * 4000.0f + (1.0f - w) * static_cast<float>(kelvin);
  displayCCT = base::ClampedCast<uint16_t>(k, 0, 65535, displayCCT);
  const float mired = std::clamp(1e6f / std::max(k, 1.0f), 100.0f, 500.0f);
  float x = 0.0f;
  float y = 0.0f;
  LocusAtMired(kDaylightLocus, mired, &x, &y);
  const float xyz[3] = {x / y, 1.0f, (1.0f - x - y) / y};
  float c[3];
  Apply(kXYZToSRGB, xyz, c);
  const float top = std::max({c[0], c[1], c[2]});
  for (int i = 0; i < 3; ++i) {
    const float v = std::clamp(c[i] / top, 0.0f, 1.0f);
    rgb[i] = base::ClampedCast<uint16_t>(std::pow(v, 0.4545f) * 65536.0f + 0.5f, 0, 65535, rgb[i]);
  }
}

float CAWBAFE::calculateWeightFromTuningTable(const sTuningCurvePoint* c, uint32_t v) {
  return TuningCurveWeight(*c, v);
}

void CAWBAFE::InterpCCMfromBases(float x, float y, float lux, int32_t out[3][3],
                                 const sTuningCurvePoint* curve, const int16_t coef[6][9],
                                 float scale) const {
  float w;
  if (lux < static_cast<float>(curve->x[1])) {
    const float span = static_cast<float>(curve->x[1]) - static_cast<float>(curve->x[0]);
    const float t = span == 0.0f ? 1.0f : std::clamp((lux - curve->x[0]) / span, 0.0f, 1.0f);
    w = ((1.0f - t) * curve->y[0] + t * curve->y[1]) / 256.0f;
  } else {
    const uint32_t n = std::clamp<uint32_t>(curve->count, 2, kAWBTuningCurvePoints);
    uint32_t v = base::ClampedCast<uint32_t>(lux + 0.5f, 0, UINT32_MAX, 0);
    v = std::min<uint32_t>(v, curve->x[n - 1] & 0xFFFF);
    v = std::max<uint32_t>(v, curve->x[0] & 0xFFFF);
    w = TuningCurveWeight(*curve, v);
  }
  w *= scale;

  float c[9];
  for (int k = 0; k < 9; ++k) {
    c[k] = coef[5][k] * w + (coef[0][k] + coef[1][k] * x / 16.0f + coef[2][k] * y / 16.0f +
                             coef[3][k] * x * x / 256.0f + coef[4][k] * y * y / 256.0f);
  }
  // The coefficients run down the columns: element 3j + i is row i, column j. Each row keeps
  // white white, so it is normalised to 1.0; a row that sums to nothing keeps the last matrix.
  float rowSum[3];
  for (int i = 0; i < 3; ++i) {
    rowSum[i] = c[i] + c[i + 3] + c[i + 6];
    if (rowSum[i] == 0.0f || !std::isfinite(rowSum[i])) {
      return;
    }
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      out[i][j] = StoreElement(c[3 * j + i] * 4096.0f / rowSum[i], out[i][j]);
    }
  }
}

void CAWBAFE::RGBColorSpaceConversion(eAWBColorspace cs, int32_t ccm[3][3]) {
  const Matrix* m = cs == kAWBColorspaceP3D65    ? &kSRGBToP3
                    : cs == kAWBColorspaceBT2020 ? &kSRGBToBT2020
                                                 : nullptr;
  if (m == nullptr) {
    return;
  }
  int32_t r[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      float v = 0.0f;
      for (int k = 0; k < 3; ++k) {
        v += (*m)[i][k] * static_cast<float>(ccm[k][j]);
      }
      r[i][j] = StoreElement(v, ccm[i][j]);
    }
  }
  std::memcpy(ccm, r, sizeof r);
}

void CAWBAFE::GetAdaptationMatrix(const float src[3], const float dst[3], float out[9]) {
  float coneSrc[3];
  float coneDst[3];
  Apply(kBradford, src, coneSrc);
  Apply(kBradford, dst, coneDst);
  Matrix scaled{};
  for (int i = 0; i < 3; ++i) {
    float r = coneDst[i] / coneSrc[i];
    r = std::isnan(r) ? 1.0f : std::clamp(r, 0.0f, 10.0f);
    for (int j = 0; j < 3; ++j) {
      scaled[i][j] = r * kBradford[i][j];
    }
  }
  Matrix result;
  Multiply(kBradfordInverse, scaled, result);
  std::memcpy(out, result, sizeof result);
}

void CAWBAFE::GetRawRGBtoXYZCCM(uint32_t kelvin, int32_t out[9]) const {
  const uint32_t k = std::clamp<uint32_t>(kelvin, 2500, 6500);
  const float cx = GetColorRatioXFromCCT(k);
  const float cy = GetColorRatioYFromCCT(k);
  float gR = 1.0f;
  float gB = 1.0f;
  ComputeChannelGainsfromHistWP(cx, cy, &gR, &gB);

  float x = 0.0f;
  float y = 0.0f;
  LocusAtMired(kPlanckianLocus, 1e6f / k, &x, &y);
  const float target[3] = {x / y, 1.0f, (1.0f - x - y) / y};

  int32_t c[3][3] = {{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}};
  InterpCCMfromBases(cx, cy, ccmLuxClip, c, &awb_defaults::kCCMStrengthCurve, ccm2DCoef, 1.0f);

  float adapt[9];
  GetAdaptationMatrix(kD65White, target, adapt);
  Matrix a;
  std::memcpy(a, adapt, sizeof a);
  Matrix n;
  Multiply(a, kSRGBToXYZ, n);
  Matrix cm{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      cm[i][j] = static_cast<float>(c[i][j]);
    }
  }
  Multiply(n, cm, n);
  const float gains[3] = {gR, 1.0f, gB};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      out[3 * i + j] =
          base::ClampedCast<int32_t>(std::round(n[i][j] * gains[j]), INT32_MIN, INT32_MAX, 0);
    }
  }
}

void CAWBAFE::GetCalibrationMatrix(uint32_t* k1, uint32_t* k2, int32_t m1[9], int32_t m2[9]) const {
  *k1 = 2800;
  *k2 = 6500;
  GetRawRGBtoXYZCCM(2800, m1);
  GetRawRGBtoXYZCCM(6500, m2);
}

}  // namespace irisk
