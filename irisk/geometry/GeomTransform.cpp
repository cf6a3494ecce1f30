// The transforms' bookkeeping: construction, models, application and the draws table.
#include "irisk/geometry/GeomTransform.h"

#include <cstring>

#include "base/arithmetic.h"
#include "irisk/geometry/RansacTables.h"
#include "irisk/records/matrix.h"
#include "vrm/bsp/heap.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// Keeps the forward and inverse parameters of a transform in step while it is created, reset,
// copied or switched to another model, and maps points with the forward ones. The ninth matrix
// element is not stored because it is fixed at 1, so an inverse must be rescaled before it fits
// the same eight fields. The fits write forward themselves and then call
// GeomTransform_updateInverse. A transform only borrows its GeomTransformShared: destroying the
// transform leaves the work area allocated for its owner to free.
constexpr sGeomParameters kIdentity{1, 0, 0, 0, 1, 0, 0, 0};

}  // namespace

void GeomTransform_updateInverse(GeomTransform* t) {
  const sGeomParameters& p = t->forward;
  float m[9] = {p.a, p.b, p.c, p.d, p.e, p.f, p.g, p.h, 1.0f};
  inv3x3Matrix(m);
  // A singular transform has no inverse: its matrix stays as it was, which still ends in 1.
  const float last = m[8] != 0.0f ? m[8] : 1.0f;
  // Dividing by the last element changes no mapped point, as numerator and denominator shrink
  // alike. With a = e = 1, c = 1, g = 0.5 and the rest 0, the raw inverse ends in 2 and becomes a
  // = 1, c = -1, e = 0.5, g = -0.5.
  t->inverse = {m[0] / last, m[1] / last, m[2] / last, m[3] / last,
                m[4] / last, m[5] / last, m[6] / last, m[7] / last};
}

GeomTransform* GeomTransform_constructor(uint32_t model, GeomTransformShared* shared) {
  if (model > kGeomTransformHomography) {
    VRM_LOG_ERROR("GeomTransform_constructor: unknown transform model (%d)", model);
    return nullptr;
  }
  auto* t = static_cast<GeomTransform*>(vrm::vrmMalloc(sizeof(GeomTransform)));
  if (t == nullptr) {
    return nullptr;
  }
  t->model = model;
  t->shared = shared;
  GeomTransform_eye(t);
  return t;
}

void GeomTransform_destructor(GeomTransform* t) { vrm::vrmFree(t); }

void GeomTransform_eye(GeomTransform* t) {
  t->forward = kIdentity;
  t->inverse = kIdentity;
}

void GeomTransform_deepCopy(GeomTransform* dst, const GeomTransform* src) {
  dst->forward = src->forward;
  dst->inverse = src->inverse;
}

GeomTransformShared* GeomTransformShared_constructor() {
  auto* shared = static_cast<GeomTransformShared*>(vrm::vrmMalloc(sizeof(GeomTransformShared)));
  if (shared == nullptr) {
    return nullptr;
  }
  shared->work = vrm::vrmCalloc(1, GeomTransformShared::kWorkBytes);
  if (shared->work == nullptr) {
    vrm::vrmFree(shared);
    return nullptr;
  }
  shared->size = GeomTransformShared::kWorkBytes;
  return shared;
}

void GeomTransformShared_destructor(GeomTransformShared* shared) {
  if (shared != nullptr) {
    vrm::vrmFree(shared->work);
  }
  vrm::vrmFree(shared);
}

int GeomTransform_minSupportPoints(const GeomTransform* t) {
  if (t->model > kGeomTransformHomography) {
    VRM_LOG_ERROR("GeomTransform_minSupportPoints: unknown transform model (%d), reset to RIGID",
                  t->model);
    return 2;
  }
  // Each point pair gives two equations, and the models have 4, 6 and 8 unknowns: 2, 3 and 4
  // pairs.
  return static_cast<int>(t->model) + 2;
}

void GeomTransform_setModel(GeomTransform* t, uint32_t model) {
  sGeomParameters& p = t->forward;
  switch (model) {
    case kGeomTransformHomography:
      // A homography can hold the parameters of either narrower model, so forward and inverse both
      // stay valid.
      break;
    case kGeomTransformRigid:
      // Only a and b survive the change to rigid: a = 1.1, b = -0.2 gives d = 0.2, e = 1.1. The
      // affine case must follow, to clear the perspective and refresh the inverse.
      p.d = -p.b;
      p.e = p.a;
      [[fallthrough]];
    case kGeomTransformAffine:
      p.g = 0.0f;
      p.h = 0.0f;
      GeomTransform_updateInverse(t);
      break;
    default:
      VRM_LOG_ERROR("GeomTransform_setModel: unknown new model (%d) use the old model (%d)", model,
                    t->model);
      return;
  }
  t->model = model;
}

void GeomTransform_dirs(const GeomTransform* t, float* outX, float* outY, const float* x,
                        const float* y, int count) {
  const sGeomParameters& p = t->forward;
  for (int i = 0; i < count; ++i) {
    const float w = p.g * x[i] + p.h * y[i] + 1.0f;
    // outX[i] is written before x[i] is read again for outY, so outX must not be the x array.
    outX[i] = (p.a * x[i] + p.b * y[i] + p.c) / w;
    outY[i] = (p.d * x[i] + p.e * y[i] + p.f) / w;
  }
}

int GeomTransform_numTestsToDo(const GeomTransform* t, int inliers, int total) {
  uint32_t model = t->model;
  if (model > kGeomTransformHomography) {
    VRM_LOG_ERROR("GeomTransform_numTestsToDo: unknown transform model (%d) use RIGID", model);
    model = kGeomTransformRigid;
  }
  const int share = base::DivideOrZero((total - inliers) * kRansacOutlierSteps, total);
  // With 75 inliers of 100 the share is 25 * 1024 / 100 = 256. No inliers at all give 1024, one
  // past the table's row, hence the clamp to 1023.
  const int r = share < 0 ? 0 : (share >= kRansacOutlierSteps ? kRansacOutlierSteps - 1 : share);
  return kRansacTestsToDo[model][r];
}

int inv3x3Matrix(float* m) {
  float inverse[9];
  if (!Get3x3MatrixInverse(m, inverse)) {
    return -1;
  }
  std::memcpy(m, inverse, sizeof(inverse));
  return 0;
}

}  // namespace irisk
