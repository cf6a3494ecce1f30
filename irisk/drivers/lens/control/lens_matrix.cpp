/*
 * Sums, products and transposes of row-major matrices in caller-owned storage. Sums and products
 * check the sizes, including those the caller has set in the result, before writing any element;
 * the transpose sets its result's sizes itself.
 */
#include "irisk/drivers/lens/control/lens_matrix.h"

#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

template <typename Matrix>
void Multiply(Matrix* A, Matrix* B, Matrix* C) {
  if (A == nullptr || B == nullptr || C == nullptr) {
    vrm::CLogger::Print("ERROR: NULL input! %p %p %p\n", static_cast<void*>(A),
                        static_cast<void*>(B), static_cast<void*>(C));
    return;
  }
  if (A->columns != B->rows || C->columns != B->columns || C->rows != A->rows) {
    vrm::CLogger::Print("ERROR: Matrix size not match! %d x %d, %d x %d, %d x %d\n", A->rows,
                        A->columns, B->rows, B->columns, C->rows, C->columns);
    return;
  }
  using Element = decltype(+*A->elements);
  for (int32_t i = 0; i < C->rows; ++i) {
    for (int32_t j = 0; j < C->columns; ++j) {
      // Element is the matrices' own scalar type, so dMatrix products accumulate in double.
      Element sum = 0;
      for (int32_t k = 0; k < A->columns; ++k) {
        sum += A->elements[i * A->columns + k] * B->elements[k * B->columns + j];
      }
      // Later sums still read A and B, so storage shared with C would feed finished results back
      // in.
      C->elements[i * C->columns + j] = sum;
    }
  }
}

}  // namespace

void MatrixAdd(sMatrix* A, sMatrix* B, sMatrix* C, int k) {
  if (A->rows != B->rows || A->rows != C->rows) {
    vrm::CLogger::Print("MatrixAdd: ERROR unbalanced row number!\n");
    return;
  }
  if (A->columns != B->columns || A->columns != C->columns) {
    vrm::CLogger::Print("MatrixAdd: ERROR unbalanced col number!\n");
    return;
  }
  // k = -1 gives A - B.
  const float factor = static_cast<float>(k);
  const int32_t count = A->rows * A->columns;
  // Each step reads and writes index i alone, so C may be A or B.
  for (int32_t i = 0; i < count; ++i) {
    C->elements[i] = A->elements[i] + factor * B->elements[i];
  }
}

void MatrixMult(sMatrix* A, sMatrix* B, sMatrix* C) { Multiply(A, B, C); }

void dMatrixMult(dMatrix* A, dMatrix* B, dMatrix* C) { Multiply(A, B, C); }

void MatrixRotate(sMatrix* dst, sMatrix* src, int /*angle*/) {
  const int32_t rows = src->rows;
  const int32_t columns = src->columns;
  for (int32_t i = 0; i < columns; ++i) {
    for (int32_t j = 0; j < rows; ++j) {
      // For a 2 x 3 src, element (0, 2) at index 2 lands at (2, 0), index 2 * 2 + 0 = 4.
      dst->elements[i * rows + j] = src->elements[j * columns + i];
    }
  }
  dst->rows = columns;
  dst->columns = rows;
}

}  // namespace irisk
