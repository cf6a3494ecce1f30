// The high-pass processing (HPP) grid tables. For each cell of an 8 x 6 grid over the image, a
// 65-entry table of the local slope of the cell's composite tone curve, read at the levels
// 0, 1024, ..., 65536 of its output: where the tone curve stretches the signal the slope is
// steep, where it compresses it the slope is shallow.
#pragma once

#include <cstdint>

namespace irisk {

inline constexpr int kHppCellsAcross = 8;
inline constexpr int kHppCellsDown = 6;
inline constexpr int kHppCellEntries = 65;

/// Fills 6 rows of 8 cell tables; a row of `out` starts `outStride` u16 after the last, and a row
/// of `cells` `cellsStride` u16 after the last (records of 65 u16, 92 when `wide`). The three
/// curves are 257 nodes on 0, 256, ..., 65536. Without `useGrid` every cell gets the table of an
/// identity cell curve. `kLanes` is the number of levels at which the composite curve is
/// evaluated at once; the tables do not depend on it.
template <int kLanes>
void AccelerateVE_hpp_compute(uint16_t* out, int outStride, const uint16_t* cells, int cellsStride,
                              const uint32_t* midCurve, const uint32_t* inputCurve,
                              const uint32_t* outputCurve, bool wide, float frameGain,
                              float toneGain, bool useGrid);

}  // namespace irisk
