/*
 * Adds a matrix-vector product, plain or transposed, to y for sizes known only at run time. The
 * public function rejects empty sizes and picks one of two private loops, which work through the
 * columns in groups. Neither loop clears y, so a caller who wants the bare product must zero it
 * first.
 */
#include "irisk/drivers/lens/control/blaslite.h"

namespace irisk {
namespace {

// y[0..m) += A x[0..n), in 4 x 4 tiles, then 2 x 2, then element by element.
void Product(int m, int n, const double* A, const double* x, double* y) {
  // j runs on through the three loops, so each column is used once: n = 7 takes four columns, then
  // two, then one.
  int j = 0;
  for (; j + 4 <= n; j += 4) {
    const double* c0 = A + static_cast<long>(m) * j;
    const double* c1 = c0 + m;
    const double* c2 = c1 + m;
    const double* c3 = c2 + m;
    int i = 0;
    for (; i + 4 <= m; i += 4) {
      for (int k = 0; k < 4; ++k) {
        y[i + k] +=
            c0[i + k] * x[j] + c1[i + k] * x[j + 1] + c2[i + k] * x[j + 2] + c3[i + k] * x[j + 3];
      }
    }
    for (; i < m; ++i) {
      y[i] += c0[i] * x[j] + c1[i] * x[j + 1] + c2[i] * x[j + 2] + c3[i] * x[j + 3];
    }
  }
  for (; j + 2 <= n; j += 2) {
    const double* c0 = A + static_cast<long>(m) * j;
    const double* c1 = c0 + m;
    int i = 0;
    for (; i + 2 <= m; i += 2) {
      y[i] += c0[i] * x[j] + c1[i] * x[j + 1];
      y[i + 1] += c0[i + 1] * x[j] + c1[i + 1] * x[j + 1];
    }
    for (; i < m; ++i) {
      y[i] += c0[i] * x[j] + c1[i] * x[j + 1];
    }
  }
  for (; j < n; ++j) {
    const double* c = A + static_cast<long>(m) * j;
    for (int i = 0; i < m; ++i) {
      y[i] += c[i] * x[j];
    }
  }
}

// y[0..n) += A^T x[0..m): each column's dot product with x, four columns at a time.
void TransposedProduct(int m, int n, const double* A, const double* x, double* y) {
  int j = 0;
  for (; j + 4 <= n; j += 4) {
    // Each column's sum is finished locally and added to y once.
    double sums[4] = {};
    for (int i = 0; i < m; ++i) {
      for (int k = 0; k < 4; ++k) {
        sums[k] += A[i + static_cast<long>(m) * (j + k)] * x[i];
      }
    }
    for (int k = 0; k < 4; ++k) {
      y[j + k] += sums[k];
    }
  }
  for (; j < n; ++j) {
    double sum = 0.0;
    for (int i = 0; i < m; ++i) {
      sum += A[i + static_cast<long>(m) * j] * x[i];
    }
    y[j] += sum;
  }
}

}  // namespace

// y must not overlap x or A, because both loops write parts of y while later columns still have to
// read x.
void blaslite_matrix_vector_mul_add(BLASLITE_TRANSPOSE t, int m, int n, const double* A,
                                    const double* x, double* y) {
  if (m <= 0 || n <= 0) {
    return;
  }
  if (t == kBlasliteNoTranspose) {
    Product(m, n, A, x, y);
  } else {
    TransposedProduct(m, n, A, x, y);
  }
}

}  // namespace irisk
