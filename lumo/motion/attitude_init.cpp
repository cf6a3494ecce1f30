// Initialisation of the attitude filter from two directions, gravity and a north reference.

#include <algorithm>
#include <cmath>

#include "lumo/motion/attitude_filter.h"
#include "lumo/motion/motion_log.h"
#include "lumo/motion/units.h"

namespace lumo::motion {
namespace {

constexpr float kSinTenDegrees = 0.17364818f;
constexpr sVec3 kWorldDown{0, 0, -1};

struct sTwoVectorSolution {
  sQuat attitude;
  sMat3 covariance;
};

// Rows t1, t2, t3 of the triad anchored on `primary`.
sMat3 Triad(sVec3 primary, sVec3 secondary) {
  const sVec3 t2 = Normalized(Cross(primary, secondary));
  const sVec3 t3 = Cross(primary, t2);
  return {{{primary.x, primary.y, primary.z}, {t2.x, t2.y, t2.z}, {t3.x, t3.y, t3.z}}};
}

// out += weight x (rows of `reference`)^T (rows of `body`): the body-to-world matrix of a triad.
void AddRotation(sMat3& out, const sMat3& reference, const sMat3& body, float weight) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) {
        out.m[i][j] += weight * reference.m[k][i] * body.m[k][j];
      }
    }
  }
}

sQuat FromMatrix(const sMat3& r) {
  const float trace = r.m[0][0] + r.m[1][1] + r.m[2][2];
  sQuat q;
  if (trace > 0) {
    const float s = std::sqrt(trace + 1) * 2;  // 4 w
    q = {(r.m[2][1] - r.m[1][2]) / s, (r.m[0][2] - r.m[2][0]) / s, (r.m[1][0] - r.m[0][1]) / s,
         s / 4};
  } else if (r.m[0][0] > r.m[1][1] && r.m[0][0] > r.m[2][2]) {
    const float s = std::sqrt(1 + r.m[0][0] - r.m[1][1] - r.m[2][2]) * 2;  // 4 x
    q = {s / 4, (r.m[0][1] + r.m[1][0]) / s, (r.m[0][2] + r.m[2][0]) / s,
         (r.m[2][1] - r.m[1][2]) / s};
  } else if (r.m[1][1] > r.m[2][2]) {
    const float s = std::sqrt(1 + r.m[1][1] - r.m[0][0] - r.m[2][2]) * 2;  // 4 y
    q = {(r.m[0][1] + r.m[1][0]) / s, s / 4, (r.m[1][2] + r.m[2][1]) / s,
         (r.m[0][2] - r.m[2][0]) / s};
  } else {
    const float s = std::sqrt(1 + r.m[2][2] - r.m[0][0] - r.m[1][1]) * 2;  // 4 z
    q = {(r.m[0][2] + r.m[2][0]) / s, (r.m[1][2] + r.m[2][1]) / s, s / 4,
         (r.m[1][0] - r.m[0][1]) / s};
  }
  return Normalize(q);
}

// The weighted two-vector attitude, and its covariance in the body frame: the information that
// each direction gives about the rotations it can see, plus what both give.
bool SolveTwoVectors(sVec3 bodyNorth, sVec3 bodyGravity, sVec3 referenceNorth, float wn, float wg,
                     sTwoVectorSolution& out, AttitudeFilter::eFailure& failure) {
  failure = AttitudeFilter::eFailure::kVectorsTooClose;
  if (Norm(bodyNorth) == 0 || Norm(bodyGravity) == 0 || Norm(referenceNorth) == 0) {
    return false;
  }
  const sVec3 nb = Normalized(bodyNorth);
  const sVec3 gb = Normalized(bodyGravity);
  const sVec3 nr = Normalized(referenceNorth);
  if (Norm(Cross(nb, gb)) < kSinTenDegrees) {
    MOTION_LOG("n and g are too close %f", Norm(Cross(nb, gb)));
    return false;
  }
  if (Norm(Cross(nr, kWorldDown)) < kSinTenDegrees) {
    return false;
  }
  // North says only which way is horizontal-forward; the tilt is gravity's to give. Taken whole,
  // a north vector off the horizontal (the body x axis of a tilted device, or a field with its
  // dip) would drag the tilt by its share of the weights.
  const sVec3 nbLevel = Normalized(nb - gb * Dot(nb, gb));
  const sVec3 nrLevel = Normalized(nr - kWorldDown * Dot(nr, kWorldDown));
  const float total = wn + wg;
  sMat3 r;
  AddRotation(r, Triad(nrLevel, kWorldDown), Triad(nbLevel, gb), wn / total);
  AddRotation(r, Triad(kWorldDown, nrLevel), Triad(gb, nbLevel), wg / total);
  out.attitude = FromMatrix(r);

  // M = sum of w r b^T; P = M^T M / (total kappa) + I / total.
  sMat3 m;
  float norm2 = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      m.m[i][j] = wn * nrLevel[i] * nbLevel[j] + wg * kWorldDown[i] * gb[j];
      norm2 += m.m[i][j] * m.m[i][j];
    }
  }
  const float kappa = (total * total - norm2) / 2;
  if (kappa == 0) {
    MOTION_LOG("kappa zero!");
    failure = AttitudeFilter::eFailure::kDegenerate;
    return false;
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      float mtm = 0;
      for (int k = 0; k < 3; ++k) {
        mtm += m.m[k][i] * m.m[k][j];
      }
      out.covariance.m[i][j] = mtm / (total * kappa) + (i == j ? 1 / total : 0);
    }
  }
  // Mirror exactly, so that rounding cannot make the factorisation refuse it.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < i; ++j) {
      out.covariance.m[i][j] = out.covariance.m[j][i];
    }
  }
  return true;
}

}  // namespace

sVec3 AttitudeFilter::InitialGravity() const {
  if (initialized_) {
    return PredictedGravity(attitude_);
  }
  if (context_.useStoredGravity) {
    return context_.storedGravity;
  }
  return context_.accel.Mean();
}

bool AttitudeFilter::InitializeState(sVec3 bodyNorth, sVec3 referenceNorth, float northVariance) {
  const sVec3 g = InitialGravity();
  const float d = Norm(g);
  if (std::fabs(d - 1) > 1) {
    MOTION_LOG("initializeState MaxInitialDiffUnity failed,magnitude,%f", d);
    Fail(eFailure::kMagnitude);
    return false;
  }
  const float wn = 1 / std::max(northVariance, 0.04f);
  const float off = (d - 1) / d;
  const float wg = 1 / std::max(off * off, 0.0109f);
  sTwoVectorSolution solution;
  eFailure failure;
  if (!SolveTwoVectors(bodyNorth, g, referenceNorth, wn, wg, solution, failure)) {
    MOTION_LOG("initializeState northAndGravity failed");
    Fail(failure);
    return false;
  }
  attitude_ = solution.attitude;
  if (!UdFactorize(solution.covariance, covariance_).ok) {
    MOTION_LOG("invalid initial covariance !(P > 0), using default");
    Fail(eFailure::kInvalidCovariance);
    covariance_ = DefaultAttitudeCovariance();
  }
  return true;
}

bool AttitudeFilter::Realign(sVec3 bodyVector, sVec3 reference) {
  sTwoVectorSolution solution;
  eFailure failure;
  if (!SolveTwoVectors(bodyVector, InitialGravity(), reference, 1, 1, solution, failure)) {
    Fail(failure);
    return false;
  }
  attitude_ = solution.attitude;
  return true;
}

bool AttitudeFilter::InitializeDown() {
  if (!context_.accel.full()) {
    return false;
  }
  const sVec3 g =
      Normalized(context_.useStoredGravity ? context_.storedGravity : context_.accel.Mean());
  // Any horizontal direction will do for north: the body x axis, or when that is nearly
  // vertical, one across it.
  sVec3 north{1, 0, 0};
  if (std::fabs(g.x) > 0.70710677f) {
    north = Cross(g, kWorldDown);
  }
  initialized_ = InitializeState(north, north, 0.04f);
  MOTION_LOG("initialized down,%u,q.x,%f,q.y,%f,q.z,%f,q.w,%f, withAvgGrav, %d",
             initialized_ ? 1u : 0u, attitude_.x, attitude_.y, attitude_.z, attitude_.w,
             context_.useStoredGravity ? 1 : 0);
  return initialized_;
}

}  // namespace lumo::motion
