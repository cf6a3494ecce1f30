// The matrix-vector kernels of the state-space controllers, run once or more per servo sample.
// Matrices are stored column by column: element (i, j) of an M-row matrix is at i + M j. Each
// fixed-size kernel is one fully unrolled routine, which the compiler vectorises; results equal
// the plain sums up to the order of rounding. Reentrant, allocation-free.
#pragma once

namespace irisk {

enum BLASLITE_TRANSPOSE : int {
  kBlasliteNoTranspose = 111,  // the matrix as stored
  kBlasliteTranspose = 112,    // any value but 111 means its transpose
};

/// Sum of a[i] b[i] over i < N.
template <int N>
inline float blaslite_dot(const float* a, const float* b) {
  float sum = 0.0f;
#pragma GCC unroll 16
  for (int i = 0; i < N; ++i) {
    sum += a[i] * b[i];
  }
  return sum;
}

/// y[0..M) += A x[0..N) for 111; otherwise y[0..N) += A^T x[0..M). A is M x N.
template <int M, int N>
inline void blaslite_matrix_vector_mul_add(BLASLITE_TRANSPOSE t, const float* A, const float* x,
                                           float* y) {
  if (t == kBlasliteNoTranspose) {
#pragma GCC unroll 16
    for (int j = 0; j < N; ++j) {
#pragma GCC unroll 16
      for (int i = 0; i < M; ++i) {
        y[i] += A[i + M * j] * x[j];
      }
    }
  } else {
#pragma GCC unroll 16
    for (int j = 0; j < N; ++j) {
      y[j] += blaslite_dot<M>(A + M * j, x);
    }
  }
}

/// The same in double precision with sizes given at run time: A has m rows and n columns with
/// leading dimension m. Sizes of 0 or less leave y as it is.
void blaslite_matrix_vector_mul_add(BLASLITE_TRANSPOSE t, int m, int n, const double* A,
                                    const double* x, double* y);

}  // namespace irisk
