// Small row-major matrix helpers of the calculators and the fusion driver.
#pragma once

#include <cmath>

namespace irisk {

/// Transposes a square matrix in place; does nothing when rows != cols.
template <typename T>
void Transpose(T* m, int rows, int cols) {
  if (rows != cols) {
    return;
  }
  for (int i = 0; i < rows; ++i) {
    for (int j = i + 1; j < cols; ++j) {
      T swap = m[i * cols + j];
      m[i * cols + j] = m[j * cols + i];
      m[j * cols + i] = swap;
    }
  }
}

/// The inverse of a 3 x 3 matrix: its adjugate divided by its determinant, expanded along the first
/// row. Returns false, and leaves `inverse` as it was, when the matrix has no finite inverse.
template <typename T>
bool Get3x3MatrixInverse(const T* m, T* inverse) {
  const T c00 = m[4] * m[8] - m[5] * m[7];
  const T c01 = m[5] * m[6] - m[3] * m[8];
  const T c02 = m[3] * m[7] - m[4] * m[6];
  const T determinant = m[0] * c00 + m[1] * c01 + m[2] * c02;
  const T scale = T(1) / determinant;
  if (determinant == T(0) || !std::isfinite(scale)) {
    return false;
  }
  const T adjugate[9] = {
      c00, m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
      c01, m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
      c02, m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3],
  };
  for (int e = 0; e < 9; ++e) {
    inverse[e] = adjugate[e] * scale;
  }
  return true;
}

/// The n x n matrix with v on its diagonal.
template <typename T>
void MatrixDiag(const T* v, int n, T* out) {
  for (int e = 0; e < n * n; ++e) {
    out[e] = e % (n + 1) == 0 ? v[e / (n + 1)] : T(0);
  }
}

/// c = a x b, for a square b of the size of a's rows. b is transposed in place first and left so,
/// and each element is summed in T in k order. With aCols < 1, c is all zeros; any other shape
/// leaves c as it was.
template <typename T>
void MatrixMultiply(const T* a, int aRows, int aCols, T* b, int bRows, int bCols, T* c) {
  if (aCols < 1) {
    for (int e = 0; e < aRows * bCols; ++e) {
      c[e] = T(0);
    }
    return;
  }
  if (bRows != bCols || aCols != bRows) {
    return;
  }
  Transpose(b, bRows, bCols);
  for (int i = 0; i < aRows; ++i) {
    for (int j = 0; j < bCols; ++j) {
      T sum = T(0);
      for (int k = 0; k < aCols; ++k) {
        sum += a[i * aCols + k] * b[j * bRows + k];
      }
      c[i * bCols + j] = sum;
    }
  }
}

}  // namespace irisk
