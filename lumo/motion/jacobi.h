// Eigenvalues and eigenvectors of a small symmetric matrix by cyclic Jacobi rotation, in single
// precision and without allocation. Used by the compass fit for its 5 x 5 scatter and its 3 x 3
// tilt frame.
#pragma once

#include <cstddef>

namespace lumo::motion {

inline constexpr size_t kJacobiMaxOrder = 5;

/// Diagonalises the symmetric `a` (order n <= 5, row stride kJacobiMaxOrder) in place: on return
/// its diagonal holds the eigenvalues and column k of `vectors` the eigenvector of a[k][k]. At most
/// 10 sweeps; in the first three only elements above 0.2 S / n^2 are rotated (S the sum of the
/// off-diagonal magnitudes), and from the fifth one that cannot change the diagonal is zeroed.
/// Returns true when the off-diagonal part vanished.
bool JacobiEigen(float a[][kJacobiMaxOrder], size_t n, float vectors[][kJacobiMaxOrder]);

}  // namespace lumo::motion
