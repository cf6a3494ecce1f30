#include "irisk/lapack/lapacklite.h"

#include <cmath>
#include <limits>
#include <utility>

#include "irisk/lapack/lapack.h"

namespace irisk {

int lapacklite_positive_definite_solve(int n, int nrhs, float* A, float* B) {
  int info = 0;
  sposv_("L", &n, &nrhs, A, &n, B, &n, &info, 1);
  return info;
}

int lapacklite_positive_definite_minimum_eigenvalue_vector(int n, float* A, float* eigenvalue,
                                                           float* eigenvector) {
  if (n < kMinimumEigenOrder || n > kMaximumEigenOrder) {
    return -1;
  }
  // The least workspace that ssyevx accepts for the largest order: 8n reals and 5n integers.
  float work[8 * kMaximumEigenOrder];
  int iwork[5 * kMaximumEigenOrder];
  int ifail[kMaximumEigenOrder];
  const int lwork = 8 * n, first = 1;
  const float unused = 0.0f;
  // Twice the underflow threshold: the tolerance at which ssyevx computes eigenvalues most
  // accurately.
  const float abstol = 2.0f * std::numeric_limits<float>::min();
  int found = 0, info = 0;
  float values[kMaximumEigenOrder];
  ssyevx_("V", "I", "L", &n, A, &n, &unused, &unused, &first, &first, &abstol, &found, values,
          eigenvector, &n, work, &lwork, iwork, ifail, &info, 1, 1, 1);
  if (info == 0) {
    *eigenvalue = values[0];
  }
  return info;
}

void Yabel_vpythg(const float* a, int strideA, const float* b, int strideB, const float* c,
                  int strideC, const float* d, int strideD, float* out, int strideOut, int n) {
  for (int i = 0; i < n; ++i) {
    const float dx = a[i * strideA] - c[i * strideC];
    const float dy = b[i * strideB] - d[i * strideD];
    out[i * strideOut] = std::sqrt(dx * dx + dy * dy);
  }
}

namespace {

// Restores the heap below `root` of the first `size` entries; `before(i, j)` says that entry i
// must end nearer the front than entry j, so the heap keeps the entry that belongs last on top.
template <typename Before>
void SiftDown(float* keys, uint64_t* indices, int root, int size, Before before) {
  while (2 * root + 1 < size) {
    int child = 2 * root + 1;
    if (child + 1 < size && before(keys[child], keys[child + 1])) {
      ++child;
    }
    if (!before(keys[root], keys[child])) {
      return;
    }
    std::swap(keys[root], keys[child]);
    std::swap(indices[root], indices[child]);
    root = child;
  }
}

template <typename Before>
void HeapSort(float* keys, uint64_t* indices, int n, Before before) {
  for (int root = n / 2 - 1; root >= 0; --root) {
    SiftDown(keys, indices, root, n, before);
  }
  for (int end = n - 1; end > 0; --end) {
    std::swap(keys[0], keys[end]);
    std::swap(indices[0], indices[end]);
    SiftDown(keys, indices, 0, end, before);
  }
}

}  // namespace

void Yabel_vsorti(const float* keys, uint64_t* indices, float* temp, int n, int order) {
  for (int i = 0; i < n; ++i) {
    temp[i] = keys[indices[i]];
  }
  if (order == -1) {
    HeapSort(temp, indices, n, [](float a, float b) { return a > b; });
  } else {
    HeapSort(temp, indices, n, [](float a, float b) { return a < b; });
  }
}

}  // namespace irisk
