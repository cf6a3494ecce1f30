// The singular value decomposition of a small square matrix, for fits of a few parameters: a
// Householder reduction to upper-bidiagonal form, finished by LAPACK's implicit QR on the
// bidiagonal matrix. It allocates nothing and keeps its scratch in its own frame, so that any task
// may call it.
#pragma once

#include <cstdint>

namespace irisk {

inline constexpr int64_t kSvdLargestOrder = 9;
/// The order is outside 1 to 9: nothing was written.
inline constexpr int kSvdBadOrder = -99;
/// The QR iteration reported a failure: s, U and VT hold what it left.
inline constexpr int kSvdNotConverged = 1;

/// A = U · diag(s) · VT for the n x n matrix A, all matrices column-major with leading dimension n.
/// A is destroyed (it holds the reflectors); U receives the left singular vectors as columns, s the
/// non-negative singular values in decreasing order, VT the right singular vectors as rows.
/// Returns 0; kSvdBadOrder; -(i + 1) or +(i + 1) when the diagonal or superdiagonal element i of
/// the reduction is not finite (for order 1, -1 for a non-finite element), the outputs then
/// incomplete; or kSvdNotConverged.
int svd_os(int64_t n, double* A, double* U, double* s, double* VT);

}  // namespace irisk
