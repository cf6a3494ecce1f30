// What the face and body tracker's steps share: the debug switch, what a slot holds, the least
// weight that counts, and the likeness of two rectangles.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/arithmetic.h"
#include "irisk/exposure/CJolvekAETracking.h"

namespace irisk::jolvek_tracking {

constexpr float kMinWeight = 1.0f / 256;

inline bool Logs(uint32_t bits) { return (JOLVEKv2DebugFlags() & bits) != 0; }

inline bool IsFace(const ts_JOLVEKAE_TrackedObject& s) { return s.id != 0 && s.kind == 0; }
inline bool IsBody(const ts_JOLVEKAE_TrackedObject& s) { return s.id != 0 && s.kind == 1; }

/// A value of the debug record: truncated towards zero as a signed word, so that a rectangle that
/// starts left of or above the grid keeps its sign.
inline uint32_t DebugWord(float v) {
  return static_cast<uint32_t>(base::SaturatingCast<int32_t>(v));
}

/// The likeness of two rectangles by size and place, 0 when they are far apart.
inline float PositionScore(const ts_JOLVEKAE_TrackedObject& s, float x, float y, float w, float h,
                           bool wide) {
  float sw = w + s.width;
  float sh = h + s.height;
  if (wide) {
    sw = std::max(2 * sw, 0.4f);
    sh = std::max(2 * sh, 0.4f);
  }
  if (sw <= 0 || sh <= 0) {
    return 0;
  }
  const float a = 1 - std::fabs(s.width - w) / sw;
  const float b = 1 - std::fabs(s.height - h) / sh;
  const float c = 1 - std::fabs(s.x - x) / sw;
  const float d = 1 - std::fabs(s.y - y) / sh;
  return (a > 0 && b > 0 && c > 0 && d > 0) ? a * b * c * d : 0.0f;
}

}  // namespace irisk::jolvek_tracking
