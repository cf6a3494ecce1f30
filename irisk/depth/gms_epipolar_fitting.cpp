#include "irisk/depth/gms_epipolar_fitting.h"

#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/depth/gms_work_areas.h"

namespace irisk {

namespace {

/// Moves an offset from the principal point from the distorted to the ideal image.
void Undistort(const CamParams& cam, double rstep, double& x, double& y) {
  const double r = std::sqrt(x * x + y * y);
  if (r == 0 || cam.numRadii < 1 || cam.idealRadii == nullptr || cam.distortedRadii == nullptr) {
    return;
  }
  const double u = r / rstep;
  const int last = cam.numRadii - 1;
  const int i0 = base::ClampedCast<int>(std::floor(u), 0, last, 0);
  const int i1 = base::ClampedCast<int>(std::ceil(u), 0, last, 0);
  const double* d = cam.distortedRadii;
  const double* v = cam.idealRadii;
  const double ideal =
      i0 == i1 ? v[i0] : ((r - d[i0]) * v[i1] + (d[i1] - r) * v[i0]) / (d[i1] - d[i0]);
  x *= ideal / r;
  y *= ideal / r;
}

double RadiusStep(const CamParams& cam) {
  if (cam.numRadii < 1 || cam.distortedRadii == nullptr) {
    return 1;
  }
  return cam.distortedRadii[cam.numRadii - 1] / (cam.numRadii - 1);
}

/// The epipolar line in camera 0 of a normalised camera-1 point.
struct sLine {
  double l0, l1, l2;
};
sLine LineOf(const Matrix3& e, double x1, double y1) {
  return {e(0, 0) * x1 + e(1, 0) * y1 + e(2, 0), e(0, 1) * x1 + e(1, 1) * y1 + e(2, 1),
          e(0, 2) * x1 + e(1, 2) * y1 + e(2, 2)};
}

/// The sums of the least-squares system e + alpha s + beta = 0.
struct sSums {
  double ss = 0, s = 0, se = 0, e = 0, l0 = 0, l1 = 0;

  void Add(const sLine& l, double x0, double y0) {
    const double si = x0 * l.l0 + y0 * l.l1;
    const double ei = si + l.l2;
    ss += si * si;
    s += si;
    se += si * ei;
    e += ei;
    l0 += l.l0;
    l1 += l.l1;
  }
  /// Alpha and the principal-point shift; false for a singular system.
  bool Solve(unsigned m, double* alpha, double* shiftX, double* shiftY) const {
    const double det = ss * m - s * s;
    if (det == 0 || !std::isfinite(det)) {
      return false;
    }
    const double a = (m * -se - s * -e) / det;
    const double b = (ss * -e - s * -se) / det;
    const double m0 = l0 / m;
    const double m1 = l1 / m;
    const double norm = m0 * m0 + m1 * m1;
    if (norm == 0 || !std::isfinite(a) || !std::isfinite(b)) {
      return false;
    }
    *alpha = a;
    *shiftX = m0 * b / norm;
    *shiftY = m1 * b / norm;
    return true;
  }
};

double Limited(double value, float limit) {
  return std::fabs(value) > limit ? std::copysign(static_cast<double>(limit), value) : value;
}

}  // namespace

void GMSRadixSort_UndistPoints(unsigned count, MatrixNxPts* a, MatrixNxPts* b, double* values,
                               unsigned /*unused*/) {
  count = count < kGmsMaxSamples ? count : kGmsMaxSamples;
  auto* scratchA = static_cast<double*>(GMSWorkArea(6));
  auto* scratchB = static_cast<double*>(GMSWorkArea(7));
  // The keys and the order live in a spare work area: the calibration task's stack is small.
  struct sOrder {
    uint32_t keys[kGmsMaxSamples];
    uint16_t order[kGmsMaxSamples];
    uint16_t next[kGmsMaxSamples];
  };
  static_assert(sizeof(sOrder) <= kGmsWorkAreaBytes[4]);
  auto* o = static_cast<sOrder*>(GMSWorkArea(4));
  if (count == 0 || scratchA == nullptr || scratchB == nullptr || o == nullptr) {
    return;
  }
  // The passes order indices; the columns move once, at the end.
  uint32_t* keys = o->keys;
  uint16_t* order = o->order;
  uint16_t* next = o->next;
  uint32_t largest = 0;
  for (unsigned i = 0; i < count; ++i) {
    keys[i] = base::SaturatingCast<uint32_t>(values[i] * 1000000.0);
    order[i] = static_cast<uint16_t>(i);
    largest = keys[i] > largest ? keys[i] : largest;
  }
  if (largest == 0) {
    return;
  }
  for (uint64_t exp = 1; exp <= largest; exp *= 10) {
    unsigned buckets[10] = {};
    for (unsigned i = 0; i < count; ++i) {
      ++buckets[(keys[order[i]] / exp) % 10];
    }
    for (unsigned d = 1; d < 10; ++d) {
      buckets[d] += buckets[d - 1];
    }
    for (unsigned i = count; i-- > 0;) {
      next[--buckets[(keys[order[i]] / exp) % 10]] = order[i];
    }
    std::memcpy(order, next, count * sizeof *order);
  }
  const uint32_t colsA = a->cols;
  const uint32_t colsB = b->cols;
  for (unsigned i = 0; i < count; ++i) {
    scratchA[i] = a->At(0, order[i]);
    scratchA[kGmsMaxSamples + i] = a->At(1, order[i]);
    scratchB[i] = b->At(0, order[i]);
    scratchB[kGmsMaxSamples + i] = b->At(1, order[i]);
  }
  for (unsigned i = 0; i < count; ++i) {
    a->data[i] = scratchA[i];
    a->data[colsA + i] = scratchA[kGmsMaxSamples + i];
    b->data[i] = scratchB[i];
    b->data[colsB + i] = scratchB[kGmsMaxSamples + i];
  }
  // The values last, through the first scratch area that the columns no longer need.
  for (unsigned i = 0; i < count; ++i) {
    scratchA[i] = values[order[i]];
  }
  std::memcpy(values, scratchA, count * sizeof *values);
}

unsigned GNSFitEpipolarConstraint1stPass(unsigned count, const sCIspGMSPoint* points,
                                         MatrixNxPts& cam0Points, MatrixNxPts& cam1Points,
                                         const CamParams* pair, unsigned short dxOffset,
                                         const Matrix3& essential, double* residuals, double* alpha,
                                         double* shiftX, double* shiftY) {
  auto* area0 = static_cast<double*>(GMSWorkArea(2));
  auto* area1 = static_cast<double*>(GMSWorkArea(3));
  if (count == 0 || area0 == nullptr || area1 == nullptr) {
    return 0;
  }
  const double ratio = static_cast<int>(count / 300.0 * 1000 + 0.5) / 1000.0;
  const unsigned m = ratio > 1 ? kGmsMaxSamples : count;
  const double step = ratio > 1.0 ? ratio : 1.0;
  cam0Points = MatrixNxPts(area0, 2, m);
  cam1Points = MatrixNxPts(area1, 2, m);
  const CamParams& c0 = pair[0];
  const CamParams& c1 = pair[1];
  const double rstep0 = RadiusStep(c0);
  const double rstep1 = RadiusStep(c1);
  const auto quarterW = static_cast<float>(c0.width >> 2);
  const auto quarterH = static_cast<float>(c0.height >> 2);
  unsigned regions[5] = {};
  sSums sums;
  const double offset = static_cast<int16_t>(dxOffset);
  for (unsigned i = 0; i < m; ++i) {
    unsigned index = static_cast<unsigned>(step * i + 0.5);
    index = index < count ? index : count - 1;
    const sCIspGMSPoint& p = points[index];
    const auto x = static_cast<float>(p.x());
    const auto y = static_cast<float>(p.y());
    ++regions[(x < quarterW ? 0 : 1) + (y < quarterH ? 0 : 2)];
    if (0.5f * quarterW < x && x < 1.5f * quarterW && 0.5f * quarterH < y && y < 1.5f * quarterH) {
      ++regions[4];
    }
    const double px = 2.0 * p.x() + 8;
    const double py = 2.0 * p.y() + 8;
    double x0 = c0.pixelScale * px - c0.cx;
    double y0 = c0.pixelScale * py - c0.cy;
    Undistort(c0, rstep0, x0, y0);
    const uint32_t dy = p.dy();
    const double dyPixels = dy <= 4095 ? dy * 0.03125 : (8192.0 - dy) * -0.03125;
    const double qx = p.dx() * 0.03125 + offset - 0.5 + px;
    const double qy = dyPixels - 0.5 + py;
    double x1 = qx * c1.pixelScale - c1.cx;
    double y1 = qy * c1.pixelScale - c1.cy;
    Undistort(c1, rstep1, x1, y1);
    x1 /= c1.f;
    y1 /= c1.f;
    x0 /= c0.f;
    y0 /= c0.f;
    cam0Points.At(0, i) = x0;
    cam0Points.At(1, i) = y0;
    cam1Points.At(0, i) = x1;
    cam1Points.At(1, i) = y1;
    sums.Add(LineOf(essential, x1, y1), x0, y0);
  }
  // The normal matrix [[sum s^2, sum s], [sum s, m]] must be well conditioned.
  const double trace = sums.ss + m;
  const double disc = trace * trace - 4 * (sums.ss * m - sums.s * sums.s);
  if (!(disc > 0)) {
    return 0;
  }
  if ((trace + std::sqrt(disc)) / (trace - std::sqrt(disc)) >= 100) {
    return 0;
  }
  unsigned covered = 0;
  for (const unsigned r : regions) {
    covered += r > 20 ? 1 : 0;
  }
  if (covered < 3) {
    return 0;
  }
  double a = 0;
  double sx = 0;
  double sy = 0;
  if (!sums.Solve(m, &a, &sx, &sy)) {
    return 0;
  }
  *alpha = a;
  *shiftX = sx;
  *shiftY = sy;
  if (residuals != nullptr) {
    for (unsigned i = 0; i < m; ++i) {
      const sLine l = LineOf(essential, cam1Points.At(0, i), cam1Points.At(1, i));
      residuals[i] = std::fabs(l.l0 * ((1 + a) * cam0Points.At(0, i) + sx) +
                               l.l1 * ((1 + a) * cam0Points.At(1, i) + sy) + l.l2);
    }
  }
  return m;
}

void GMSEpipolarConstraintFittingCalcScaleOffset(unsigned count, const sCIspGMSPoint* points,
                                                 const CamParams* pair, double* scale,
                                                 double* ppShiftX, double* ppShiftY,
                                                 bool* scaleValid, bool* shiftXValid,
                                                 bool* shiftYValid, short dxOffset) {
  auto refuse = [&] { *scaleValid = *shiftXValid = *shiftYValid = false; };
  *scaleValid = *shiftXValid = *shiftYValid = true;
  auto* residuals = static_cast<double*>(GMSWorkArea(0));
  // The sort's areas too: without them the samples would stay unsorted and the refit would keep
  // whichever came first.
  const bool sortable =
      GMSWorkArea(4) != nullptr && GMSWorkArea(6) != nullptr && GMSWorkArea(7) != nullptr;
  if (count < kEpipolarFitMinPoints || residuals == nullptr || !sortable) {
    refuse();
    return;
  }
  const CamParams& c0 = pair[0];
  const double t0 = c0.T[0];
  const double t1 = c0.T[1];
  const double t2 = c0.T[2];
  const Matrix3 cross{{0, -t2, t1, t2, 0, -t0, -t1, t0, 0}};
  const Matrix3 essential = Product(cross, c0.R);
  MatrixNxPts cam0;
  MatrixNxPts cam1;
  double alpha = 0;
  double shiftX = 0;
  double shiftY = 0;
  const unsigned k = GNSFitEpipolarConstraint1stPass(
      count, points, cam0, cam1, pair, static_cast<unsigned short>(dxOffset), essential, residuals,
      &alpha, &shiftX, &shiftY);
  if (k == 0) {
    refuse();
    return;
  }
  GMSRadixSort_UndistPoints(k, &cam0, &cam1, residuals, 0);
  const auto kept = static_cast<unsigned>(static_cast<double>(static_cast<float>(k) * 0.6f) + 0.5);
  sSums sums;
  for (unsigned i = 0; i < kept; ++i) {
    sums.Add(LineOf(essential, cam1.At(0, i), cam1.At(1, i)), cam0.At(0, i), cam0.At(1, i));
  }
  if (!sums.Solve(kept, &alpha, &shiftX, &shiftY)) {
    refuse();
    return;
  }
  const double s = 1 + alpha;
  double px = -c0.f * shiftX / s;
  double py = -c0.f * shiftY / s;
  if (!std::isfinite(px) || !std::isfinite(py)) {
    refuse();
    return;
  }
  *scale = std::fabs(s - 1) > 0.03 ? 1 + std::copysign(static_cast<double>(0.03f), alpha) : s;
  py = Limited(py, 0.05f);
  px = Limited(px, 0.05f);
  *ppShiftX = px;
  *ppShiftY = py;
}

}  // namespace irisk
