// The aids that keep the automatic white point plausible: the projection onto the white locus of
// the lux level (a pentagon of allowed white points), a white point from the histogram's clusters
// when the statistics are too few for the search, and the pull toward the local centroid around
// the white point.

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/whitebalance/CAWBAFE.h"
#include "irisk/whitebalance/curve_evaluators.h"

namespace irisk {
namespace {

// Works on a white point measured in cells of the chroma histogram. LocusAt interpolates the five
// vertices for a lux level; ComputeProjection clips a point against that pentagon, and
// calculateWPNoEnoughStats uses the same vertices to sort histogram counts into a left and a right
// cluster. The last method instead pulls the white point in place toward the centroid of a window
// around it and carries a prior from call to call. Vertices are Q8 integers, so 256 is one cell.
constexpr unsigned kSide = kAWBChromaSide;

enum eVertex : unsigned { kP0 = 0, kP1 = 1, kP2 = 2, kP3 = 3, kP4 = 4 };

/// The point at `t` along an edge from a to b, measured on the other axis from `ta` to `tb`:
/// truncating division, kept to 16 bits, and the first vertex when the edge is flat on that
/// axis. Host vertices span the whole 16-bit range, so the product needs more than 32 bits.
int32_t EdgeAt(int32_t a, int32_t ta, int32_t b, int32_t tb, int32_t t) {
  const int64_t span = int64_t{tb} - ta;
  // Multiplying before dividing keeps the fraction: from 0 to 100 over a span of 50, t = 25 gives
  // 25 * 100 / 50 = 50. `t` is not limited to the edge, so a position outside it extrapolates.
  const int64_t step = span == 0 ? 0 : (int64_t{t} - ta) * (int64_t{b} - a) / span;
  return static_cast<int16_t>(a + step);
}

/// Where an edge from (ax, ay) to (bx, by) crosses a horizontal line.
int32_t EdgeXAtY(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t y) {
  return EdgeAt(ax, ay, bx, by, y);
}

/// The same for a vertical line.
int32_t EdgeYAtX(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t x) {
  return EdgeAt(ay, ax, by, bx, x);
}

// The weight curves of the low-statistics white point (Q8 weights).
constexpr sTuningCurvePoint kMassCurve = {2, {128, 256}, {256, 0}};
// The argument is the cluster's count over the reference in Q8: a cluster equal to the reference
// weighs 0, one twice as large weighs 128, one half.
constexpr sTuningCurvePoint kClusterCurve = {2, {256, 512}, {0, 128}};
// Distances are Q8 cells, so the weight is one half up to 4 cells and about a fifth at 8.
constexpr sTuningCurvePoint kLeftDistanceCurve = {3, {0, 1024, 2048}, {128, 128, 51}};
constexpr sTuningCurvePoint kLeftLuxCurve = {2, {60, 20000}, {255, 255}};
constexpr sTuningCurvePoint kRightDistanceCurve = {3, {0, 512, 2048}, {255, 255, 0}};
constexpr sTuningCurvePoint kRightLuxCurve = {4, {60, 300, 600, 1000}, {255, 128, 96, 0}};

// A plain cast of a negative or too large float to an unsigned integer is undefined, hence the
// clamped one.
uint32_t CurveArgument(float v) { return base::ClampedCast<uint32_t>(v, 0, UINT32_MAX, 0); }

}  // namespace

// `points` holds the vertices zone after zone. With zones at 100 and 300 lux, 150 lux gives f = 50
// * 4096 / 200 = 1024, a quarter of the way, so a vertex going from 1000 to 2000 comes out at
// 1250.
void CAWBAFE::LocusAt(uint16_t lux, const int16_t points[][2],
                      int32_t out[kAWBZoneVertices][2]) const {
  // At least one zone, so that `n - 1` cannot wrap, and no more than the table holds.
  const unsigned n = std::clamp<unsigned>(zoneCount, 1, kAWBLuxZones);
  // The last zone with f = 0 is the answer for a lux at or above the top zone, where the loop
  // finds no bracket.
  unsigned k = n - 1;
  int32_t f = 0;
  if (lux < zoneLux[0]) {
    k = 0;
  } else {
    for (unsigned z = 0; z + 1 < n; ++z) {
      // The half-open test makes the span at least 1 in here, so two zones with equal lux cannot
      // cause a division by zero, and f stays below 4096.
      if (zoneLux[z] <= lux && lux < zoneLux[z + 1]) {
        k = z;
        const int32_t span = int32_t{zoneLux[z + 1]} - zoneLux[z];
        f = static_cast<uint16_t>((lux - zoneLux[z]) * 4096 / span);
        break;
      }
    }
  }
  const unsigned next = std::min(k + 1, n - 1);
  for (unsigned v = 0; v < kAWBZoneVertices; ++v) {
    for (unsigned axis = 0; axis < 2; ++axis) {
      const int32_t a = points[kAWBZoneVertices * k + v][axis];
      const int32_t b = points[kAWBZoneVertices * next + v][axis];
      out[v][axis] = (f * b + (4096 - f) * a) >> 12;
    }
  }
}

// Returns the projected x and writes the projected y through `y`; `*x` itself is not updated, so
// the caller has to store the result. The branches run from large y to small, and each relies on
// the earlier ones having failed.
float CAWBAFE::ComputeProjection(uint16_t lux, float* leftBound, float* x, float* y,
                                 const int16_t points[][2]) const {
  int32_t p[kAWBZoneVertices][2];
  LocusAt(lux, points, p);
  const auto px = [&](eVertex v) { return p[v][0]; };
  const auto py = [&](eVertex v) { return p[v][1]; };
  const int32_t X = base::ClampedCast<int32_t>(*x * 256.0f + 0.5f, -32768, 32767, 0);
  const int32_t Y = base::ClampedCast<int32_t>(*y * 256.0f + 0.5f, -32768, 32767, 0);
  int32_t outX = X;
  int32_t outY = Y;
  bool unchanged = false;

  // The left edge, P0-P4: the point moves right onto it, unless it lies beyond the locus.
  const auto leftRule = [&] {
    // The test against P4's height matters for the call made under `Y >= py(kP2)`; the other call
    // has already ruled it out.
    if (X > std::max(px(kP0), px(kP4)) || Y < py(kP4)) {
      unchanged = true;
      return;
    }
    outX = std::max(X, EdgeXAtY(px(kP4), py(kP4), px(kP0), py(kP0), Y));
  };

  if (Y >= py(kP0)) {
    outY = py(kP0);
    // std::clamp needs its low bound not above its high one, hence the max in case P1 lies left of
    // P0.
    outX = std::clamp(X, px(kP0), std::max(px(kP0), px(kP1)));
  } else if (X >= std::min(px(kP1), px(kP2)) && Y >= py(kP2)) {
    // The min moves a point left onto the edge P1-P2 and leaves one already inside where it is.
    outX = std::min(X, EdgeXAtY(px(kP1), py(kP1), px(kP2), py(kP2), Y));
  } else if (X < px(kP3)) {
    if (Y < py(kP4)) {
      if (X > px(kP4)) {
        outY = std::max(Y, EdgeYAtX(px(kP3), py(kP3), px(kP4), py(kP4), X));
      } else {
        // Below P4 and not to its right, the nearest allowed place is taken to be the corner
        // itself.
        outX = px(kP4);
        outY = py(kP4);
      }
    } else {
      leftRule();
    }
  } else if (Y >= py(kP2)) {
    leftRule();
  } else if (X < px(kP2)) {
    // Between P3 and P2 the point is lifted onto the lower edge if it lies under it.
    outY = std::max(Y, EdgeYAtX(px(kP3), py(kP3), px(kP2), py(kP2), X));
  } else {
    outX = px(kP2);
    outY = py(kP2);
  }

  // An unchanged point returns the caller's float, so it does not pick up the Q8 rounding.
  const float result = unchanged ? *x : static_cast<float>(outX) / 256.0f;
  if (!unchanged) {
    *y = static_cast<float>(outY) / 256.0f;
  }
  // The bound is taken at the projected height: P4's x from P4 upward, and the edge P4-P3 below
  // it.
  const int32_t bound =
      outY >= py(kP4) ? px(kP4) : EdgeXAtY(px(kP4), py(kP4), px(kP3), py(kP3), outY);
  *leftBound = static_cast<float>(bound) / 256.0f;
  return result;
}

// Returns 1 for the left cluster, 2 for the right and 0 for neither, in which case both outputs
// stay 0. The result is a blend of wpFinalX and wpFinalY with a point on the locus edge beside the
// winning cluster.
int CAWBAFE::calculateWPNoEnoughStats(uint16_t lux, uint32_t mass, uint32_t reference) {
  lowStatsWPX = 0.0f;
  lowStatsWPY = 0.0f;
  int32_t q8[kAWBZoneVertices][2];
  LocusAt(lux, projectionPoint, q8);
  float p[kAWBZoneVertices][2];
  for (unsigned v = 0; v < kAWBZoneVertices; ++v) {
    p[v][0] = q8[v][0] / 256.0f;
    p[v][1] = q8[v][1] / 256.0f;
  }
  // Outside this lux range the loop just totals the counts, both clusters stay empty and the
  // result is 0.
  const bool clusters = lux >= 61 && lux < 20000;
  const bool right = lux < 400;  // the right cluster decides only in dim light
  const float xl = (p[kP0][0] + p[kP4][0]) / 2.0f;
  const float xr = (p[kP1][0] + p[kP2][0]) / 2.0f;
  uint64_t total = 0, leftN = 0, leftSum = 0, rightN = 0, rightSum = 0;
  for (unsigned r = 0; r < kSide; ++r) {
    for (unsigned c = 0; c < kSide; ++c) {
      const uint32_t n = trimmedHist[r * kSide + c];
      total += n;
      if (!clusters) {
        continue;
      }
      const float row = static_cast<float>(r);
      const float col = static_cast<float>(c);
      if (row > p[kP4][1] && row < p[kP0][1] && col < xl) {
        leftN += n;
        // 2r + 1 is twice the row's centre, which keeps the sum in integers: 100 counts in row 10
        // add 2100, and halving and dividing later gives 10.5.
        leftSum += uint64_t{n} * (2 * r + 1);
      } else if (right && col > xr) {
        rightN += n;
        rightSum += uint64_t{n} * (2 * r + 1);
      }
    }
  }
  if (total == 0) {
    return 0;
  }
  // A cluster must exceed 60 % of all counts, more than 600 of 1000. The clusters share no bin, so
  // at most one can pass.
  const uint64_t h = base::SaturatingCast<uint64_t>(static_cast<double>(total) * 0.6 + 0.5);
  const float ref = static_cast<float>(std::max<uint32_t>(reference, 1));
  // The fewer the statistics, the stronger the pull: full weight at half the reference, none at
  // the reference.
  const float massWeight = TuningCurveWeight(kMassCurve, CurveArgument(mass / ref * 256.0f + 0.5f));

  if (leftN > h) {
    const float yc = std::clamp(static_cast<float>(leftSum >> 1) / leftN,
                                std::min(p[kP4][1], p[kP0][1]), p[kP0][1]);
    const float dy = p[kP0][1] - p[kP4][1];
    const float xe =
        p[kP4][0] + (dy == 0.0f ? 0.0f : (p[kP0][0] - p[kP4][0]) * (yc - p[kP4][1]) / dy);
    const float distance = std::hypot(xe - wpFinalX, yc - wpFinalY);
    const float w = massWeight *
                    TuningCurveWeight(kClusterCurve, CurveArgument(leftN / ref * 256.0f + 0.5f)) *
                    TuningCurveWeight(kLeftDistanceCurve, CurveArgument(distance * 256.0f + 0.5f)) *
                    TuningCurveWeight(kLeftLuxCurve, lux);
    lowStatsWPY = yc * w + (1.0f - w) * wpFinalY;
    // The left cluster may move x to the left but not to the right; y is blended either way.
    lowStatsWPX = xe <= wpFinalX ? xe * w + wpFinalX * (1.0f - w) : wpFinalX;
    return 1;
  }
  if (rightN > h) {
    const float yc = std::clamp(static_cast<float>(rightSum >> 1) / rightN,
                                std::min(p[kP2][1], p[kP1][1]), p[kP1][1]);
    const float dy = p[kP1][1] - p[kP2][1];
    const float xe =
        p[kP2][0] + (dy == 0.0f ? 0.0f : (p[kP1][0] - p[kP2][0]) * (yc - p[kP2][1]) / dy);
    const float w = massWeight *
                    TuningCurveWeight(kClusterCurve, CurveArgument(rightN / ref * 256.0f + 0.5f)) *
                    TuningCurveWeight(kRightDistanceCurve,
                                      CurveArgument(std::fabs(xe - wpFinalX) * 256.0f + 0.5f)) *
                    TuningCurveWeight(kRightLuxCurve, lux);
    lowStatsWPX = xe * w + wpFinalX * (1.0f - w);
    lowStatsWPY = yc * w + (1.0f - w) * wpFinalY;
    return 2;
  }
  return 0;
}

// Moves wpX and wpY toward the centroid of `hist` within the thresholds around them, and updates
// priorX and priorY for the next call.
void CAWBAFE::ComputePriorCCMResidualTileGains(uint32_t, uint32_t mass,
                                               const uint32_t hist[kAWBChromaBinCount],
                                               sAWBInternalParams* p) {
  const float wx = ratioSpace2ndGainThreshold[0];
  const float wy = ratioSpace2ndGainThreshold[1];
  const float lowerY = std::max(0.0f, wpY - wy);
  const float upperY = std::min(31.0f, wpY + wy);
  const float lowerX = std::max(0.0f, wpX - wx);
  const float upperX = std::min(31.0f, wpX + wx);
  // Rows and columns are 1-based here: row i covers y from i - 1 to i.
  const auto coverage = [](int i, float lower, float upper) {
    // With lower = 2.25, row 3 covers 2 to 3 and counts 0.75; with upper = 5.5, row 6 counts 0.5.
    if (i < lower + 1.0f) {
      return i - lower;
    }
    if (i > upper) {
      return upper + 1.0f - i;
    }
    return 1.0f;
  };
  const int row0 = std::max(1, base::SaturatingCast<int>(lowerY + 1.0f));
  const int row1 = std::min(static_cast<int>(kSide), base::SaturatingCast<int>(upperY + 1.0f));
  const int column0 = std::max(1, base::SaturatingCast<int>(lowerX + 1.0f));
  const int column1 = std::min(static_cast<int>(kSide), base::SaturatingCast<int>(upperX + 1.0f));
  uint64_t s = 0, sx = 0, sy = 0;
  for (int i = row0; i <= row1; ++i) {
    for (int j = column0; j <= column1; ++j) {
      const float weight = coverage(i, lowerY, upperY) * coverage(j, lowerX, upperX);
      const uint64_t a = base::ClampedCast<uint64_t>(
          weight * static_cast<float>(hist[(i - 1) * kSide + (j - 1)]) + 0.5f, 0, UINT64_MAX, 0);
      s += a;
      sy += static_cast<uint64_t>(2 * i - 1) * a;
      sx += static_cast<uint64_t>(2 * j - 1) * a;
    }
  }
  // With flash, while settling or held, the frame alone decides; otherwise half of it.
  const bool currentOnly =
      flashState > 1 || frameCount < frameCountMax || p->useCurrentOnly != 0 || holdFlag != 0;
  if (s > 0) {
    const float cx = std::trunc(static_cast<float>(sx) * 0.5f) / static_cast<float>(s);
    const float cy = std::trunc(static_cast<float>(sy) * 0.5f) / static_cast<float>(s);
    const float hx = currentOnly ? cx : (cx + p->priorX) / 2.0f;
    const float hy = currentOnly ? cy : (cy + p->priorY) / 2.0f;
    p->priorX = hx;
    p->priorY = hy;
    // The pull is complete once the window holds a tenth of `mass`; 50 counts of 1000 give b =
    // 0.5.
    const float b =
        mass == 0 ? 1.0f : std::min(1.0f, 10.0f * static_cast<float>(s) / static_cast<float>(mass));
    // The gate compares with this frame's centroid, while the target is the possibly averaged one.
    // y has no such gate.
    if (wpX > cx) {
      wpX = wpX * (1.0f - b) + b * hx;
    }
    wpY = wpY * (1.0f - b) + b * hy;
    return;
  }
  // With no counts in the window, the prior either restarts from the white point or is averaged
  // with it; wpX must be updated before the prior copies it.
  if (currentOnly) {
    p->priorX = wpX;
  } else {
    wpX = (wpX + p->priorX) / 2.0f;
    wpY = (wpY + p->priorY) / 2.0f;
    p->priorX = wpX;
  }
  p->priorY = wpY;
}

}  // namespace irisk
