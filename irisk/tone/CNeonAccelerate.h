// Grid operations of local tone mapping over the curves of all blocks at once.
#pragma once

namespace irisk {

class CNeonAccelerate {
 public:
  /// Smooths the block curves across the grid, in place: each pass runs a three-tap kernel
  /// {1, weight, 1} / (weight + 2) along the rows, then along the columns, with the edge value
  /// standing in for the missing neighbour and the edge rows and columns done twice. Level 0 of
  /// every curve stays. `curves` holds `rows` x `columns` curves of `levels` values, block-major.
  static void levelSmooth(float* curves, int rows, int columns, int levels, float weight,
                          int passes);
};

}  // namespace irisk
