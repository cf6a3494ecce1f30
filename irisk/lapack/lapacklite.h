// Small solvers for the fixed-size problems of the camera algorithms, one of them over LAPACK, and
// the two vector helpers that go with them. None allocates or keeps state; all may be called from
// any task.
#pragma once

#include <cstdint>

namespace irisk {

/// Solves A·X = B in place for a symmetric positive-definite n x n A by an LDLᵀ elimination
/// without pivoting or square roots. Of A (row-major) only A[k·n + j] with j ≥ k is read; B holds
/// nrhs right-hand sides of n floats one after another (at least one is transformed). Returns 0
/// with X in B, the reciprocal pivots on A's diagonal and the multipliers to their right; or the
/// 1-based index of the first pivot at or below 0, with A and B partly transformed.
int lapacklite_positive_definite_solve(int n, int nrhs, float* A, float* B);

inline constexpr int kMinimumEigenOrder = 8;
inline constexpr int kMaximumEigenOrder = 16;

/// The smallest eigenvalue of the symmetric n x n matrix A (its lower triangle in column-major
/// terms is read; A is destroyed) into w[0] and its unit eigenvector into Z, by LAPACK ssyevx with
/// the absolute tolerance `abstol`. n from 8 to 16. Returns LAPACK's info: 0, a positive count of
/// eigenvectors that failed to converge, or a negative argument number; -1 without touching
/// anything for an order outside 8-16.
int lapacklite_positive_definite_minimum_eigenvalue_vector(int n, float* A, float* w, float* Z,
                                                           float abstol);

/// E[k·strideE] = sqrt((a - c)² + (b - d)²) for k below count, a = A[k·strideA] and so on; the
/// square of b - d is rounded, then added to (a - c)² in one fused multiply-add.
void Yabel_vpythg(const float* A, int64_t strideA, const float* B, int64_t strideB, const float* C,
                  int64_t strideC, const float* D, int64_t strideD, float* E, int64_t strideE,
                  uint64_t count);

/// Heap-sorts `indices` (count entries) by values[indices[k]]: ascending for order ≥ 0, descending
/// below. Not stable. `spare` is not read; values are never written.
void Yabel_vsorti(const float* values, uint64_t* indices, const void* spare, uint64_t count,
                  int32_t order);

}  // namespace irisk
