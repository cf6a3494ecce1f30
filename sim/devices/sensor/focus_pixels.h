// Where a phase-detection sensor's focus pixels lie. Each lattice is one kind of focus pixel: the
// two halves of a horizontal pair (H0, H1), which see the scene through the left and the right
// half of the lens pupil, and the two halves of a vertical pair (V0, V1), which see it through
// the upper and the lower half. A lattice is count_x x count_y sites from (x, y), step_x and
// step_y apart, in pixels of the full array. The measurement grid is the focus engine's: one cell
// holds a site of each kind that its pattern repeats, and the engine writes one sample per site.
//
// The focus engine's plane holds two lines for each grid row: the upper line of the horizontal
// pairs and the lower line of the vertical pairs, interleaved with a lag that the pattern sets
// (pdaf_optics.h gives the placement).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace sim {

struct FocusPixels {
  enum Kind : uint8_t { kH0 = 0, kH1 = 1, kV0 = 2, kV1 = 3 };
  struct Lattice {
    Kind kind;
    uint32_t x, y;
    uint32_t count_x, count_y;
    uint32_t step_x, step_y;

    bool Holds(uint32_t px, uint32_t py) const;
  };
  struct Grid {
    uint32_t x, y;
    uint32_t count_x, count_y;
    uint32_t step_x, step_y;
  };

  std::array<Lattice, 4> lattices;
  Grid grid;
  uint32_t lag;  // lines by which the lower lines trail the upper ones in the engine's plane

  /// The kind of the focus pixel at (x, y) of the full array, if one lies there.
  std::optional<Kind> KindAt(uint32_t x, uint32_t y) const;

  /// The IMX403's 1 x 1 arrangement: the horizontal pairs along rows 4 pixels apart, H0 and H1
  /// alternating every 8 pixels, and the vertical pairs on the columns between them, V1 and V0
  /// alternating every 4 rows.
  static const FocusPixels& Imx403();
};

inline bool FocusPixels::Lattice::Holds(uint32_t px, uint32_t py) const {
  if (px < x || py < y || step_x == 0 || step_y == 0) {
    return false;
  }
  const uint32_t dx = px - x;
  const uint32_t dy = py - y;
  return dx % step_x == 0 && dy % step_y == 0 && dx / step_x < count_x && dy / step_y < count_y;
}

inline std::optional<FocusPixels::Kind> FocusPixels::KindAt(uint32_t x, uint32_t y) const {
  for (const Lattice& lattice : lattices) {
    if (lattice.Holds(x, y)) {
      return lattice.kind;
    }
  }
  return std::nullopt;
}

inline const FocusPixels& FocusPixels::Imx403() {
  static constexpr FocusPixels kImx403{
      .lattices = {{{kV1, 22, 13, 524, 394, 8, 8},
                    {kH0, 18, 15, 262, 788, 16, 4},
                    {kH1, 26, 15, 262, 788, 16, 4},
                    {kV0, 22, 17, 524, 394, 8, 8}}},
      .grid = {18, 13, 524, 788, 8, 4},
      .lag = 3,
  };
  return kImx403;
}

}  // namespace sim
