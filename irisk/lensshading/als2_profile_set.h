// The host's profile set of the second adaptive lens shading: up to 63 shading profiles, each
// rebuilt from a two-component decomposition over a basis grid of at most 65 x 49 points, with
// the white point that each profile was calibrated at and the lists of candidates by scene level.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

inline constexpr unsigned kALS2Profiles = 63;
inline constexpr unsigned kALS2GridColumns = 65;
inline constexpr unsigned kALS2GridRows = 49;
inline constexpr unsigned kALS2BasisPoints = kALS2GridColumns * kALS2GridRows;

/// One plane's maps: map(i) = mean[i] + coeff[0][i] basis[0] + coeff[1][i] basis[1], scaled.
struct sALSDecomp {
  uint16_t mean[kALS2Profiles];  // 32768 = 1.0
  int16_t offset;
  uint16_t scale;
  uint16_t basis[2][kALS2BasisPoints];  // row after row over the basis grid
  int16_t coeff[2][kALS2Profiles];      // the first coefficient of every profile, then the second
  uint16_t coeffScale;
};
ASSERT_OFFSET(sALSDecomp, offset, 126);
ASSERT_OFFSET(sALSDecomp, basis, 130);
ASSERT_OFFSET(sALSDecomp, coeff, 12870);
ASSERT_SIZE(sALSDecomp, 13124);

struct sCIspCmdChAls2ProfileSet {
  uint8_t reserved[16];  // the command's own header
  uint32_t levelHigh;    // a scene level at or above it takes list 1
  uint32_t levelLow;     // below it (and few counts) every profile is a candidate
  uint16_t countLimit;   // above it list 2 is taken
  uint16_t allCount;     // profiles scored when all are candidates
  uint16_t list1Count;
  uint16_t list1[kALS2Profiles];
  uint16_t list2Count;
  uint16_t list2[kALS2Profiles];
  sALSDecomp a;  // plane 2
  sALSDecomp b;  // plane 3
  uint16_t gridX[kALS2GridColumns];
  uint16_t gridY[kALS2GridRows];
  uint16_t gridWidth;
  uint16_t gridHeight;
  uint16_t profileCount;  // profiles whose thumbnail maps are built
  uint16_t reserved1;
  uint32_t whitePoint[2][kALS2Profiles];  // x of every profile, then y; 27 fraction bits
};
ASSERT_OFFSET(sCIspCmdChAls2ProfileSet, levelHigh, 16);
ASSERT_OFFSET(sCIspCmdChAls2ProfileSet, list1, 30);
ASSERT_OFFSET(sCIspCmdChAls2ProfileSet, list2Count, 156);
ASSERT_OFFSET(sCIspCmdChAls2ProfileSet, a, 284);
ASSERT_OFFSET(sCIspCmdChAls2ProfileSet, b, 13408);
ASSERT_OFFSET(sCIspCmdChAls2ProfileSet, gridX, 26532);
ASSERT_OFFSET(sCIspCmdChAls2ProfileSet, gridY, 26662);
ASSERT_OFFSET(sCIspCmdChAls2ProfileSet, gridWidth, 26760);
ASSERT_OFFSET(sCIspCmdChAls2ProfileSet, profileCount, 26764);
ASSERT_OFFSET(sCIspCmdChAls2ProfileSet, whitePoint, 26768);
ASSERT_SIZE(sCIspCmdChAls2ProfileSet, 27272);

/// Whether every count, index and grid of a set lies within its tables.
bool ALS2ProfileSetValid(const sCIspCmdChAls2ProfileSet& set);

}  // namespace irisk
