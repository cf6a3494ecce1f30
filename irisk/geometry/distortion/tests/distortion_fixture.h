// Calibration records for the distortion tests, written byte by byte at the positions that the
// calibration memory uses, so that the driver's own reading of them is under test too.
#pragma once

#include <cstdint>
#include <cstring>

#include "irisk/records/distortion_records.h"

namespace irisk::testing {

template <typename T>
void Put(void* record, uint32_t offset, T value) {
  std::memcpy(static_cast<uint8_t*>(record) + offset, &value, sizeof value);
}

/// A lens as the newest calibration family (49926) describes it.
struct sLensSpec {
  double focalMm = 4.25;
  double maxRadiusMm = 3.0;
  double pixelUm = 1.22;
  double centresMm[4] = {0.012, -0.006, 0.010, -0.004};        // centre x, y, second centre x, y
  double intercepts[8] = {0, -0.3, 0.04, -0.002, 0, 0, 0, 0};  // percent, by power of r^2 (mm^2)
  double slopes[8] = {0, 0.01, 0.002, 0, 0, 0, 0, 0};          // percent per mm of image distance
  uint16_t outputSizes[3] = {};   // the other pairs' set: width, 4:3 height, 16:9 height
  uint16_t pairOneSizes[3] = {};  // the same for the pair of the wide camera alone
};

/// Where the extrinsic version puts the polynomial's coefficients in the distortion record.
enum class eCoefficientPlace { kPairTable, kSingle, kOlder };

inline sDistortionCalData Calibration(const sLensSpec& s, eCoefficientPlace place) {
  sDistortionCalData cal = {};
  cal.version = kDistCalVersionC306;
  Put(&cal, 4, s.focalMm);
  Put(&cal, 12, s.maxRadiusMm);
  Put(&cal, 428, s.pixelUm);
  for (unsigned i = 0; i < 4; ++i) {
    Put(&cal, 20 + 8 * i, s.centresMm[i]);
  }
  for (unsigned i = 0; i < 3; ++i) {
    Put(&cal, 1742 + 6 * i, s.outputSizes[i]);
    Put(&cal, 1744 + 6 * i, s.pairOneSizes[i]);
  }
  for (unsigned i = 0; i < 8; ++i) {
    switch (place) {
      case eCoefficientPlace::kPairTable:
        Put(&cal, 52 + 8 * i, s.intercepts[i]);
        Put(&cal, 116 + 8 * i, s.slopes[i]);
        break;
      case eCoefficientPlace::kSingle:
        Put(&cal, 36 + 4 * i, static_cast<float>(s.intercepts[i]));
        Put(&cal, 68 + 4 * i, static_cast<float>(s.slopes[i]));
        break;
      case eCoefficientPlace::kOlder:
        if (i > 0) {
          Put(&cal, 292 + 8 * (i - 1), s.intercepts[i]);
          Put(&cal, 356 + 8 * (i - 1), s.slopes[i]);
        }
        break;
    }
  }
  return cal;
}

/// Translation (mm) and rotation (degrees) of lens 1 against lens 0.
struct sPose {
  double t[3];
  double degrees[3];
};

/// An extrinsic record of the per-pair table form (0x9030), with `pair` valid.
inline sExtBaseCalData PairTableExtrinsics(uint32_t pair, const sPose& pose) {
  sExtBaseCalData ext = {};
  ext.version = 0x9030;
  for (unsigned k = 0; k < 3; ++k) {
    Put(&ext, 4 + 8 * pair + 24 * k, pose.t[k]);
    Put(&ext, 4 + 8 * pair + 24 * (3 + k), pose.degrees[k]);
  }
  Put(&ext, 148 + pair, uint8_t{1});
  return ext;
}

/// An extrinsic record of the single-precision form (0xC400).
inline sExtBaseCalData SingleExtrinsics(const sPose& pose) {
  sExtBaseCalData ext = {};
  ext.version = 0xC400;
  for (unsigned k = 0; k < 3; ++k) {
    Put(&ext, 4 + 4 * k, static_cast<float>(pose.t[k]));
    Put(&ext, 4 + 4 * (3 + k), static_cast<float>(pose.degrees[k]));
  }
  return ext;
}

/// An extrinsic record of the older double form (0x9020).
inline sExtBaseCalData DoubleExtrinsics(const sPose& pose) {
  sExtBaseCalData ext = {};
  ext.version = 0x9020;
  for (unsigned k = 0; k < 3; ++k) {
    Put(&ext, 4 + 8 * k, pose.t[k]);
    Put(&ext, 4 + 8 * (3 + k), pose.degrees[k]);
  }
  return ext;
}

}  // namespace irisk::testing
