// Quaternion and rotation-matrix arithmetic of the motion filters.

#include "lumo/motion/quaternion.h"

#include <cfloat>

namespace lumo::motion {

sMat3 RotationMatrix(sVec3 r) {
  const float angle = Norm(r);
  sMat3 out = sMat3::Identity();
  if (angle == 0) {
    return out;
  }
  const float s = std::sin(angle) / angle;
  const float c = (1 - std::cos(angle)) / (angle * angle);
  // [r]x, the cross-product matrix, and its square r r^T - |r|^2 I.
  const sMat3 k = CrossMatrix(r);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const float k2 = r[i] * r[j] - (i == j ? angle * angle : 0);
      out.m[i][j] += s * k.m[i][j] + c * k2;
    }
  }
  return out;
}

sQuat Normalize(sQuat q) {
  const float norm = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (norm == 0) {
    return {};
  }
  if (std::fabs(norm - 1) < FLT_EPSILON) {
    return q;
  }
  return {q.x / norm, q.y / norm, q.z / norm, q.w / norm};
}

sQuat Product(sQuat a, sQuat b) {
  return Normalize({a.w * b.x + a.x * b.w + a.z * b.y - a.y * b.z,
                    a.w * b.y + a.y * b.w + a.x * b.z - a.z * b.x,
                    a.w * b.z + a.z * b.w + a.y * b.x - a.x * b.y,
                    a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z});
}

sQuat FromRotationVector(sVec3 r) {
  const float half = Norm(r) / 2;
  const sVec3 v = half == 0 ? r * 0.5f : r * (std::sin(half) / half / 2);
  return Normalize({v.x, v.y, v.z, std::cos(half)});
}

sVec3 RotateToWorld(sQuat q, sVec3 v) {
  // q v q*, written out: v + 2 w (u x v) + 2 u x (u x v) with u the vector part.
  const sVec3 u = q.vector();
  const sVec3 t = 2 * Cross(u, v);
  return v + q.w * t + Cross(u, t);
}

}  // namespace lumo::motion
