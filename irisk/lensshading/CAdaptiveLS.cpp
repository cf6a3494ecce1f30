// The colour-temperature tracking and the reference tables of adaptive lens shading.

#include "irisk/lensshading/CAdaptiveLS.h"

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {

// Adapts one colour plane of a lens shading profile to a colour temperature. The setters store the
// grid, the calibrated temperatures and the radial polynomials, from which a distance map and one
// reference table per temperature are built. For each update the caller runs UpdateT to move its
// temperature and, on a result of 1, passes that temperature to UpdateALS, which rebuilds the
// tables and overwrites the plane. SetParamsFullImage must come before SetParamsCroppedImage,
// because the distance map takes its centre from the stored image size.
constexpr uint32_t kNeutralCct = 4000;

// One row per calibrated temperature, coefficients for d^4 down to d. The zero second row leaves
// just the constant 1.0 that BuildReferenceTables adds, so by default table 1 is the profile's own
// plane.
constexpr int64_t kDefaultPolynomial[kALSTemperatures][kALSCoefficients] = {
    {930359, -13792700416, 4221446876930, 0},
    {0, 0, 0, 0},
    {-28745728, 22309400049, -4466321063936, 0},
    {-32765952, 30741199239, -6537030342656, 0},
};

/// The integer square root, to nearest.
uint32_t RoundedRoot(uint32_t square) {
  uint32_t d = 0;
  for (uint32_t bit = 1u << 15; bit != 0; bit >>= 1) {
    const uint32_t trial = d | bit;
    if (uint64_t{trial} * trial <= square) {
      d = trial;
    }
  }
  // d is the floor of the root here. The midpoint (d + 0.5)^2 lies just above d(d + 1), so a
  // larger square rounds up: 6 gives 2, while 7 gives 3.
  return uint64_t{d} * (d + 1) < square ? d + 1 : d;
}

uint32_t Distance(uint32_t position, uint32_t centre) {
  return position > centre ? position - centre : centre - position;
}

}  // namespace

CAdaptiveLS::CAdaptiveLS() { std::memcpy(polynomial, kDefaultPolynomial, sizeof(polynomial)); }

CAdaptiveLS::~CAdaptiveLS() = default;

void CAdaptiveLS::getALS2state(sALS2state* state) {
  // Clears both arrays in one go, relying on stamp following profile directly and method coming
  // after them.
  std::memset(state, 0, sizeof(state->profile) + sizeof(state->stamp));
  state->method = method;
}

void CAdaptiveLS::ALSFastmodeEnable(bool enable) {
  // The message carries the fixed line number 843, not this file's.
  constexpr int kLogLine = 843;
  vrm::CLogger::Print("CAdaptiveLS::%s(%d) line %d: setting fastModeEn = %d \n",
                      "ALSFastmodeEnable", enable, kLogLine, enable);
  fastMode = enable;
}

void CAdaptiveLS::SetParamsFullImage(uint32_t width, uint32_t height) {
  // BuildDistanceMap halves these again, so a width of 4032 puts the centre at 1008. A new size
  // reaches the map at the next SetParamsCroppedImage.
  halfWidth = width / 2;
  halfHeight = height / 2;
}

void CAdaptiveLS::SetParamsCroppedImage(const sLSParamsCropped*,
                                        const sLensShadingProfile* profile) {
  if (profile == nullptr) {
    return;
  }
  gridOriginX_ = profile->gridOriginX;
  gridOriginY_ = profile->gridOriginY;
  gridStepX_ = profile->gridStepX;
  gridStepY_ = profile->gridStepY;
  columns_ = profile->columns;
  rows_ = profile->rows;
  BuildDistanceMap();
  BuildReferenceTables(*profile);
  // With the validity gone, the next UpdateT can't stop at "target equals current", so the new
  // grid gets its plane written even at an unchanged temperature.
  cctValid = false;
  currentCct = kNeutralCct;
}

int CAdaptiveLS::SetCCTTableForALS(uint8_t count, const uint32_t* ccts) {
  if (count > kALSTemperatures || (count != 0 && ccts == nullptr)) {
    return -1;
  }
  // Fewer than four entries replace the first ones and leave the rest. WritePlane's interval
  // search needs the whole table ascending.
  std::copy(ccts, ccts + count, cctTable);
  return 0;
}

int CAdaptiveLS::SetALSPolynomialTable(uint8_t index, uint8_t count, uint32_t cct,
                                       const int64_t* coeffs) {
  if (index >= kALSTemperatures || count > kALSCoefficients || (count != 0 && coeffs == nullptr)) {
    return -1;
  }
  // One count serves all four rows, so GetALSPolynomialTable reports the latest one whatever the
  // index. Coefficients past the count keep their values and still enter the polynomial.
  coefficientCount = count;
  cctTable[index] = cct;
  std::copy(coeffs, coeffs + count, polynomial[index]);
  return 0;
}

int CAdaptiveLS::GetALSPolynomialTable(uint8_t index, uint8_t* count, uint32_t* cct,
                                       int64_t* coeffs) const {
  if (index >= kALSTemperatures) {
    return -1;
  }
  *count = coefficientCount;
  *cct = cctTable[index];
  std::copy(polynomial[index], polynomial[index] + coefficientCount, coeffs);
  return 0;
}

void CAdaptiveLS::SetALSManualCCT(uint32_t enable, uint32_t cct) {
  manualCctEnabled = enable;
  manualCct = cct;
}

void CAdaptiveLS::SetCCTConvSpeed(uint32_t numerator, uint32_t denominator) {
  // A weight above one would make the filter's complement wrap and the temperature jump.
  convNumerator = std::min<uint32_t>(
      base::DivideOrZero(
          static_cast<uint32_t>(std::min<uint64_t>(uint64_t{numerator} * 255, 0xFFFFFFFFu)),
          denominator),
      255);
  // The weight is kept in 255ths: a speed of 1/3 becomes 85 of 255.
  convDenominator = 255;
}

void CAdaptiveLS::SetEnable(bool on, eCIspALSMethod chosen) {
  if (on && !enabled) {
    // Just the change from off to on asks for a restart; repeating the call while enabled doesn't
    // disturb the tracking.
    restartPending = true;
  }
  enabled = on;
  method = chosen;
  if (!on) {
    cctValid = false;
    currentCct = kNeutralCct;
  }
}

void CAdaptiveLS::EnableHalfALSC(bool half) {
  halfShift = half ? 1 : 0;
  // The temperature may not have moved, but the plane must be rewritten for the new column split,
  // so the next UpdateT is made to return 1.
  restartPending = true;
}

void CAdaptiveLS::SetCCTLimits(uint32_t lower, uint32_t upper) {
  // A zero in either limit switches the clamping off in UpdateT.
  cctLowerLimit = lower;
  cctUpperLimit = upper;
}

void CAdaptiveLS::SuspendALSUpdates(bool suspend) {
  if (!suspend && suspended) {
    restartPending = true;
  }
  suspended = suspend;
}

int CAdaptiveLS::UpdateT(const sLsConfigMeta* meta, uint32_t* cct) {
  uint32_t cur = *cct;
  // 1. The target: the white balance's temperature, within the limits; in a bright scene the
  // limits close in on the neutral temperature.
  uint32_t target = kNeutralCct;
  // With the manual switch at zero the target stays at 4000.
  if (manualCctEnabled != 0) {
    if (cctLowerLimit == 0 || cctUpperLimit == 0) {
      target = manualCct;
    } else {
      int64_t lower = cctLowerLimit;
      int64_t upper = cctUpperLimit;
      // The weights add up to 45535, so the divisor can't be zero. For a scene value of 29107 they
      // are 0.8 and 0.2: limits of 2000 and 8000 become 2400 and 7200. At 65535 both limits meet
      // at 4000.
      if (meta->sceneValue > 20000) {
        const int64_t a = 65535 - meta->sceneValue;
        const int64_t b = meta->sceneValue - 20000;
        lower = (lower * a + kNeutralCct * b) / (a + b);
        upper = (upper * a + kNeutralCct * b) / (a + b);
      }
      target = static_cast<uint32_t>(
          std::max<int64_t>(lower, std::min<int64_t>(upper, int64_t{manualCct})));
    }
  }
  // The exits below go through here, so the validity follows the latest metadata even when nothing
  // is to be applied.
  auto finish = [&](int result) {
    cctValid = meta->cctState != 0;
    *cct = cur;
    return result;
  };
  // A restart is used up once and passes over the suspension, state, equality and threshold
  // checks.
  if (restartPending) {
    restartPending = false;
  } else {
    if (suspended || meta->cctState != 1) {
      return finish(0);
    }
    if (cctValid && target == cur) {
      return finish(0);
    }
    // A gap within the threshold is closed at once, since the filter alone covers just a fraction
    // of what remains each time. A wider gap is left to the filter.
    const uint32_t delta = target > cur ? target - cur : cur - target;
    if (delta <= cctDeltaThreshold) {
      cur = target;
    }
  }
  if (cctFilter == kALSCCTConverge) {
    // A weighted mean of target and current: weight 85, current 4000 and target 7000 give (85 *
    // 7000 + 170 * 4000) / 255 = 5000.
    cur = static_cast<uint32_t>(base::DivideOrZero(
        uint64_t{convNumerator} * target + uint64_t{convDenominator - convNumerator} * cur,
        uint64_t{convDenominator}));
  } else {
    cur = target;
  }
  return finish(1);
}

void CAdaptiveLS::UpdateALS(uint32_t cct, sLensShadingProfile* profile) {
  if (!enabled || profile == nullptr) {
    return;
  }
  currentCct = cct;
  // The plane is both source and destination, so the tables must be built before it is
  // overwritten. The profile has to come in freshly generated: a second call on the same one would
  // take adapted gains as its base.
  BuildReferenceTables(*profile);
  WritePlane(profile);
}

void CAdaptiveLS::BuildDistanceMap() {
  // Distances from the centre of the calibration image, in the units of the grid positions.
  const uint32_t centreX = halfWidth / 2;
  const uint32_t centreY = halfHeight / 2;
  for (uint32_t i = 0; i < std::min(rows_, kALSGridRows); ++i) {
    for (uint32_t j = 0; j < std::min(columns_, kALSGridColumns); ++j) {
      const uint32_t dx = Distance(gridOriginX_ + gridStepX_ * j, centreX);
      const uint32_t dy = Distance(gridOriginY_ + gridStepY_ * i, centreY);
      distanceMap[i][j] = static_cast<int32_t>(RoundedRoot(dx * dx + dy * dy));
    }
  }
}

void CAdaptiveLS::BuildReferenceTables(const sLensShadingProfile& profile) {
  const uint16_t* plane = profile.gain[kLSPlaneColour1];
  for (uint32_t i = 0; i < std::min(rows_, kALSGridRows); ++i) {
    for (uint32_t j = 0; j < std::min(columns_, kALSGridColumns); ++j) {
      // The stride is the full column count, not the one cut to the table, so that k matches the
      // profile's own layout.
      const uint32_t k = i * columns_ + j;
      if (k >= kLSGridPoints) {
        continue;
      }
      // The polynomial in d wraps modulo 2^64 as the tuning's coefficients expect; 2^47 = 4096.
      const uint64_t d = static_cast<uint32_t>(distanceMap[i][j]);
      for (unsigned n = 0; n < kALSTemperatures; ++n) {
        const int64_t* c = polynomial[n];
        uint64_t sum = base::WrappingMultiply(static_cast<uint64_t>(c[0]), d * d * d * d);
        sum += base::WrappingMultiply(static_cast<uint64_t>(c[1]), d * d * d);
        sum += base::WrappingMultiply(static_cast<uint64_t>(c[2]), d * d);
        sum += base::WrappingMultiply(static_cast<uint64_t>(c[3]), d);
        // This is the constant term, 1.0 with 12 fraction bits after the shift. With the default
        // first row and d = 100 the other terms add 202, so f = 4298 and a gain of 8192 becomes
        // 8596.
        sum += 1ull << 59;
        const uint32_t f = static_cast<uint32_t>(sum >> 47);
        // A gain above 8.0 saturates rather than wrapping to a dark corner.
        referenceTable[n][i][j] =
            static_cast<uint16_t>(std::min<uint64_t>((uint64_t{f} * plane[k]) >> 12, 65535));
      }
    }
  }
}

uint16_t CAdaptiveLS::Interpolated(unsigned lower, unsigned upper, uint32_t t, uint32_t i,
                                   uint32_t j) const {
  // Each end is weighted by the distance to the other. Between 4000 and 6000 at t = 4500, u = 500
  // and v = 1500, so entries 8200 (lower) and 9000 (upper) give 8400.
  const uint64_t u = Distance(t, cctTable[lower]);
  const uint64_t v = Distance(cctTable[upper], t);
  return static_cast<uint16_t>(
      base::DivideOrZero(u * referenceTable[upper][i][j] + v * referenceTable[lower][i][j], u + v));
}

void CAdaptiveLS::WritePlane(sLensShadingProfile* profile) const {
  const uint32_t t = currentCct;
  const uint32_t* c = cctTable;
  uint16_t* plane = profile->gain[kLSPlaneColour1];
  const uint32_t rows = std::min(rows_, kALSGridRows);
  const uint32_t columns = std::min(columns_, kALSGridColumns);
  const uint32_t adapted = halfShift != 0 ? columns >> 1 : columns;
  for (uint32_t i = 0; i < rows; ++i) {
    for (uint32_t j = 0; j < columns; ++j) {
      const uint32_t k = i * columns_ + j;
      if (k >= kLSGridPoints) {
        continue;
      }
      // In half mode the columns from the middle on take the second table, whatever the current
      // temperature.
      if (j >= adapted) {
        plane[k] = referenceTable[1][i][j];
        continue;
      }
      if (operationMode != kALSCAllTemperatures) {
        const unsigned lo = operationMode == kALSCOuterPair ? 0 : 1;
        const unsigned hi = operationMode == kALSCOuterPair ? 3 : 2;
        // Outside the pair the nearer end's table holds; nothing is extrapolated.
        plane[k] = t <= c[lo]   ? referenceTable[lo][i][j]
                   : t >= c[hi] ? referenceTable[hi][i][j]
                                : Interpolated(lo, hi, t, i, j);
        continue;
      }
      if (t <= c[0]) {
        plane[k] = referenceTable[0][i][j];
      } else if (t >= c[3]) {
        plane[k] = referenceTable[3][i][j];
      } else if (t == c[1]) {
        plane[k] = referenceTable[1][i][j];
      } else if (t == c[2]) {
        plane[k] = referenceTable[2][i][j];
      } else {
        for (unsigned n = 0; n + 1 < kALSTemperatures; ++n) {
          if (c[n] < t && t < c[n + 1]) {
            plane[k] = Interpolated(n, n + 1, t, i, j);
            break;
          }
        }
      }
    }
  }
}

}  // namespace irisk
