// Least-squares fits of the three models to indexed point pairs, through LAPACK. Sums are kept in
// single precision, as the solver works in it.
#include <cmath>
#include <cstring>
#include <limits>

#include "irisk/geometry/GeomTransform.h"
#include "irisk/lapack/lapacklite.h"
#include "vrm/log/report.h"

namespace irisk {

// Fits a transform's model to the point pairs named by an index list. GeomTransform_estimate
// bundles the arrays, chooses the fit by model and then refreshes the inverse. The rigid and
// affine fits sum normal equations and solve them through replace_sposv_; the homography takes the
// eigenvector of the smallest eigenvalue from replace_ssyevx_ and falls back on the affine fit
// when that fails. Both wrappers report an unusable argument as its negated position in info. The
// homography alone needs t->shared and its work area, so transforms sharing one area must not be
// fitted at the same time.
extern "C" void replace_sposv_(const char* uplo, const int* n, const int* nrhs, float* A,
                               const int* lda, float* B, const int* ldb, int* info) {
  const bool lower = *uplo == 'L' || *uplo == 'l';
  if (!lower && *uplo != 'U' && *uplo != 'u') {
    *info = -1;
  } else if (*n < 0) {
    *info = -2;
  } else if (*nrhs < 0) {
    *info = -3;
  } else if (*lda != (*n > 1 ? *n : 1)) {  // the wrapper serves dense matrices only
    *info = -5;
  } else if (*ldb != (*n > 1 ? *n : 1)) {
    *info = -7;
  } else {
    if (!lower) {
      // The solver reads the lower triangle: mirror the upper one into it.
      for (int column = 0; column < *n; ++column) {
        // The matrix is column-major and the caller's array is overwritten. For order 3 this
        // copies A[3] to A[1], A[6] to A[2] and A[7] to A[5].
        for (int row = column + 1; row < *n; ++row) {
          A[row + column * *n] = A[column + row * *n];
        }
      }
    }
    *info = lapacklite_positive_definite_solve(*n, *nrhs, A, B);
  }
}

extern "C" void replace_ssyevx_(const char* jobz, const char* range, const char* uplo, const int* n,
                                float* A, const int* lda, const float* /*vl*/, const float* /*vu*/,
                                const int* il, const int* iu, const float* abstol, int* m, float* w,
                                float* Z, const int* ldz, float* /*work*/, const int* /*lwork*/,
                                int* /*iwork*/, int* ifail, int* info) {
  *m = 0;
  // The tests follow the argument order, so info names the first argument that cannot be served.
  // After such a refusal *m is 0, and w, Z and ifail are left unwritten.
  if (*jobz != 'V' && *jobz != 'v') {
    *info = -1;
  } else if (*range != 'I' && *range != 'i') {
    *info = -2;
  } else if (*uplo != 'L' && *uplo != 'l') {
    *info = -3;
  } else if (*n < kMinimumEigenOrder || *n > kMaximumEigenOrder) {
    *info = -4;
  } else if (*lda != *n) {
    *info = -6;
  } else if (*il != 1) {
    *info = -9;
  } else if (*iu != 1) {
    *info = -10;
  } else if (*ldz != *n) {
    *info = -15;
  } else {
    *info = lapacklite_positive_definite_minimum_eigenvalue_vector(*n, A, w, Z, *abstol);
    *m = *info == 0 ? 1 : 0;
    // LAPACK lists here the eigenvectors that did not converge; with one requested, that can only
    // be number 1.
    ifail[0] = *info > 0 ? 1 : 0;
  }
}

namespace {

// Borrowed views of the caller's arrays. One index k selects the same pair in all four, and count
// is the number of indices, not the length of the arrays.
struct Points {
  const float* targetX;
  const float* targetY;
  const float* sourceX;
  const float* sourceY;
  const uint16_t* indices;
  int count;
};

// Only the parameters are reset: the next estimate still fits the model that was asked for.
void SetIdentity(GeomTransform* t) {
  const uint32_t model = t->model;
  GeomTransform_eye(t);
  t->model = model;
}

int RigidTransform_estimate(GeomTransform* t, const Points& p) {
  // Unknowns (α, β, tx, ty): x' = α·x - β·y + tx, y' = β·x + α·y + ty.
  float S = 0, sx = 0, sy = 0, sxp = 0, syp = 0, dot = 0, cross = 0;
  // These are the sums of the normal equations. The pairs (0,0) to (2,3) and (1,0) to (3,3) give S
  // = 1, sx = 1, sy = 0, sxp = 5, syp = 6, dot = 3 and cross = 3, which solve to α = 1, β = 0, tx
  // = 2, ty = 3.
  for (int i = 0; i < p.count; ++i) {
    const int k = p.indices[i];
    const float x = p.sourceX[k], y = p.sourceY[k], xp = p.targetX[k], yp = p.targetY[k];
    S += x * x + y * y;
    sx += x;
    sy += y;
    sxp += xp;
    syp += yp;
    dot += x * xp + y * yp;
    cross += x * yp - y * xp;
  }
  const float n = static_cast<float>(p.count);
  // Column-major; symmetric, so rows and columns read alike.
  float A[16] = {S, 0, sx, sy, 0, S, -sy, sx, sx, -sy, n, 0, sy, sx, 0, n};
  // The right-hand side goes in and the solution comes back in the same array, in the order α, β,
  // tx, ty.
  float B[4] = {dot, cross, sxp, syp};
  const int order = 4, columns = 1;
  int info = 0;
  replace_sposv_("L", &order, &columns, A, &order, B, &order, &info);
  // Source points that all coincide, or a single pair, leave rotation and scale undetermined, so
  // the matrix is not positive definite.
  if (info != 0) {
    SetIdentity(t);
    if (info > 0) {
      VRM_LOG_ERROR("RigidTransform_estimate: not symmetric positive definite matrix");
    } else {
      VRM_LOG_ERROR("RigidTransform_estimate: the %ld-th argument is wrong in sposv_ call",
                    static_cast<long>(-info));
    }
    return -1;
  }
  float alpha = B[0], beta = B[1];
  // Below 0.95 the rotation and scale are not trusted; the translation alone is kept.
  if (alpha < 0.95f) {
    // α is scale times cosine, so the limit acts on both: at scale 1 a turn of 18 degrees (0.951)
    // is kept and one of 20 degrees (0.940) is dropped.
    alpha = 1.0f;
    beta = 0.0f;
  }
  t->forward = {alpha, -beta, B[2], beta, alpha, B[3], 0.0f, 0.0f};
  return 0;
}

int AffineTransform_estimate(GeomTransform* t, const Points& p) {
  // x' depends on a, b, c alone and y' on d, e, f alone, and both have the same 3 x 3 normal
  // matrix. One set of source sums therefore serves both halves.
  float sxx = 0, sxy = 0, syy = 0, sx = 0, sy = 0;
  float sxxp = 0, syxp = 0, sxp = 0, sxyp = 0, syyp = 0, syp = 0;
  for (int i = 0; i < p.count; ++i) {
    const int k = p.indices[i];
    const float x = p.sourceX[k], y = p.sourceY[k], xp = p.targetX[k], yp = p.targetY[k];
    sxx += x * x;
    sxy += x * y;
    syy += y * y;
    sx += x;
    sy += y;
    sxxp += x * xp;
    syxp += y * xp;
    sxp += xp;
    sxyp += x * yp;
    syyp += y * yp;
    syp += yp;
  }
  const float n = static_cast<float>(p.count);
  const float N[9] = {sxx, sxy, sx, sxy, syy, sy, sx, sy, n};
  float A[36] = {};
  for (int block = 0; block < 2; ++block) {
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 3; ++column) {
        // N goes twice onto the diagonal of a column-major 6 x 6 matrix, and the off-diagonal
        // blocks stay 0. For block 1, row 0, column 2 the target is A[3 + 6 * 5] = A[33], which
        // receives sx.
        A[(3 * block + row) + 6 * (3 * block + column)] = N[3 * row + column];
      }
    }
  }
  float B[6] = {sxxp, syxp, sxp, sxyp, syyp, syp};
  const int order = 6, columns = 1;
  int info = 0;
  replace_sposv_("L", &order, &columns, A, &order, B, &order, &info);
  if (info != 0) {
    // Three collinear points, say: no affine transform fits. The identity stands in rather than
    // whatever the solver left half-done.
    if (info > 0) {
      VRM_LOG_ERROR("AffineTransform_estimate: not symmetric positive definite matrix info_=%d\n",
                    info);
    } else {
      VRM_LOG_ERROR("AffineTransform_estimate: the argument is wrong in sposv_ call, info_=%d\n",
                    info);
    }
    SetIdentity(t);
    return -1;
  }
  t->forward = {B[0], B[1], B[2], B[3], B[4], B[5], 0.0f, 0.0f};
  return 0;
}

// Hartley's normalisation: the centroid to the origin, the mean distance to √2.
struct Normalisation {
  float cx, cy, scale;
};

// The same indices serve source and target, so the caller chooses the side through xs and ys. The
// count must be at least 1, as the centroid divides by it.
Normalisation Normalise(const float* xs, const float* ys, const Points& p) {
  float cx = 0, cy = 0;
  for (int i = 0; i < p.count; ++i) {
    cx += xs[p.indices[i]];
    cy += ys[p.indices[i]];
  }
  cx /= p.count;
  cy /= p.count;
  float squared = 0;
  for (int i = 0; i < p.count; ++i) {
    const float dx = xs[p.indices[i]] - cx, dy = ys[p.indices[i]] - cy;
    squared += dx * dx + dy * dy;
  }
  // The root mean square distance is what becomes √2. Points (0,0) and (2,0) have centroid (1,0),
  // rms 1 and scale 1.414. Coinciding points have rms 0 and keep scale 1, which avoids a division
  // by zero.
  const float rms = std::sqrt(squared / p.count);
  return {cx, cy, rms > 0.0f ? std::sqrt(2.0f) / rms : 1.0f};
}

int HomographyTransform_estimate(GeomTransform* t, const Points& p) {
  // Raw pixel coordinates would put entries of very different size into AᵀA, which single
  // precision handles badly. Source and target therefore get a normalisation each, undone after
  // the solve.
  const Normalisation from = Normalise(p.sourceX, p.sourceY, p);
  const Normalisation to = Normalise(p.targetX, p.targetY, p);
  // AᵀA of the direct linear transform, in the shared work area.
  float* ata = static_cast<float*>(t->shared->work);
  // The sums below only add, and the shared area still holds what an earlier fit left. The 81
  // floats take 324 of its 2048 bytes.
  std::memset(ata, 0, 81 * sizeof(float));
  for (int i = 0; i < p.count; ++i) {
    const int k = p.indices[i];
    const float x = (p.sourceX[k] - from.cx) * from.scale,
                y = (p.sourceY[k] - from.cy) * from.scale;
    const float xp = (p.targetX[k] - to.cx) * to.scale, yp = (p.targetY[k] - to.cy) * to.scale;
    // Each pair gives two equations that are linear in the nine elements, from multiplying x' and
    // y' by the denominator: xp·(h6·x + h7·y + h8) - (h0·x + h1·y + h2) = 0, and the same for yp.
    const float rows[2][9] = {{-x, -y, -1, 0, 0, 0, xp * x, xp * y, xp},
                              {0, 0, 0, -x, -y, -1, yp * x, yp * y, yp}};
    for (const auto& row : rows) {
      for (int r = 0; r < 9; ++r) {
        for (int c = 0; c < 9; ++c) {
          // Summing the products row by row keeps the matrix at 9 x 9 however many pairs there
          // are. Its eigenvector for the smallest eigenvalue is the unit vector that minimises the
          // squared residuals.
          ata[r + 9 * c] += row[r] * row[c];
        }
      }
    }
  }
  const int order = 9, one = 1;
  const float unused = 0.0f;
  // Twice the underflow threshold: the tolerance at which ssyevx computes eigenvalues most
  // accurately.
  const float tolerance = 2.0f * std::numeric_limits<float>::min();
  int found = 0, info = 0, ifail[9];
  float value = 0, hn[9];
  replace_ssyevx_("V", "I", "L", &order, ata, &order, &unused, &unused, &one, &one, &tolerance,
                  &found, &value, hn, &order, nullptr, nullptr, nullptr, ifail, &info);
  if (info > 0) {
    VRM_LOG_ERROR("HomographyTransform_estimate:The %d-th eigenvector failed to converge", info);
    // Nothing has been written to t yet, and the affine fit starts again from the raw points. The
    // model stays homography, with g and h at 0.
    return AffineTransform_estimate(t, p);
  }
  if (info < 0) {
    VRM_LOG_ERROR("HomographyTransform_estimate: the %d-th argument is wrong in ssyevx_ call",
                  -info);
    return AffineTransform_estimate(t, p);
  }
  // H = To⁻¹·Hn·From, with From = ((s, 0, -s·cx), (0, s, -s·cy), (0, 0, 1)).
  const float fs = from.scale, ts = to.scale;
  const float F[9] = {fs, 0, -fs * from.cx, 0, fs, -fs * from.cy, 0, 0, 1};
  const float Tinv[9] = {1 / ts, 0, to.cx, 0, 1 / ts, to.cy, 0, 0, 1};
  float hf[9], h[9];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      hf[3 * r + c] = hn[3 * r] * F[c] + hn[3 * r + 1] * F[3 + c] + hn[3 * r + 2] * F[6 + c];
    }
  }
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      h[3 * r + c] =
          Tinv[3 * r] * hf[c] + Tinv[3 * r + 1] * hf[3 + c] + Tinv[3 * r + 2] * hf[6 + c];
    }
  }
  // h[8] is the denominator at the source origin. The stored form fixes it at 1, so a homography
  // that sends the origin to infinity cannot be represented.
  if (std::fabs(h[8]) < 1e-10f) {
    VRM_LOG_ERROR("HomographyTransform_estimate: the 9-th parameter is too small pp[8]=%f \n",
                  static_cast<double>(h[8]));
    return AffineTransform_estimate(t, p);
  }
  t->forward = {h[0] / h[8], h[1] / h[8], h[2] / h[8], h[3] / h[8],
                h[4] / h[8], h[5] / h[8], h[6] / h[8], h[7] / h[8]};
  return 0;
}

}  // namespace

int GeomTransform_estimate(GeomTransform* t, const float* targetX, const float* targetY,
                           const float* sourceX, const float* sourceY, const uint16_t* indices,
                           int count) {
  const Points points{targetX, targetY, sourceX, sourceY, indices, count};
  int result;
  switch (t->model) {
    case kGeomTransformAffine:
      result = AffineTransform_estimate(t, points);
      break;
    case kGeomTransformHomography:
      result = HomographyTransform_estimate(t, points);
      break;
    default:
      // A model outside the enumeration is fitted as rigid.
      result = RigidTransform_estimate(t, points);
      break;
  }
  // This runs after a failed fit too, so that the inverse matches the identity which then stands
  // in forward. The result is -1 also for a failed affine fit, including one that a homography
  // fell back on.
  GeomTransform_updateInverse(t);
  return result;
}

}  // namespace irisk
