// Quaternion and rotation-matrix arithmetic of the gyro stabilisation. Double precision throughout,
// except where a result is rounded to float on purpose: the matrices are consumed as floats by the
// warper, and their callers compare against values formed the same way.
#include "irisk/records/GVSMath.h"

#include <algorithm>
#include <cmath>

namespace irisk {
namespace {

// Below this norm a quaternion is returned as it is rather than divided by almost nothing.
constexpr double kNormFloor = 1e-8;

sQuaternion Normalised(sQuaternion q) {
  const double norm = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
  if (norm > kNormFloor) {
    return {q.w / norm, q.x / norm, q.y / norm, q.z / norm};
  }
  return q;
}

sQuaternion Hamilton(sQuaternion a, sQuaternion b) {
  return {
      a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
      a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

sQuaternion Conjugate(sQuaternion q) { return {q.w, -q.x, -q.y, -q.z}; }

float Product(double a, double b) { return static_cast<float>(a * b); }

}  // namespace

sQuaternion GVSMultiplyQuaternions(sQuaternion a, sQuaternion b) {
  return Normalised(Hamilton(a, b));
}

sQuaternion GVSMultiplyByInverseOfQuaternion(sQuaternion a, sQuaternion b) {
  return Normalised(Hamilton(Conjugate(b), a));
}

sQuaternion GVSInterpolateQuaternionsByAngle(sQuaternion q1, sQuaternion q2, float fraction,
                                             double maxCos) {
  const sQuaternion r = GVSMultiplyByInverseOfQuaternion(q2, q1);
  const double cosine = std::fabs(r.w);
  if (maxCos > cosine) {
    // acos(maxCos) is the largest rotation angle that one step may make.
    fraction = static_cast<float>(
        std::min<double>(fraction, std::acos(maxCos) / (2.0 * std::acos(cosine))));
  }
  if (cosine > 1.0) {
    return q1;
  }
  const double half = std::acos(r.w);
  const double sine = std::sin(half);
  const double scale = sine > kNormFloor ? std::sin(fraction * half) / sine : fraction;
  const sQuaternion partial =
      Normalised({std::cos(fraction * half), r.x * scale, r.y * scale, r.z * scale});
  return GVSMultiplyQuaternions(q1, partial);
}

sEulerAngles QuaternionToEulerAngle(sQuaternion q) {
  const double t = q.x * q.y + q.z * q.w;
  if (t > 0.499) {
    return {M_PI / 2, 0.0, 2.0 * std::atan2(q.x, q.w)};
  }
  if (t < -0.499) {
    return {-M_PI / 2, 0.0, -2.0 * std::atan2(q.x, q.w)};
  }
  return {std::asin(2.0 * t),
          std::atan2(2.0 * (q.w * q.x - q.y * q.z), 1.0 - 2.0 * q.x * q.x - 2.0 * q.z * q.z),
          std::atan2(2.0 * (q.w * q.y - q.x * q.z), 1.0 - 2.0 * q.y * q.y - 2.0 * q.z * q.z)};
}

sQuaternion GVSAlignQuaternion(sQuaternion q, const double* M) {
  const double s = std::sqrt(1.0 - q.w * q.w);
  if (!(s > 1e-10)) {
    return q;
  }
  // The unit axis, turned by M; the angle, held in w and s, stays.
  const float axis[3] = {static_cast<float>(q.x / s), static_cast<float>(q.y / s),
                         static_cast<float>(q.z / s)};
  double turned[3];
  for (int row = 0; row < 3; ++row) {
    turned[row] = static_cast<float>(M[3 * row] * axis[0] + M[3 * row + 1] * axis[1] +
                                     M[3 * row + 2] * axis[2]);
  }
  return {q.w, s * turned[0], s * turned[1], s * turned[2]};
}

void GVSRotationMatrixFromQuaternion(float* out, const sQuaternion* quaternion) {
  const sQuaternion& q = *quaternion;
  const float xx = Product(2 * q.x, q.x), yy = Product(2 * q.y, q.y), zz = Product(2 * q.z, q.z);
  const float xy = Product(2 * q.x, q.y), xz = Product(2 * q.x, q.z), yz = Product(2 * q.y, q.z);
  const float wx = Product(2 * q.w, q.x), wy = Product(2 * q.w, q.y), wz = Product(2 * q.w, q.z);
  const float m[9] = {1 - yy - zz, xy + wz,     xz - wy,  //
                      xy - wz,     1 - xx - zz, yz + wx,  //
                      xz + wy,     yz - wx,     1 - xx - yy};
  std::copy(m, m + 9, out);
}

void GVSRotationMatrixFromQuaternion(double* out, sQuaternion q) {
  float m[9];
  GVSRotationMatrixFromQuaternion(m, &q);
  std::copy(m, m + 9, out);
}

void GVSMatrix3x3Multiply(const float* A, const float* B, float* out) {
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) {
        sum += A[3 * row + k] * B[3 * k + column];
      }
      out[3 * row + column] = static_cast<float>(sum);
    }
  }
}

void RotationMatrixFromAngles(double* out, float a1, float a2, float a3) {
  constexpr float kRadiansPerDegree = static_cast<float>(0.017453292519943295);
  const float r1 = a1 * kRadiansPerDegree, r2 = a2 * kRadiansPerDegree, r3 = a3 * kRadiansPerDegree;
  // The single-precision sine and cosine of each angle, then the product in double.
  const float c1 = std::cos(r1), s1 = std::sin(r1);
  const float c2 = std::cos(r2), s2 = std::sin(r2);
  const float c3 = std::cos(r3), s3 = std::sin(r3);
  const double rx[9] = {1, 0, 0, 0, c1, s1, 0, -s1, c1};
  const double ry[9] = {c2, 0, s2, 0, 1, 0, -s2, 0, c2};
  const double rz[9] = {c3, s3, 0, -s3, c3, 0, 0, 0, 1};
  double zy[9];
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      zy[3 * row + column] = rz[3 * row] * ry[column] + rz[3 * row + 1] * ry[3 + column] +
                             rz[3 * row + 2] * ry[6 + column];
    }
  }
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      out[3 * row + column] = zy[3 * row] * rx[column] + zy[3 * row + 1] * rx[3 + column] +
                              zy[3 * row + 2] * rx[6 + column];
    }
  }
}

}  // namespace irisk
