// Small wrappers over LAPACK for the fixed-size problems of the camera algorithms, and the two
// vector helpers that go with them. None allocates; all may be called from any task.
#pragma once

#include <cstdint>

namespace irisk {

/// Solves A·X = B in place for a symmetric positive-definite n x n A (column-major; its lower
/// triangle is read, and overwritten with the Cholesky factor), B n x nrhs, by LAPACK sposv.
/// Returns 0, or the 1-based index of the first non-positive pivot; a negative value names an
/// argument that LAPACK refused.
int lapacklite_positive_definite_solve(int n, int nrhs, float* A, float* B);

inline constexpr int kMinimumEigenOrder = 8;
inline constexpr int kMaximumEigenOrder = 16;

/// The smallest eigenvalue of the symmetric n x n matrix A (column-major, lower triangle read;
/// destroyed) and its unit eigenvector, by LAPACK ssyevx. n from 8 to 16. Returns LAPACK's info: 0,
/// a positive count of eigenvectors that failed to converge, or a negative argument number; -1
/// also for an order outside 8-16.
int lapacklite_positive_definite_minimum_eigenvalue_vector(int n, float* A, float* eigenvalue,
                                                           float* eigenvector);

/// out[i] = sqrt((a[i] - c[i])² + (b[i] - d[i])²) over n elements, each array with its stride.
void Yabel_vpythg(const float* a, int strideA, const float* b, int strideB, const float* c,
                  int strideC, const float* d, int strideD, float* out, int strideOut, int n);

/// Heap-sorts the n entries of `indices` by keys[indices[i]]: descending for order -1, else
/// ascending. temp (n floats) holds the gathered keys during the sort.
void Yabel_vsorti(const float* keys, uint64_t* indices, float* temp, int n, int order);

}  // namespace irisk
