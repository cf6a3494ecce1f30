// Angle units of the motion code. Sensors deliver degrees per second; the filters work in radians.
// Every conversion goes through these two factors, so that no component rounds them its own way.
#pragma once

namespace lumo::motion {

inline constexpr float kRadiansPerDegree = 0.017453292f;
inline constexpr float kDegreesPerRadian = 57.29578f;

constexpr float ToRadians(float degrees) { return degrees * kRadiansPerDegree; }
constexpr float ToDegrees(float radians) { return radians * kDegreesPerRadian; }

}  // namespace lumo::motion
