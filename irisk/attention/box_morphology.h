// Small float-map operations of the landmark post-processing: the 3 x 3 grey-level dilation and
// erosion that close the summed landmark map, and the bilinear crop-and-resize that views an n x n
// map through a window. Pure functions on the caller's maps; source and destination never overlap.
#pragma once

#include <cstdint>

#include "irisk/faces/detector/fw_detector_buffer.h"

namespace irisk {

/// The 3 x 3 maximum of `src` into `dst`, each border cell repeating its inner neighbour. Views of
/// fewer than 3 rows or columns, or of different sizes, are refused with an error and `dst` is
/// left as it was.
void fwDetectorDilateBox3x3(const FwDetectorBuffer& src, FwDetectorBuffer& dst);
/// The same with the minimum.
void fwDetectorErodeBox3x3(const FwDetectorBuffer& src, FwDetectorBuffer& dst);

/// Samples the n x n map `src` bilinearly at the centres of an n x n grid over the window
/// (x0, y0)-(x1, y1), given in fractions of the map; positions outside clamp to the edge cells.
/// The steps are in bytes, so that one channel of an interleaved map can be read. An n below 2 is
/// refused with an error and nothing is written.
void fwDetectorResampleHeatMap(const float* src, uint32_t srcColStep, uint32_t srcRowStride,
                               uint32_t n, float x0, float y0, float x1, float y1,
                               uint32_t dstColStep, uint32_t dstRowStride, float* dst);

/// The bilinear sample of the n x n map at (x, y), fractions of the map whose cell centres lie at
/// (k + 0.5) / n; outside the centres the edge cells hold. Position (p, q) lies p colStep + q
/// rowStride bytes from `map`. n must be at least 2.
float fwDetectorSampleMap(const float* map, uint32_t colStep, uint32_t rowStride, uint32_t n,
                          float x, float y);

}  // namespace irisk
