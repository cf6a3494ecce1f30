// Three-vectors of single floats for the motion filters. Plain values: nothing allocates or
// blocks, and all may run anywhere.
#pragma once

#include <cmath>

namespace lumo::motion {

struct sVec3 {
  float x = 0;
  float y = 0;
  float z = 0;

  constexpr float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
};

constexpr sVec3 operator+(sVec3 a, sVec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr sVec3 operator-(sVec3 a, sVec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr sVec3 operator-(sVec3 a) { return {-a.x, -a.y, -a.z}; }
constexpr sVec3 operator*(sVec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
constexpr sVec3 operator*(float s, sVec3 a) { return a * s; }
constexpr sVec3& operator+=(sVec3& a, sVec3 b) { return a = a + b; }
constexpr sVec3& operator-=(sVec3& a, sVec3 b) { return a = a - b; }

constexpr float Dot(sVec3 a, sVec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr sVec3 Cross(sVec3 a, sVec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Norm(sVec3 a) { return std::sqrt(Dot(a, a)); }

/// `a` scaled to unit length; the zero vector stays zero.
inline sVec3 Normalized(sVec3 a) {
  const float n = Norm(a);
  return n > 0 ? a * (1 / n) : a;
}

/// The largest of the three components.
constexpr float MaxComponent(sVec3 a) {
  const float xy = a.x > a.y ? a.x : a.y;
  return xy > a.z ? xy : a.z;
}
inline float MaxAbsComponent(sVec3 a) {
  return MaxComponent({std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)});
}

/// A 3 x 3 matrix, row-major.
struct sMat3 {
  float m[3][3] = {};

  static constexpr sMat3 Identity() { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }
};

constexpr sVec3 operator*(const sMat3& a, sVec3 v) {
  return {a.m[0][0] * v.x + a.m[0][1] * v.y + a.m[0][2] * v.z,
          a.m[1][0] * v.x + a.m[1][1] * v.y + a.m[1][2] * v.z,
          a.m[2][0] * v.x + a.m[2][1] * v.y + a.m[2][2] * v.z};
}

/// [v]x, the matrix of the cross product v x (.): also how a direction seen in the body moves
/// under a small body rotation, and so the measurement matrix of a direction.
constexpr sMat3 CrossMatrix(sVec3 v) { return {{{0, -v.z, v.y}, {v.z, 0, -v.x}, {-v.y, v.x, 0}}}; }

/// The rotation by the rotation vector `r` (axis times angle in radians):
/// I + (sin a / a)[r]x + ((1 - cos a) / a^2)[r]x^2, the identity for a = 0.
sMat3 RotationMatrix(sVec3 r);

}  // namespace lumo::motion
