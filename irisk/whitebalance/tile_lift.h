// The small lift that the generation-12 white balance adds to a tile's mean before it takes the
// tile's chroma: larger for dark tiles, whose few counts carry more noise. Pure; safe in any
// context.
#pragma once

#include "base/arithmetic.h"
#include "irisk/whitebalance/curve_evaluators.h"

namespace irisk {

/// The lift by the tile mean in 1/256 (y in 1/256 as well).
inline constexpr sTuningCurvePoint kTileLift = {4, {0, 1280, 3840, 65280}, {25, 77, 128, 128}};

/// Where the lift curve turns flat, to its end and past it.
inline constexpr uint32_t kTileLiftFlatFrom = kTileLift.x[2];
static_assert(kTileLift.count == 4 && kTileLift.y[2] == kTileLift.y[3] && kTileLift.y[3] == 128,
              "the flat tail of the lift must be a power of two high");

/// A tile mean (0 to 255, in counts of the statistics) with its lift.
///
/// Most tiles of a frame are bright enough to lie on the curve's flat tail. There the curve gives
/// t y + (1 - t) y for some t in [0, 1], and with y a power of two both products are exact and
/// their sum rounds to y itself, so the tail's weight is exactly 128 / 256 and needs no walk of the
/// curve.
inline float TileMeanLifted(float mean) {
  const float q = 256.0f * mean + 0.5f;
  if (q >= static_cast<float>(kTileLiftFlatFrom)) {
    return mean + 0.5f;
  }
  return mean + TuningCurveWeight(kTileLift, base::ClampedCast<uint32_t>(q, 0, UINT32_MAX, 0));
}

}  // namespace irisk
