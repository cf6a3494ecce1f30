// The colour block's histogram and thumbnail statistics of one frame, as its block driver
// describes them to local tone mapping. The record holds the geometry and the addresses of three
// planes that the block wrote.
//
// Thumbnail samples are at least five 16-bit components: luma, then red, green and blue in the
// wide (P3) gamut, then a second luma for the bin sums. Full scale is 65535, or 32767.5 when the
// frame's `statsHalfRange` is set. A sample's components are adjacent; consecutive samples lie
// `thumbStride` components apart and a thumbnail row holds 32 samples.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

inline constexpr unsigned kHithThumbnailColumns = 32;
inline constexpr unsigned kHithThumbnailRows = 24;
inline constexpr unsigned kHithThumbnailComponents = 5;

struct sCLRProcHITHStat {
  uint32_t thumbSize;  // source size: height in bits 0-15, width in 16-31
  uint16_t thumbDecimationX;
  uint16_t thumbDecimationY;
  int32_t thumbStride;  // 16-bit components from one sample to the next
  uint16_t thumbBins;   // bins of the thumbnail luma histogram, 1-64
  uint16_t localBlockWidth;
  uint16_t localBlockHeight;
  uint8_t localShift;  // subsampling of the local histograms
  uint8_t reserved0;
  uint32_t globalSize;      // the global window: one dimension in each 16-bit half
  uint32_t thumbnailWords;  // length of the thumbnail plane, in 16-bit components
  const uint16_t* thumbnail;
  const uint16_t* localHistogramData;   // 48 blocks of 64 counts, in block order
  const uint32_t* globalHistogramData;  // 4 channels of 256 counts
};
ASSERT_OFFSET(sCLRProcHITHStat, thumbStride, 8);
ASSERT_OFFSET(sCLRProcHITHStat, thumbBins, 12);
ASSERT_OFFSET(sCLRProcHITHStat, localShift, 18);
ASSERT_OFFSET(sCLRProcHITHStat, globalSize, 20);
ASSERT_OFFSET(sCLRProcHITHStat, thumbnailWords, 24);
ASSERT_OFFSET(sCLRProcHITHStat, thumbnail, 32);
ASSERT_OFFSET(sCLRProcHITHStat, globalHistogramData, 48);
ASSERT_SIZE(sCLRProcHITHStat, 56);

}  // namespace irisk
