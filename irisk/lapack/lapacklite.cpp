#include "irisk/lapack/lapacklite.h"

#include <algorithm>
#include <cmath>

#include "irisk/lapack/lapack.h"

namespace irisk {

namespace {

// Eliminates column k below its pivot from the rows after it and from every right-hand side.
void EliminateColumn(int n, int k, float p, float* A, float* B, int sides) {
  const float* pivotRow = A + k * n;
  for (int i = k + 1; i < n; ++i) {
    float* row = A + i * n;
    for (int j = i; j < n; ++j) {
      row[j] -= (pivotRow[i] * pivotRow[j]) / p;
    }
    const float multiplier = pivotRow[i] / p;
    for (int side = 0; side < sides; ++side) {
      B[side * n + i] -= multiplier * B[side * n + k];
    }
  }
}

}  // namespace

int lapacklite_positive_definite_solve(int n, int nrhs, float* A, float* B) {
  const int sides = std::max(nrhs, 1);
  for (int k = 0; k < n; ++k) {
    const float p = A[k * n + k];
    if (p <= 0) {  // a NaN pivot passes, as the caller's test of the result catches it
      return k + 1;
    }
    EliminateColumn(n, k, p, A, B, sides);
    const float reciprocal = 1 / p;
    for (int side = 0; side < sides; ++side) {
      B[side * n + k] *= reciprocal;
    }
    for (int i = k + 1; i < n; ++i) {
      A[k * n + i] /= p;
    }
    A[k * n + k] = reciprocal;
  }
  for (int side = 0; side < sides; ++side) {
    float* x = B + side * n;
    for (int i = n - 2; i >= 0; --i) {
      float sum = 0;
      for (int j = i + 1; j < n; ++j) {
        sum += A[i * n + j] * x[j];
      }
      x[i] -= sum;
    }
  }
  return 0;
}

int lapacklite_positive_definite_minimum_eigenvalue_vector(int n, float* A, float* w, float* Z,
                                                           float abstol) {
  if (n < kMinimumEigenOrder || n > kMaximumEigenOrder) {
    return -1;
  }
  // 512 reals are more than the 8n that ssyevx asks for at the largest order.
  constexpr int kWorkFloats = 512;
  float work[kWorkFloats];
  int iwork[5 * kMaximumEigenOrder];
  int ifail[kMaximumEigenOrder];
  const int lwork = kWorkFloats, first = 1;
  const float unused = 0.0f;
  int found = 0, info = 0;
  // ssyevx fills n eigenvalue slots; the caller's w holds the one selected.
  float values[kMaximumEigenOrder];
  ssyevx_("V", "I", "L", &n, A, &n, &unused, &unused, &first, &first, &abstol, &found, values, Z,
          &n, work, &lwork, iwork, ifail, &info, 1, 1, 1);
  if (info == 0) {
    w[0] = values[0];
  }
  return info;
}

void Yabel_vpythg(const float* A, int64_t strideA, const float* B, int64_t strideB, const float* C,
                  int64_t strideC, const float* D, int64_t strideD, float* E, int64_t strideE,
                  uint64_t count) {
  for (uint64_t k = 0; k < count; ++k) {
    const int64_t i = static_cast<int64_t>(k);
    const float dx = A[i * strideA] - C[i * strideC];
    const float dy = B[i * strideB] - D[i * strideD];
    const float dy2 = dy * dy;
    E[i * strideE] = std::sqrt(std::fma(dx, dx, dy2));
  }
}

namespace {

// The heap of an ascending sort keeps the greatest key on top; a descending one the smallest.
// `Above(a, b)`: key a belongs strictly nearer the top than key b.
template <typename Above>
void SiftDown(const float* values, uint64_t* indices, uint64_t hole, uint64_t size, uint64_t sifted,
              Above above) {
  const float key = values[sifted];
  for (;;) {
    const uint64_t left = 2 * hole + 1;
    if (left >= size) {
      break;
    }
    uint64_t child = left;
    if (left + 1 < size && above(values[indices[left + 1]], values[indices[left]])) {
      child = left + 1;
    }
    // The sifted key stays only above a child strictly below it: equal keys move the child up.
    if (above(key, values[indices[child]])) {
      break;
    }
    indices[hole] = indices[child];
    hole = child;
  }
  indices[hole] = sifted;
}

template <typename Above>
void HeapSort(const float* values, uint64_t* indices, uint64_t count, Above above) {
  for (uint64_t i = count / 2; i-- > 0;) {
    SiftDown(values, indices, i, count, indices[i], above);
  }
  for (uint64_t m = count; m >= 2; --m) {
    const uint64_t taken = indices[m - 1];
    indices[m - 1] = indices[0];
    SiftDown(values, indices, 0, m - 1, taken, above);
  }
}

}  // namespace

void Yabel_vsorti(const float* values, uint64_t* indices, const void* /*spare*/, uint64_t count,
                  int32_t order) {
  if (count < 2) {
    return;
  }
  if (order >= 0) {
    HeapSort(values, indices, count, [](float a, float b) { return a > b; });
  } else {
    HeapSort(values, indices, count, [](float a, float b) { return a < b; });
  }
}

}  // namespace irisk
