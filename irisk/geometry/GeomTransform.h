// Plain 2-D geometric transforms between point sets (rigid, affine, homography) and their
// least-squares fits, as the robust estimation uses them. No locks: a transform and its work area
// belong to one task.
#pragma once

#include <cstdint>

namespace irisk {

enum GeomTransformModel : uint32_t {
  kGeomTransformRigid = 0,  // scaled rotation and translation
  kGeomTransformAffine = 1,
  kGeomTransformHomography = 2,
};

/// The work area shared by the transforms of one estimator.
struct GeomTransformShared {
  static constexpr uint32_t kWorkBytes = 2048;
  void* work;  // zeroed
  uint32_t size;
};

/// x' = (a·x + b·y + c)/(g·x + h·y + 1), y' = (d·x + e·y + f)/(g·x + h·y + 1).
struct sGeomParameters {
  float a, b, c, d, e, f, g, h;
};

struct GeomTransform {
  uint32_t model;           // GeomTransformModel
  sGeomParameters forward;  // source to target
  sGeomParameters inverse;  // recomputed after every change of forward
  GeomTransformShared* shared;
};

/// Null for a model above 2 (logged) or when the allocation fails.
GeomTransform* GeomTransform_constructor(uint32_t model, GeomTransformShared* shared);
void GeomTransform_destructor(GeomTransform* t);
void GeomTransform_eye(GeomTransform* t);
/// Copies the sixteen parameters; the model stays.
void GeomTransform_deepCopy(GeomTransform* dst, const GeomTransform* src);
GeomTransformShared* GeomTransformShared_constructor();
void GeomTransformShared_destructor(GeomTransformShared* shared);

/// Recomputes the inverse parameters from the forward ones.
void GeomTransform_updateInverse(GeomTransform* t);
/// model + 2: the points that determine the model.
int GeomTransform_minSupportPoints(const GeomTransform* t);
void GeomTransform_setModel(GeomTransform* t, uint32_t model);
void GeomTransform_dirs(const GeomTransform* t, float* outX, float* outY, const float* x,
                        const float* y, int count);
/// Fits t's model to the points named by indices. Returns 0, or -1 when the rigid fit fails.
int GeomTransform_estimate(GeomTransform* t, const float* targetX, const float* targetY,
                           const float* sourceX, const float* sourceY, const uint16_t* indices,
                           int count);
/// The draws to make when `inliers` of `total` candidates fit the best model so far.
int GeomTransform_numTestsToDo(const GeomTransform* t, int inliers, int total);

/// Inverts a row-major 3 x 3 matrix in place by cofactors; -1, matrix unchanged, when the
/// determinant is 0.
int inv3x3Matrix(float* m);

// The two LAPACK entry points that the fits call, with LAPACK's arguments and info convention.
extern "C" {
void replace_sposv_(const char* uplo, const int* n, const int* nrhs, float* A, const int* lda,
                    float* B, const int* ldb, int* info);
/// Serves range "I" with il = iu = 1 (the smallest eigenvalue) and jobz "V", for orders 8 to 16.
void replace_ssyevx_(const char* jobz, const char* range, const char* uplo, const int* n, float* A,
                     const int* lda, const float* vl, const float* vu, const int* il, const int* iu,
                     const float* abstol, int* m, float* w, float* Z, const int* ldz, float* work,
                     const int* lwork, int* iwork, int* ifail, int* info);
}

}  // namespace irisk
