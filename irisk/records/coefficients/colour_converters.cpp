// Inverses of colour-space converters in 4.12. The SBM weight mix is programmed with the
// converter that undoes the colour-processing block's; the MBNR's two converters are inverses
// too, the second of the converter after white-balance gains.

#include <cmath>

#include "base/arithmetic.h"
#include "irisk/records/coefficients/AlgoMisc.h"
#include "irisk/records/matrix.h"

namespace irisk {
namespace {

constexpr float kQ12 = 4096;

// 4.12, rounded half away from zero; values beyond the range of s16 saturate.
int16_t RoundQ12(float x) {
  const float scaled = kQ12 * x;
  return base::SaturatingCast<int16_t>(scaled > 0 ? scaled + 0.5f : scaled - 0.5f);
}

// Writes the inverse of m in 4.12. A singular matrix has none, and leaves `out` as it was.
bool WriteInverse(const float* m, int16_t* out) {
  float inverse[9];
  if (!Get3x3MatrixInverse(m, inverse)) {
    return false;
  }
  for (int e = 0; e < 9; ++e) {
    out[e] = RoundQ12(inverse[e]);
  }
  return true;
}

bool InvertQ12(const int16_t* matrix, int16_t* out) {
  float m[9];
  for (int e = 0; e < 9; ++e) {
    m[e] = matrix[e] / kQ12;
  }
  return WriteInverse(m, out);
}

}  // namespace

void AlgoMisc::CalcSBMwMixCSCOffset(const int* inOffset, const int* outOffset, int* newInOffset,
                                    int* newOutOffset) {
  for (int i = 0; i < 3; ++i) {
    newInOffset[i] = base::WrappingSubtract(0, outOffset[i]);
    newOutOffset[i] = base::WrappingSubtract(0, inOffset[i]);
  }
}

bool AlgoMisc::CalcSBMwMixCSCCoeffs(const int16_t* matrix, int16_t* out) {
  return InvertQ12(matrix, out);
}

bool AlgoMisc::CalcMBNRCSC1Coeffs(const int16_t* matrix, int16_t* out) {
  return InvertQ12(matrix, out);
}

// gains: four channel gains in 4.12, of which the first and fourth are averaged (in integers).
bool AlgoMisc::CalcMBNRCSC2Coeffs(const int16_t* matrix, const uint16_t* gains, int16_t* out) {
  const float g[3] = {gains[1] / kQ12, ((gains[0] + gains[3]) >> 1) / kQ12, gains[2] / kQ12};
  float m[9];
  for (int e = 0; e < 9; ++e) {
    m[e] = matrix[e] / kQ12;
  }
  float diagonal[9];
  MatrixDiag(g, 3, diagonal);
  float product[9];
  MatrixMultiply(m, 3, 3, diagonal, 3, 3, product);
  return WriteInverse(product, out);
}

}  // namespace irisk
