// U-D factorisation, time update and sequential scalar measurement update.

#include "lumo/motion/ud_covariance.h"

#include <cmath>

#include "lumo/motion/motion_log.h"

namespace lumo::motion {
namespace {

constexpr int kStates = 3;

// The full U, with its unit diagonal and zero lower part.
sMat3 FullU(const sUdCovariance& ud) {
  sMat3 u = sMat3::Identity();
  u.m[0][1] = ud.covU[0];
  u.m[0][2] = ud.covU[1];
  u.m[1][2] = ud.covU[2];
  return u;
}

}  // namespace

// Solves P[i][j] = sum over k of U[i][k] D[k] U[j][k] from the last column to the first, as each
// entry depends on the columns to its right. With p22 = 4, p12 = 2, p11 = 3: D[2] = 4, U[1][2] = 2
// / 4 = 0.5, D[1] = 3 - 0.5 * 0.5 * 4 = 2.
sUdStatus UdFactorize(const sMat3& p, sUdCovariance& out) {
  for (int i = 0; i < kStates; ++i) {
    for (int j = i + 1; j < kStates; ++j) {
      if (std::fabs(p.m[i][j] - p.m[j][i]) > 1e-16) {
        return {false, kStates};
      }
    }
  }
  out = {};
  for (int j = kStates - 1; j >= 0; --j) {
    float dj = p.m[j][j];
    for (int k = j + 1; k < kStates; ++k) {
      dj -= out.U(j, k) * out.U(j, k) * out.covD[k];
    }
    // Written as a negation so that a NaN fails too.
    if (!(dj > 0)) {
      MOTION_LOG("D(%zu) <= 0 non-positive definite matrix!", static_cast<size_t>(j));
      return {false, static_cast<uint32_t>(j)};
    }
    out.covD[j] = dj;
    for (int i = 0; i < j; ++i) {
      float uij = p.m[i][j];
      for (int k = j + 1; k < kStates; ++k) {
        uij -= out.U(i, k) * out.U(j, k) * out.covD[k];
      }
      out.U(i, j) = uij / dj;
    }
  }
  return {};
}

sMat3 UdToDense(const sUdCovariance& ud) {
  const sMat3 u = FullU(ud);
  sMat3 p;
  for (int i = 0; i < kStates; ++i) {
    for (int j = 0; j < kStates; ++j) {
      for (int k = 0; k < kStates; ++k) {
        p.m[i][j] += u.m[i][k] * ud.covD[k] * u.m[j][k];
      }
    }
  }
  return p;
}

float UdTrace(const sUdCovariance& ud) {
  const sMat3 p = UdToDense(ud);
  return p.m[0][0] + p.m[1][1] + p.m[2][2];
}

// W diag(weights) W^T equals the new P, so making the rows of W orthogonal under these weights
// gives the new factors: squared row lengths become D and projections become U.
sUdStatus UdTimeUpdate(sUdCovariance& ud, const sMat3& phi, sVec3 q) {
  constexpr int kColumns = 2 * kStates;
  // Rows of W = [Phi U | I], and the weights [D, q] of its columns.
  float w[kStates][kColumns] = {};
  const sMat3 u = FullU(ud);
  for (int i = 0; i < kStates; ++i) {
    for (int j = 0; j < kStates; ++j) {
      for (int k = 0; k < kStates; ++k) {
        w[i][j] += phi.m[i][k] * u.m[k][j];
      }
    }
    w[i][kStates + i] = 1;
  }
  // Copied along with U before the loop, because the loop overwrites both factors.
  const float weight[kColumns] = {ud.covD.x, ud.covD.y, ud.covD.z, q.x, q.y, q.z};

  for (int j = kStates - 1; j >= 0; --j) {
    float c[kColumns];
    float dj = 0;
    for (int k = 0; k < kColumns; ++k) {
      c[k] = weight[k] * w[j][k];
      dj += w[j][k] * c[k];
    }
    if (!(dj > 0)) {
      MOTION_LOG("D[%zu] <= 0, matrix ! positive definite", static_cast<size_t>(j));
      return {false, static_cast<uint32_t>(j)};
    }
    ud.covD[j] = dj;
    for (int i = 0; i < j; ++i) {
      float uij = 0;
      for (int k = 0; k < kColumns; ++k) {
        uij += w[i][k] * c[k];
      }
      uij /= dj;
      ud.U(i, j) = uij;
      for (int k = 0; k < kColumns; ++k) {
        // Removes row j's share from row i, so that the rows still to come need no further account
        // of it.
        w[i][k] -= uij * w[j][k];
      }
    }
  }
  return {};
}

// Bierman's sequential update: for each row, alpha grows from r[i] to the full innovation variance
// r[i] + h P h^T, one state at a time, and each D[j] is scaled by the alpha before it over the
// alpha after it.
sUdStatus UdScalarUpdates(sUdCovariance& ud, const sMat3& h, sVec3 r, sVec3 residual,
                          sVec3& correction) {
  correction = {};
  sVec3 sum;
  for (int i = 0; i < kStates; ++i) {
    const sVec3 row{h.m[i][0], h.m[i][1], h.m[i][2]};
    // f = U^T h, e = D f.
    sVec3 f;
    for (int j = 0; j < kStates; ++j) {
      f[j] = row[j];
      for (int k = 0; k < j; ++k) {
        f[j] += ud.U(k, j) * row[k];
      }
    }
    const sVec3 e{ud.covD.x * f.x, ud.covD.y * f.y, ud.covD.z * f.z};

    float alpha = r[i] + f[0] * e[0];
    if (!(alpha > 0)) {
      MOTION_LOG("%zu: alpha <= 0, matrix ! positive definite", static_cast<size_t>(i));
      return {false, static_cast<uint32_t>(i)};
    }
    float gamma = 1 / alpha;
    // With D[0] = 4, r = 1 and f[0] = 1, alpha is 5 and D[0] falls to 4 * 1 / 5 = 0.8.
    ud.covD[0] = ud.covD[0] * r[i] * gamma;
    sVec3 gain{e[0], 0, 0};
    for (int j = 1; j < kStates; ++j) {
      const float next = alpha + f[j] * e[j];
      if (!(next > 0)) {
        MOTION_LOG("%zu: alpha <= 0, matrix ! positive definite", static_cast<size_t>(i));
        return {false, static_cast<uint32_t>(i)};
      }
      const float lambda = -f[j] * gamma;
      const float nextGamma = 1 / next;
      ud.covD[j] = ud.covD[j] * alpha * nextGamma;
      for (int k = 0; k < j; ++k) {
        // The gain needs the element as it was before this measurement, so it is kept across the
        // overwrite.
        const float old = ud.U(k, j);
        ud.U(k, j) = old + lambda * gain[k];
        gain[k] += old * e[j];
      }
      gain[j] = e[j];
      alpha = next;
      gamma = nextGamma;
    }
    // gain now holds P h^T and gamma the inverse innovation variance, so their product is the
    // Kalman gain.
    sum += gain * (residual[i] * gamma);
  }
  correction = sum;
  return {};
}

}  // namespace lumo::motion
