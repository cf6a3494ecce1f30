// The attitude error covariance in U-D factored form, P = U D U^T, with U unit upper triangular
// and D diagonal. Carrying the factors instead of P keeps P symmetric and positive definite in
// single precision through thousands of gyro steps, where the dense update would drift.
//
// Every operation reports a failure (a factor that would not be positive) with the index that
// failed, so that the caller can log it; what the failure leaves in the factors is said at each
// call. Nothing allocates or blocks.
#pragma once

#include <cstdint>

#include "lumo/motion/vec3.h"

namespace lumo::motion {

struct sUdCovariance {
  sVec3 covD;                 // the diagonal D
  float covU[3] = {0, 0, 0};  // the strictly upper part of U, packed by column: u01, u02, u12

  /// U[i][j] for i < j.
  float& U(int i, int j) { return covU[i + j - 1]; }
  float U(int i, int j) const { return covU[i + j - 1]; }
};

/// The outcome of a factor operation: `ok`, or the index whose factor came out non-positive.
struct sUdStatus {
  bool ok = true;
  uint32_t index = 0;
};

/// Factorises a symmetric covariance. Fails with index 3 (and no factor to blame) when P is not
/// symmetric to within 1e-16, or with the index j whose D[j] would not be positive; `out` is then
/// unspecified.
sUdStatus UdFactorize(const sMat3& p, sUdCovariance& out);

/// U D U^T.
sMat3 UdToDense(const sUdCovariance& ud);

/// The trace of P, the sum of its variances.
float UdTrace(const sUdCovariance& ud);

/// P <- Phi P Phi^T + diag(q), by modified weighted Gram-Schmidt over the rows of [Phi U | I]
/// with weights [D, q], from the last row to the first. On a failure at row j, the factors of rows
/// above j hold their new values and the rest their old ones.
sUdStatus UdTimeUpdate(sUdCovariance& ud, const sMat3& phi, sVec3 q);

/// Three scalar measurements applied in turn: row i of `h` with variance r[i] and residual
/// residual[i] (the residuals are not re-formed between rows). Updates the factors and returns
/// the state correction, the sum of gain x residual. On a failure at measurement i the
/// correction is zero and the factors keep what was updated before the failure.
sUdStatus UdScalarUpdates(sUdCovariance& ud, const sMat3& h, sVec3 r, sVec3 residual,
                          sVec3& correction);

}  // namespace lumo::motion
