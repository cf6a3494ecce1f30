// Cyclic Jacobi rotation.

#include "lumo/motion/jacobi.h"

#include <algorithm>
#include <cmath>

namespace lumo::motion {
namespace {

constexpr int kMaxSweeps = 10;

// Rotates the pair (p, q) of rows and columns of `m` in the plane (i, j).
void Rotate(float m[][kJacobiMaxOrder], size_t i, size_t j, size_t k, size_t l, float s,
            float tau) {
  // Both old values are read first, since each new one depends on both. With tau = s / (1 + c) the
  // lines equal c*g - s*h and s*g + c*h.
  const float g = m[i][j];
  const float h = m[k][l];
  m[i][j] = g - s * (h + g * tau);
  m[k][l] = h + s * (g - h * tau);
}

}  // namespace

// Needs a symmetric `a` and overwrites it: the eigenvalues end on its diagonal, unsorted, with
// their eigenvectors in the matching columns of `v`. False means that off-diagonal entries
// remained when the sweeps ran out.
bool JacobiEigen(float a[][kJacobiMaxOrder], size_t n, float v[][kJacobiMaxOrder]) {
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      v[i][j] = i == j ? 1.0f : 0.0f;
    }
  }
  for (int sweep = 1; sweep <= kMaxSweeps; ++sweep) {
    float sum = 0;
    for (size_t p = 0; p < n; ++p) {
      for (size_t q = p + 1; q < n; ++q) {
        sum += std::fabs(a[p][q]);
      }
    }
    if (sum == 0) {
      return true;
    }
    // The first three sweeps leave small entries for later: n = 3 and a sum of 0.9 give 0.02.
    const float threshold = sweep < 4 ? 0.2f * sum / static_cast<float>(n * n) : 0;
    for (size_t p = 0; p < n; ++p) {
      for (size_t q = p + 1; q < n; ++q) {
        const float g = 100 * std::fabs(a[p][q]);
        // An entry too small to change either diagonal value in float is set to zero, which lets
        // the sum reach exactly 0.
        if (sweep > 4 && std::fabs(a[p][p]) + g == std::fabs(a[p][p]) &&
            std::fabs(a[q][q]) + g == std::fabs(a[q][q])) {
          a[p][q] = a[q][p] = 0;
          continue;
        }
        if (!(std::fabs(a[p][q]) > threshold)) {
          continue;
        }
        const float h = a[q][q] - a[p][p];
        float t;
        if (std::fabs(h) + g == std::fabs(h)) {
          t = a[p][q] / h;
        } else {
          const float theta = 0.5f * h / a[p][q];
          // The smaller root keeps the turn within 45 degrees. Equal diagonals of 2 with 1 between
          // them give t = 1 and eigenvalues 1 and 3.
          t = 1 / (std::fabs(theta) + std::sqrt(1 + theta * theta));
          if (theta < 0) {
            t = -t;
          }
        }
        const float c = 1 / std::sqrt(1 + t * t);
        const float s = t * c;
        const float tau = s / (1 + c);
        const float apq = a[p][q];
        a[p][p] -= t * apq;
        a[q][q] += t * apq;
        a[p][q] = a[q][p] = 0;
        for (size_t j = 0; j < n; ++j) {
          if (j != p && j != q) {
            // Ordering the indices keeps the work in the upper triangle; the next two lines mirror
            // it below.
            Rotate(a, std::min(j, p), std::max(j, p), std::min(j, q), std::max(j, q), s, tau);
            a[std::max(j, p)][std::min(j, p)] = a[std::min(j, p)][std::max(j, p)];
            a[std::max(j, q)][std::min(j, q)] = a[std::min(j, q)][std::max(j, q)];
          }
          Rotate(v, j, p, j, q, s, tau);
        }
      }
    }
  }
  return false;
}

}  // namespace lumo::motion
