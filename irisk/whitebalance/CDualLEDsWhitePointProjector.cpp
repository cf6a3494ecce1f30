// The flash white point's ellipse, the projection onto it and the blend of gains and matrix.

#include "irisk/whitebalance/CDualLEDsWhitePointProjector.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "irisk/whitebalance/curve_evaluators.h"

namespace irisk {
namespace {

// The Wq216 module's calibration: its matrices, the constant terms of its colour correction and a
// fixed ellipse.
constexpr float kWq216CamToXYZ[9] = {1.3694f,  0.00241f, 0.2112f,   0.54882f, 0.78293f,
                                     -0.2791f, 0.04932f, -0.48238f, 2.06369f};
constexpr float kWq216XYZToCam[9] = {0.75513f, -0.05448f, -0.08465f, -0.58447f, 1.43551f,
                                     0.25396f, -0.15466f, 0.33685f,  0.54595f};
// Two coefficients per matrix row are enough, because WhitePointProject derives the third so that
// the row sums to one: the first row is 1.48452, -0.54332 and 0.0588.
constexpr float kWq216CCM[6] = {1.48452f, -0.54332f, -0.13532f, -0.19595f, -0.46924f, 1.45257f};
constexpr float kWq216Ellipse[6] = {0.34813f, 0.3748f, 0.00464f, 0.01799f, 0.88549f, 0.46466f};

constexpr sThreeKnotCurve kAmbientWeight = {{{0.2f, 1.0f}, {0.5f, 0.5f}, {1.0f, 0.25f}}};
// The inputs are squared chromaticity distances, so the knot at 0.0018 lies about 0.042 from the
// ellipse and the one at 0.0036 lies 0.06 away.
constexpr sThreeKnotCurve kDistanceWeight = {{{0.0f, 1.0f}, {0.0018f, 0.5f}, {0.0036f, 0.3f}}};
constexpr sThreeKnotCurve kAmbientExponent = {{{0.2f, 0.5f}, {0.5f, 0.75f}, {1.0f, 1.0f}}};
constexpr sThreeKnotCurve kMixRatio = {{{0.0f, 0.0f}, {0.3f, 0.05f}, {0.45f, 0.2f}}};
constexpr sThreeKnotCurve kMixRatioFlat = {{{0.0f, 0.0f}, {0.3f, 0.0f}, {0.45f, 0.0f}}};

// Every built-in configuration carries the Wq216 module's matrices and ellipse: the other modules'
// calibration numbers are not known here, and each keeps its own curves and flags.
constexpr sDualLEDsWhitePointProjectionConfig Configuration(sThreeKnotCurve ambient,
                                                            sThreeKnotCurve distance,
                                                            sThreeKnotCurve exponent,
                                                            sThreeKnotCurve mix, uint8_t allLevels,
                                                            uint8_t blend) {
  // Zeroing first matters: the coefficients not set below stay 0, so the flash matrix and the
  // ellipse become constants.
  sDualLEDsWhitePointProjectionConfig c{};
  for (unsigned i = 0; i < 9; ++i) {
    c.camToXYZ[i] = kWq216CamToXYZ[i];
    c.xyzToCam[i] = kWq216XYZToCam[i];
  }
  // The two tables keep their constant term at opposite ends: index 0 for the matrix coefficients,
  // index 5 for the polynomials, whose highest power comes first.
  for (unsigned g = 0; g < 6; ++g) {
    c.flashCCMCoef[g][0] = kWq216CCM[g];
    c.ellipsePoly[g][5] = kWq216Ellipse[g];
  }
  c.ambientWeightCurve = ambient;
  c.distanceWeightCurve = distance;
  c.ambientExponentCurve = exponent;
  c.mixRatioCurve = mix;
  c.useAllLevels = allLevels;
  c.blendCCM = blend;
  return c;
}

/// The curve's value at v.
float Evaluate(const sThreeKnotCurve& c, float v) {
  const float x[3] = {c.knot[0][0], c.knot[1][0], c.knot[2][0]};
  const float y[3] = {c.knot[0][1], c.knot[1][1], c.knot[2][1]};
  return ThreeKnotCurve(x, y, v);
}

/// p(t) of a polynomial whose highest power comes first.
float Polynomial(const float (&c)[6], float t) {
  // Horner's scheme, which needs no powers of t. With the first five coefficients 0, the result is
  // c[5] for any finite t.
  float v = 0.0f;
  for (float k : c) {
    v = v * t + k;
  }
  return v;
}

// The matrix is stored row by row. The two vectors must not overlap, since out[0] is written
// before the later rows read in[0].
void Multiply(const float (&m)[9], const float in[3], float out[3]) {
  for (unsigned r = 0; r < 3; ++r) {
    out[r] = m[3 * r] * in[0] + m[3 * r + 1] * in[1] + m[3 * r + 2] * in[2];
  }
}

/// The chromaticity of a camera colour (R/G, 1, B/G); false when it names none.
bool Chromaticity(const float (&camToXYZ)[9], float rg, float bg, float* x, float* y,
                  float* luminance) {
  const float cam[3] = {rg, 1.0f, bg};
  float xyz[3];
  Multiply(camToXYZ, cam, xyz);
  const float sum = xyz[0] + xyz[1] + xyz[2];
  // A zero sum has no chromaticity, and an infinite or NaN input shows up in the sum. Returning
  // here leaves the outputs untouched.
  if (!std::isfinite(sum) || sum == 0.0f) {
    return false;
  }
  *x = xyz[0] / sum;
  *y = xyz[1] / sum;
  if (luminance != nullptr) {
    *luminance = xyz[1];
  }
  // The outputs are already written at this point, so a caller must ignore them when the result is
  // false.
  return std::isfinite(*x) && std::isfinite(*y);
}

/// The G/R and G/B of a chromaticity at luminance Y; false when a result is not finite.
bool GainsOf(const float (&xyzToCam)[9], float x, float y, float luminance, float* gR, float* gB) {
  // Rebuilds XYZ from chromaticity and luminance. A y of zero gives infinities or NaN here, which
  // the finite check below rejects. Luminance scales all three components alike, so it cancels out
  // of the two ratios.
  const float xyz[3] = {x * luminance / y, luminance, (1.0f - x - y) * luminance / y};
  float rgb[3];
  Multiply(xyzToCam, xyz, rgb);
  const float r = rgb[1] / rgb[0];
  const float b = rgb[1] / rgb[2];
  // Both gains are stored or neither is. WhitePointProject relies on this to keep its incoming
  // gains when the conversion fails.
  if (!std::isfinite(r) || !std::isfinite(b)) {
    return false;
  }
  *gR = r;
  *gB = b;
  return true;
}

/// The nearest point to (a, b) on the twelve-sided polygon inscribed in the ellipse of full axes
/// (axisA, axisB); on equal distances the earlier edge's.
void NearestOnPolygon(float axisA, float axisB, float* a, float* b) {
  constexpr float kPi = 3.14159265358979f;
  float vx[13];
  float vy[13];
  for (unsigned k = 0; k < 12; ++k) {
    // The vertices start at 180 degrees and advance by 30. The axes are full lengths, hence the
    // halves: k = 3 is 270 degrees, the point (0, -axisB / 2).
    const float phi = (180.0f + 30.0f * static_cast<float>(k)) * kPi / 180.0f;
    vx[k] = axisA * 0.5f * std::cos(phi);
    vy[k] = axisB * 0.5f * std::sin(phi);
  }
  // Repeating the first vertex closes the outline, so the twelfth edge needs no wrapped index.
  vx[12] = vx[0];
  vy[12] = vy[0];
  float bestA = *a;
  float bestB = *b;
  float best = INFINITY;
  for (unsigned k = 0; k < 12; ++k) {
    const float ex = vx[k + 1] - vx[k];
    const float ey = vy[k + 1] - vy[k];
    const float length = ex * ex + ey * ey;
    float t = length > 0.0f ? ((*a - vx[k]) * ex + (*b - vy[k]) * ey) / length : 0.0f;
    // t is the foot of the perpendicular along the edge; clamping keeps it between the two
    // vertices. An edge of zero length uses t = 0, its starting vertex.
    t = std::clamp(t, 0.0f, 1.0f);
    const float cx = vx[k] + t * ex;
    const float cy = vy[k] + t * ey;
    const float d = (*a - cx) * (*a - cx) + (*b - cy) * (*b - cy);
    // A NaN distance fails this comparison, so if no edge qualifies the point comes back
    // unchanged.
    if (d < best) {
      best = d;
      bestA = cx;
      bestB = cy;
    }
  }
  *a = bestA;
  *b = bestB;
}

/// The ambient light's share of the scene, from the levels before and during the flash.
float AmbientFraction(const sDualLEDsWhitePointProjectionConfig& c, uint32_t ref0, uint32_t ref1,
                      uint32_t ref2, uint32_t cur0, uint32_t cur1, uint32_t cur2) {
  const auto largest = [](uint32_t a, uint32_t b) {
    const uint32_t m = std::max(a, b);
    return m == 0 ? 1.0f : static_cast<float>(m);
  };
  // The level before the flash is divided by the larger of the two levels, so the result lies
  // above 0 and at most 1. For example, 300 before and 900 during give 0.33; a level that does not
  // rise gives 1. Zeros count as 1 to avoid dividing by zero.
  float f = static_cast<float>(std::max<uint32_t>(ref0, 1)) / largest(ref0, cur0);
  if (c.useAllLevels != 0) {
    // The third level can be as small as 0 or 1, and these map to 0.2 and 0.4. A ref2 of 0 with a
    // cur2 of 4 gives 0.05, and the smallest of the three ratios wins.
    const float c2 = ref2 == 0 ? 0.2f : ref2 == 1 ? 0.4f : static_cast<float>(ref2);
    f = std::min({f, static_cast<float>(std::max<uint32_t>(ref1, 1)) / largest(ref1, cur1),
                  c2 / largest(ref2, cur2)});
  }
  return f;
}

}  // namespace

// The exponent knots are all 1, the power that leaves the distance weight as it is. The two zero
// flags select the first level pair alone and leave the colour matrix unblended.
const sDualLEDsWhitePointProjectionConfig ledWhitePointProjectionConfigClassic = Configuration(
    kAmbientWeight, kDistanceWeight, {{{0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}}}, kMixRatio, 0, 0);
const sDualLEDsWhitePointProjectionConfig ledWhitePointProjectionConfigDeepRed =
    Configuration(kAmbientWeight, kDistanceWeight, kAmbientExponent, kMixRatio, 1, 1);
const sDualLEDsWhitePointProjectionConfig ledWhitePointProjectionConfigWq43DualFlash =
    Configuration(kAmbientWeight, kDistanceWeight, kAmbientExponent, kMixRatio, 1, 1);
// The distance knots sit at twice the usual squared distance, so the weight falls to a half at
// 0.0036 instead of 0.0018.
const sDualLEDsWhitePointProjectionConfig ledWhitePointProjectionConfigDisplay =
    Configuration(kAmbientWeight, {{{0.0f, 1.0f}, {0.0036f, 0.5f}, {0.0072f, 0.3f}}},
                  kAmbientExponent, kMixRatioFlat, 1, 1);
const sDualLEDsWhitePointProjectionConfig ledWhitePointProjectionConfigWq216 = Configuration(
    {{{0.2f, 1.0f}, {0.5f, 0.5f}, {1.0f, 0.1f}}},
    {{{0.0f, 1.0f}, {0.0018f, 0.5f}, {0.0036f, 0.2f}}}, kAmbientExponent, kMixRatioFlat, 1, 1);

void ConvertFlashProjectionConfig(const sCIspCmdOrvakChAWBFlashProjectionConfigSetEntry& entry,
                                  sDualLEDsWhitePointProjectionConfig* config) {
  // The host sends fixed-point integers: 65536 stands for 1.0 in the matrices and polynomials,
  // 16384 for 1.0 in the curves.
  constexpr float kQ16 = 1.0f / 65536.0f;
  constexpr float kQ14 = 1.0f / 16384.0f;
  for (unsigned i = 0; i < 9; ++i) {
    config->camToXYZ[i] = static_cast<float>(entry.matrices[i]) * kQ16;
    config->xyzToCam[i] = static_cast<float>(entry.matrices[9 + i]) * kQ16;
  }
  // Entries 18 to 47 hold five terms for each of six matrix coefficients, so entry 25 lands in
  // flashCCMCoef[1][2].
  for (unsigned i = 0; i < 30; ++i) {
    config->flashCCMCoef[i / 5][i % 5] = static_cast<float>(entry.matrices[18 + i]) * kQ16;
  }
  // The host groups the polynomials' coefficients by power; the record keeps each polynomial
  // whole.
  for (unsigned power = 0; power < 6; ++power) {
    // Entry 32, for example, is power index 5 of polynomial 2, the constant term of axis A.
    for (unsigned p = 0; p < 6; ++p) {
      config->ellipsePoly[p][power] = static_cast<float>(entry.ellipse[6 * power + p]) * kQ16;
    }
  }
  sThreeKnotCurve* curves[4] = {&config->ambientWeightCurve, &config->distanceWeightCurve,
                                &config->ambientExponentCurve, &config->mixRatioCurve};
  for (unsigned c = 0; c < 4; ++c) {
    const auto& from = entry.curve[c];
    // A curve has room for three knots, so larger counts are cut. With a smaller count the
    // remaining knots keep what config already held.
    const unsigned n = std::min<unsigned>(from.count, 3);
    for (unsigned k = 0; k < n; ++k) {
      curves[c]->knot[k][0] = static_cast<float>(from.x[k]) * kQ14;
      curves[c]->knot[k][1] = static_cast<float>(from.y[k]) * kQ14;
    }
  }
  config->useAllLevels = entry.useAllLevels != 0 ? 1 : 0;
  config->blendCCM = entry.blendCCM != 0 ? 1 : 0;
}

// Must run before WhitePointProject, which reads the configuration, strength and ellipse set here.
// A host configuration is kept by pointer, not copied, so it must outlive its use by this object.
void CDualLEDsWhitePointProjector::ParamInit(
    float strengthIn, float mixRatioIn, eFlashLEDType type, const sPerModuleLEDCalibData* calib,
    const sDualLEDsWhitePointProjectionConfig* hostConfig) {
  switch (type) {
    case kFlashLEDClassic:
    case kFlashLEDClassicSingle:
      config = &ledWhitePointProjectionConfigClassic;
      break;
    case kFlashLEDDeepRed:
      config = &ledWhitePointProjectionConfigDeepRed;
      break;
    case kFlashLEDWq43DualFlash:
      config = &ledWhitePointProjectionConfigWq43DualFlash;
      break;
    case kFlashLEDDisplay:
      config = &ledWhitePointProjectionConfigDisplay;
      break;
    case kFlashLEDWq216:
      config = &ledWhitePointProjectionConfigWq216;
      break;
    case kFlashLEDHost:
    case kFlashLEDHostGainsOnly:
    case kFlashLEDHostOther:
      if (hostConfig != nullptr) {
        config = hostConfig;
      }
      break;
    default:
      break;  // the configuration chosen before
  }
  mixRatio = mixRatioIn;
  strength = strengthIn;
  // The stored ratio stays as given; the cap applies to the ellipse alone, so 1.4 is evaluated as
  // 1.
  const float t = std::min(mixRatioIn, 1.0f);
  float* shape[6] = {&centerX, &centerY, &axisA, &axisB, &rotCos, &rotSin};
  for (unsigned p = 0; p < 6; ++p) {
    *shape[p] = Polynomial(config->ellipsePoly[p], t);
  }
  if (calib == nullptr || calib->valid == 0) {
    return;
  }
  // The module's own LEDs place the centre; the calibrated ellipse is a quarter the size.
  float x1 = 0.0f, y1 = 0.0f, x2 = 0.0f, y2 = 0.0f;
  if (!Chromaticity(config->camToXYZ, calib->led1RG, calib->led1BG, &x1, &y1, nullptr) ||
      !Chromaticity(config->camToXYZ, calib->led2RG, calib->led2BG, &x2, &y2, nullptr)) {
    return;  // a calibration that names no colour leaves the tuned ellipse
  }
  // At t = 0.25 the centre is three quarters the first LED's and one quarter the second's. The
  // rotation from the polynomials is kept.
  centerX = (1.0f - t) * x1 + t * x2;
  centerY = (1.0f - t) * y1 + t * y2;
  // The floor keeps the axes, which are divisors in WhitePointProject, away from zero. The Wq216
  // axes, 0.00464 and 0.01799, both end up at 0.01.
  axisA = std::max(0.01f, axisA / 4.0f);
  axisB = std::max(0.01f, axisB / 4.0f);
}

// gainR, gainB and ccm are read and updated in place. The projected gains and weight get defaults
// first, so an early return reports the input gains and a weight of 0.
void CDualLEDsWhitePointProjector::WhitePointProject(uint32_t refLevel0, uint32_t refLevel1,
                                                     uint32_t refLevel2, uint32_t curLevel0,
                                                     uint32_t curLevel1, uint32_t curLevel2,
                                                     float* gainR, float* gainB, float* projGainR,
                                                     float* projGainB, float* ccm,
                                                     float* weight) const {
  const sDualLEDsWhitePointProjectionConfig& c = *config;
  *projGainR = *gainR;
  *projGainB = *gainB;
  *weight = 0.0f;
  float x = 0.0f, y = 0.0f, luminance = 0.0f;
  if (!Chromaticity(c.camToXYZ, 1.0f / *gainR, 1.0f / *gainB, &x, &y, &luminance)) {
    return;
  }

  // Moves the point into the ellipse's own frame, with the centre at the origin and the axes along
  // a and b.
  float a = rotCos * (x - centerX) - rotSin * (y - centerY);
  float b = rotSin * (x - centerX) + rotCos * (y - centerY);
  const float ra = a / axisA;
  const float rb = b / axisB;
  // The factor 4 comes from using full axes: a = 0.01 on an axis of 0.02 is exactly on the edge. A
  // point inside is its own projection. The negated test also sends NaN to the polygon search.
  if (!(4.0f * (ra * ra + rb * rb) <= 1.0f)) {
    NearestOnPolygon(axisA, axisB, &a, &b);
  }
  // The transposed rotation undoes the one above, provided rotCos and rotSin form a unit pair.
  const float px = centerX + rotCos * a + rotSin * b;
  const float py = centerY - rotSin * a + rotCos * b;

  const float f =
      AmbientFraction(c, refLevel0, refLevel1, refLevel2, curLevel0, curLevel1, curLevel2);
  const float d = (x - px) * (x - px) + (y - py) * (y - py);
  const float g = Evaluate(c.distanceWeightCurve, d);
  const float h = Evaluate(c.ambientWeightCurve, f);
  const float j = Evaluate(c.ambientExponentCurve, f);
  // At the default knots f = 0.5 and d = 0.0018, g and h are 0.5 and j is 0.75, giving about 0.30
  // times strength.
  const float k = strength * std::pow(g, j) * h;
  if (!std::isfinite(k)) {
    return;
  }
  *weight = k;

  float projR = 0.0f, projB = 0.0f;
  if (GainsOf(c.xyzToCam, px, py, luminance, &projR, &projB)) {
    *projGainR = projR;
    *projGainB = projB;
  }

  if (c.blendCCM != 0) {
    // The matrix takes at most 40 percent of the flash matrix, while the gains below use the full
    // weight k.
    const float w = std::min(k, 0.4f);
    const float qx = px == 0.0f ? 1.0f : px;
    const float qy = py == 0.0f ? 1.0f : py;
    float flash[6];
    for (unsigned e = 0; e < 6; ++e) {
      const float(&q)[5] = c.flashCCMCoef[e];
      flash[e] = q[0] + q[1] / qx + q[2] * qx + q[3] / qy + q[4] * qy;
    }
    // Each row sums to one, so equal red, green and blue stay equal. Blending preserves this if
    // the incoming rows also sum to one.
    const float m[9] = {flash[0],
                        flash[1],
                        1.0f - flash[0] - flash[1],
                        flash[2],
                        1.0f - flash[2] - flash[3],
                        flash[3],
                        1.0f - flash[4] - flash[5],
                        flash[4],
                        flash[5]};
    for (unsigned i = 0; i < 9; ++i) {
      ccm[i] = (1.0f - w) * ccm[i] + w * m[i];
    }
  }

  // The blend is made in chromaticity, not in gains: k = 0 keeps the measured point and k = 1
  // gives the projected one.
  const float bx = (1.0f - k) * x + k * px;
  const float by = (1.0f - k) * y + k * py;
  GainsOf(c.xyzToCam, bx, by, luminance, gainR, gainB);
}

}  // namespace irisk
