// The sphere fit of the magnetometer and its measures.

#include "lumo/motion/compass_fit.h"

#include <algorithm>
#include <cmath>

#include "lumo/motion/jacobi.h"
#include "lumo/motion/motion_log.h"

namespace lumo::motion {
namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
constexpr int kMaxRefinements = 100;

float ResidualSum(const sVec3* samples, size_t count, sVec3 mean, sVec3 center, float radius) {
  float sum = 0;
  for (size_t i = 0; i < count; ++i) {
    const float e = Norm(samples[i] - mean - center) - radius;
    sum += e * e;
  }
  return sum;
}

// The algebraic fit: the smallest eigenvector of the scatter of (|d|^2, d, 1) is the sphere
// a |d|^2 + (b, c, d) . d + e = 0 that the samples come closest to.
bool AlgebraicSphere(const sVec3* samples, size_t count, sVec3 mean, sVec3& center, float& radius) {
  float scatter[kJacobiMaxOrder][kJacobiMaxOrder] = {};
  for (size_t i = 0; i < count; ++i) {
    const sVec3 d = samples[i] - mean;
    const float row[5] = {Dot(d, d), d.x, d.y, d.z, 1};
    for (int r = 0; r < 5; ++r) {
      for (int c = 0; c < 5; ++c) {
        scatter[r][c] += row[r] * row[c];
      }
    }
  }
  float vectors[kJacobiMaxOrder][kJacobiMaxOrder];
  JacobiEigen(scatter, 5, vectors);
  int smallest = 0;
  for (int k = 1; k < 5; ++k) {
    if (scatter[k][k] < scatter[smallest][smallest]) {
      smallest = k;
    }
  }
  const float a = vectors[0][smallest];
  const sVec3 b{vectors[1][smallest], vectors[2][smallest], vectors[3][smallest]};
  const float e = vectors[4][smallest];
  const float t = Dot(b, b) - 4 * a * e;
  if (!(t > 0) || a == 0) {
    return false;
  }
  center = b * (-1 / (2 * std::fabs(a)));
  radius = std::sqrt(t) / (2 * std::fabs(a));
  // The sign of the eigenvector is arbitrary: keep the centre that fits.
  if (ResidualSum(samples, count, mean, -center, radius) <
      ResidualSum(samples, count, mean, center, radius)) {
    center = -center;
  }
  return true;
}

// Solves the symmetric 4 x 4 system n x = rhs by LDL^T; false on a pivot that is not positive.
bool SolveNormal(float n[4][4], const float rhs[4], float x[4]) {
  float l[4][4] = {};
  float d[4];
  for (int j = 0; j < 4; ++j) {
    for (int i = j + 1; i < 4; ++i) {
      if (std::fabs(n[i][j] - n[j][i]) > 1e-16) {
        return false;
      }
    }
  }
  for (int j = 0; j < 4; ++j) {
    d[j] = n[j][j];
    for (int k = 0; k < j; ++k) {
      d[j] -= l[j][k] * l[j][k] * d[k];
    }
    // A zero pivot means a direction the samples never varied in; a negative one, rounding.
    if (d[j] == 0) {
      MOTION_LOG("D[%zu] == 0, semidefinite matrix!", static_cast<size_t>(j));
      return false;
    }
    if (!(d[j] > 0)) {
      MOTION_LOG("D(%zu) <= 0 non-positive definite matrix!", static_cast<size_t>(j));
      return false;
    }
    l[j][j] = 1;
    for (int i = j + 1; i < 4; ++i) {
      float s = n[i][j];
      for (int k = 0; k < j; ++k) {
        s -= l[i][k] * l[j][k] * d[k];
      }
      l[i][j] = s / d[j];
    }
  }
  float y[4];
  for (int i = 0; i < 4; ++i) {
    y[i] = rhs[i];
    for (int k = 0; k < i; ++k) {
      y[i] -= l[i][k] * y[k];
    }
  }
  for (int i = 3; i >= 0; --i) {
    x[i] = y[i] / d[i];
    for (int k = i + 1; k < 4; ++k) {
      x[i] -= l[k][i] * x[k];
    }
  }
  return true;
}

// Gauss-Newton on the geometric residuals |d| - radius. It stops at the first step that does not
// help, and also at the first that helps by 1 % or more of the new sum.
void Refine(const sVec3* samples, size_t count, sVec3 mean, sVec3& center, float& radius) {
  float sum = ResidualSum(samples, count, mean, center, radius);
  for (int step = 0; step < kMaxRefinements; ++step) {
    float n[4][4] = {};
    float rhs[4] = {};
    for (size_t i = 0; i < count; ++i) {
      const sVec3 d = samples[i] - mean - center;
      const float length = Norm(d);
      if (length == 0) {
        continue;
      }
      const float u[4] = {d.x / length, d.y / length, d.z / length, 1};
      for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
          n[r][c] += u[r] * u[c];
        }
        rhs[r] += u[r] * (length - radius);
      }
    }
    float x[4];
    if (!SolveNormal(n, rhs, x)) {
      return;
    }
    const sVec3 nextCenter = center + sVec3{x[0], x[1], x[2]};
    const float nextRadius = radius + x[3];
    const float next = ResidualSum(samples, count, mean, nextCenter, nextRadius);
    if (!(next < sum)) {
      return;
    }
    center = nextCenter;
    radius = nextRadius;
    const bool large = sum - next >= 0.01f * next;
    sum = next;
    if (large) {
      return;
    }
  }
}

float HorizontalCoverage(const sVec3* calibrated, size_t count, sVec3 gravity) {
  float swept = 0;
  bool havePrevious = false;
  sVec3 previous;
  for (size_t i = 0; i < count; ++i) {
    const sVec3 c = calibrated[i];
    if (std::fabs(Norm(c) - 1) > 0.3f) {
      continue;
    }
    sVec3 p = c - gravity * Dot(c, gravity);
    if (Norm(p) <= 0.342f) {
      continue;
    }
    p = Normalized(p);
    if (havePrevious) {
      swept += Norm(p - previous);
    }
    previous = p;
    havePrevious = true;
  }
  return std::min(swept / kTwoPi, 1.0f);
}

// Heading and height of the samples in their own principal frame: how much of the sphere they
// cover, and how they spread out of its best plane.
void TiltFrame(const sVec3* calibrated, size_t count, sCompassFitSummary& summary) {
  float scatter[kJacobiMaxOrder][kJacobiMaxOrder] = {};
  for (size_t i = 0; i < count; ++i) {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        scatter[r][c] += calibrated[i][r] * calibrated[i][c];
      }
    }
  }
  float vectors[kJacobiMaxOrder][kJacobiMaxOrder];
  JacobiEigen(scatter, 3, vectors);
  int order[3] = {0, 1, 2};
  std::sort(order, order + 3, [&](int a, int b) { return scatter[a][a] > scatter[b][b]; });
  auto axis = [&](int k) {
    return sVec3{vectors[0][order[k]], vectors[1][order[k]], vectors[2][order[k]]};
  };
  const sVec3 e1 = axis(0), e2 = axis(1), e3 = axis(2);
  float minH = 0, maxH = 0, minZ = 0, maxZ = 0, previous = 0, zSum = 0, zSquares = 0;
  for (size_t i = 0; i < count; ++i) {
    const sVec3 c = calibrated[i];
    float h = std::atan2(Dot(e2, c), Dot(e1, c));
    if (i > 0) {
      while (h - previous > kPi) {
        h -= kTwoPi;
      }
      while (h - previous < -kPi) {
        h += kTwoPi;
      }
    }
    previous = h;
    const float z = Dot(e3, c);
    minH = i == 0 ? h : std::min(minH, h);
    maxH = i == 0 ? h : std::max(maxH, h);
    minZ = i == 0 ? z : std::min(minZ, z);
    maxZ = i == 0 ? z : std::max(maxZ, z);
    zSum += z;
    zSquares += z * z;
  }
  const float n = static_cast<float>(count);
  const float height = std::max(std::min(maxZ, 1.0f) - std::max(minZ, -1.0f), 0.0f);
  summary.solidAngleCoverage = std::min(maxH - minH, kTwoPi) * height / (4 * kPi);
  summary.tiltVariance = zSquares / n - (zSum / n) * (zSum / n);
}

}  // namespace

sCompassFit FitCompass(const sVec3* samples, size_t count, sVec3 gravity, float rmsLimit) {
  sCompassFit fit;
  for (size_t i = 0; i < count; ++i) {
    fit.fitSum += samples[i];
  }
  fit.fitCount = static_cast<uint32_t>(count);
  fit.fitMean = fit.fitSum * (1 / static_cast<float>(count));
  if (!AlgebraicSphere(samples, count, fit.fitMean, fit.center, fit.radius)) {
    fit.failure = eCompassFitFailure::kNoSphere;
    return fit;
  }
  Refine(samples, count, fit.fitMean, fit.center, fit.radius);
  if (!(fit.radius > 0)) {
    MOTION_LOG("invalid radius, bailing!");
    fit.failure = eCompassFitFailure::kInvalidRadius;
    return fit;
  }
  const float scale = 1 / fit.radius;
  fit.workingCal.matrix = {{{scale, 0, 0}, {0, scale, 0}, {0, 0, scale}}};
  fit.workingCal.offset = fit.offset() * -scale;

  const float n = static_cast<float>(count);
  fit.summary.rmsResidual =
      std::sqrt(ResidualSum(samples, count, fit.fitMean, fit.center, fit.radius) / n);
  if (!(fit.summary.rmsResidual < rmsLimit)) {
    fit.failure = eCompassFitFailure::kLargeResidual;
    return fit;
  }
  // Up to a full ring of samples; the caller holds at most 256.
  sVec3 calibrated[256];
  const size_t used = std::min<size_t>(count, 256);
  float magnitudeError = 0;
  for (size_t i = 0; i < used; ++i) {
    calibrated[i] = fit.workingCal.Apply(samples[i]);
    magnitudeError += std::fabs(Norm(calibrated[i]) - 1);
  }
  fit.summary.meanMagnitudeError = magnitudeError / static_cast<float>(used);
  fit.summary.horizontalCoverage = HorizontalCoverage(calibrated, used, gravity);
  TiltFrame(calibrated, used, fit.summary);
  return fit;
}

}  // namespace lumo::motion
