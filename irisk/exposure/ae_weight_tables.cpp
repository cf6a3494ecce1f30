/*
 * Builds the fixed 16 x 16 weight tables at compile time by mirroring their upper halves, and
 * exposes them through const references, so readers use one shared copy and nothing is computed at
 * startup. The region map is spelled out in full, and the one writable table starts at zero.
 */
#include "irisk/exposure/ae_weight_tables.h"

namespace irisk {

namespace {

// Each table is given by its upper half; the lower half mirrors it.
constexpr uint16_t kCentreHalf[8][kAEWeightSide] = {
    {25, 30, 35, 40, 44, 47, 50, 51, 51, 50, 47, 44, 40, 35, 30, 25},
    {30, 36, 42, 47, 52, 56, 59, 61, 61, 59, 56, 52, 47, 42, 36, 30},
    {35, 42, 48, 55, 61, 65, 69, 71, 71, 69, 65, 61, 55, 48, 42, 35},
    {40, 47, 55, 62, 69, 74, 78, 80, 80, 78, 74, 69, 62, 55, 47, 40},
    {44, 52, 61, 69, 76, 82, 86, 88, 88, 86, 82, 76, 69, 61, 52, 44},
    {47, 56, 65, 74, 82, 88, 93, 95, 95, 93, 88, 82, 74, 65, 56, 47},
    {50, 59, 69, 78, 86, 93, 98, 100, 100, 98, 93, 86, 78, 69, 59, 50},
    {51, 61, 71, 80, 88, 95, 100, 103, 103, 100, 95, 88, 80, 71, 61, 51},
};

// The weight rises from 91 in the corners to a plateau at 256, full weight, so the middle tiles
// count equally, unlike the centre table, which keeps rising to 103.
constexpr uint16_t kSpatialHalf[8][kAEWeightSide] = {
    {91, 110, 128, 146, 161, 172, 183, 187, 187, 183, 172, 161, 146, 128, 110, 91},
    {110, 132, 154, 172, 190, 205, 216, 223, 223, 216, 205, 190, 172, 154, 132, 110},
    {128, 154, 176, 201, 223, 238, 252, 256, 256, 252, 238, 223, 201, 176, 154, 128},
    {146, 172, 201, 227, 252, 256, 256, 256, 256, 256, 256, 252, 227, 201, 172, 146},
    {161, 190, 223, 252, 256, 256, 256, 256, 256, 256, 256, 256, 252, 223, 190, 161},
    {172, 205, 238, 256, 256, 256, 256, 256, 256, 256, 256, 256, 256, 238, 205, 172},
    {183, 216, 252, 256, 256, 256, 256, 256, 256, 256, 256, 256, 256, 252, 216, 183},
    {187, 223, 256, 256, 256, 256, 256, 256, 256, 256, 256, 256, 256, 256, 223, 187},
};

// Only rows are mirrored: row 0 also fills row 15, and row 7 fills row 8. Left-right symmetry must
// already be in the typed rows, so an edit to column c needs the same edit in column 15 - c.
template <typename T>
constexpr auto Mirrored(const T (&half)[8][kAEWeightSide]) {
  // A function cannot return a bare array, so the struct carries it out.
  struct Table {
    T rows[kAEWeightSide][kAEWeightSide];
  } table{};
  for (unsigned r = 0; r < 8; ++r) {
    for (unsigned c = 0; c < kAEWeightSide; ++c) {
      table.rows[r][c] = half[r][c];
      table.rows[kAEWeightSide - 1 - r][c] = half[r][c];
    }
  }
  return table;
}

constexpr auto kCentre = Mirrored(kCentreHalf);
constexpr auto kSpatial = Mirrored(kSpatialHalf);

}  // namespace

const uint16_t (&kAECentreWeights)[kAEWeightSide][kAEWeightSide] = kCentre.rows;
const uint16_t (&spatialFDAEWeights)[kAEWeightSide][kAEWeightSide] = kSpatial.rows;

// Regions 1 to 8 run clockwise from the left edge, 16 tiles each; the ring has 32 and the centre
// 16. Top and bottom carry different numbers, so mirroring would not work here.
const uint8_t kAESceneRegions[kAEWeightSide][kAEWeightSide] = {
    {0, 0, 0, 0, 0, 0, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0},
    {0, 0, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 0, 0},
    {0, 0, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 0, 0},
    {0, 0, 2, 2, 2, 2, 9, 9, 9, 9, 4, 4, 4, 4, 0, 0},
    {0, 0, 2, 2, 2, 2, 9, 9, 9, 9, 4, 4, 4, 4, 0, 0},
    {1, 1, 1, 1, 9, 9, 10, 10, 10, 10, 9, 9, 5, 5, 5, 5},
    {1, 1, 1, 1, 9, 9, 10, 10, 10, 10, 9, 9, 5, 5, 5, 5},
    {1, 1, 1, 1, 9, 9, 10, 10, 10, 10, 9, 9, 5, 5, 5, 5},
    {1, 1, 1, 1, 9, 9, 10, 10, 10, 10, 9, 9, 5, 5, 5, 5},
    {0, 0, 8, 8, 8, 8, 9, 9, 9, 9, 6, 6, 6, 6, 0, 0},
    {0, 0, 8, 8, 8, 8, 9, 9, 9, 9, 6, 6, 6, 6, 0, 0},
    {0, 0, 8, 8, 8, 8, 7, 7, 7, 7, 6, 6, 6, 6, 0, 0},
    {0, 0, 8, 8, 8, 8, 7, 7, 7, 7, 6, 6, 6, 6, 0, 0},
    {0, 0, 0, 0, 0, 0, 7, 7, 7, 7, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 7, 7, 7, 7, 0, 0, 0, 0, 0, 0},
};

}  // namespace irisk

namespace irisk {

// Holds no usable weights until it is first filled: a weighted mean taken earlier would have a
// weight sum of 0.
uint16_t centerWeightFDAE[kAEWeightSide][kAEWeightSide] = {};

}  // namespace irisk
