// Dense matrices over storage that the caller owns, stored row by row: element (i, j) of a matrix
// with c columns is at index i * c + j. A failed operation prints why and leaves its result as it
// was; there is nothing for the caller to test. Reentrant.
#pragma once

#include <cstdint>

namespace irisk {

struct sMatrix {
  int32_t rows;
  int32_t columns;
  float* elements;
};

struct dMatrix {
  int32_t rows;
  int32_t columns;
  double* elements;
};

/// C = A + k B, element by element.
void MatrixAdd(sMatrix* A, sMatrix* B, sMatrix* C, int k);
/// C = A B. C must not be A or B.
void MatrixMult(sMatrix* A, sMatrix* B, sMatrix* C);
void dMatrixMult(dMatrix* A, dMatrix* B, dMatrix* C);
/// dst = the transpose of src; dst's sizes are overwritten and its storage must hold src's
/// elements, apart from src's. The angle is not used: a transpose is the only turn there is.
void MatrixRotate(sMatrix* dst, sMatrix* src, int angle);

}  // namespace irisk
