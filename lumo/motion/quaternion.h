// Attitude quaternions, stored (x, y, z, w).
//
// The motion filters compose rotations with `Product(a, b)`, which is the Hamilton product b * a:
// applying an increment r to an attitude q is q' = Product(quat(r), q) = q * quat(r), so the
// increment acts in the body frame, where the gyro measures it. Every product is renormalised, so
// rounding cannot walk the attitude off the unit sphere.
#pragma once

#include "lumo/motion/vec3.h"

namespace lumo::motion {

struct sQuat {
  float x = 0;
  float y = 0;
  float z = 0;
  float w = 1;

  constexpr sVec3 vector() const { return {x, y, z}; }
};

/// `q` divided by its norm when that differs from 1 by at least one float epsilon; norm 0 gives
/// the identity.
sQuat Normalize(sQuat q);

/// The Hamilton product b * a, normalised.
sQuat Product(sQuat a, sQuat b);

constexpr sQuat Conjugate(sQuat q) { return {-q.x, -q.y, -q.z, q.w}; }

/// The unit quaternion of a rotation vector (axis times angle in radians).
sQuat FromRotationVector(sVec3 r);

/// The world's down direction (0, 0, -1) seen in the body frame of attitude `q`, the body-to-world
/// rotation: what a still accelerometer reads, in g, with the firmware's sign (z = -1 lying flat).
constexpr sVec3 PredictedGravity(sQuat q) {
  return {2 * (q.w * q.y - q.x * q.z), -2 * (q.y * q.z + q.x * q.w),
          2 * (q.x * q.x + q.y * q.y) - 1};
}

/// `v` in body coordinates carried into the world by the body-to-world attitude `q`.
sVec3 RotateToWorld(sQuat q, sVec3 v);

}  // namespace lumo::motion
