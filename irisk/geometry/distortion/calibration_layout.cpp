/*
 * Turns raw calibration records into plain values: a version selects byte positions, and the bytes
 * there are copied out and widened to double where needed. A distortion record's own version
 * places its focal length, radius, pixel size and centres, while its polynomial coefficients are
 * placed by the version of the extrinsic record. No state is kept between calls. Unlisted versions
 * fall through to a default layout instead of failing, so CalVersionAccepted has to be asked
 * before the distortion values are used.
 */
#include "irisk/geometry/distortion/calibration_layout.h"

#include <cstring>

namespace irisk::distortion {
namespace {

/// Positions from the start of the record, in bytes.
struct sCalLayout {
  uint32_t focal;
  uint32_t radius;
  uint32_t pixel;  // always a double
  uint32_t centres[4];
  bool single;  // focal, radius and centres are floats
};

constexpr sCalLayout kLayoutC306 = {4, 12, 428, {20, 28, 36, 44}, false};
constexpr sCalLayout kLayoutSingle = {12, 16, 1716, {20, 24, 28, 32}, true};
constexpr sCalLayout kLayoutOther = {20, 28, 1716, {36, 44, 52, 60}, false};

constexpr uint32_t kPostureFlag = 1740;
// The two sets interleave: each size here lies 2 bytes after its counterpart in the other set, and
// the next one 6 bytes on.
constexpr uint32_t kOutputSizesPairOne[3] = {1744, 1750, 1756};
constexpr uint32_t kOutputSizesOther[3] = {1742, 1748, 1754};
/// Versions above this one carry the posture flag.
constexpr uint32_t kPostureFlagAfter = 49922;

// Extrinsic record versions and positions.
constexpr uint32_t kExtFixedDouble[] = {0x6550, 0x9010, 0x9020, 0xC300};
constexpr uint32_t kExtOrientationVersion = 0xC300;
constexpr uint32_t kExtOrientationFlag = 108;
constexpr uint32_t kExtSingle = 0xC400;
// One byte per table column. The table starts at byte 4 and takes 6 x 24 = 144 bytes, so it ends
// exactly here.
constexpr uint32_t kExtTableValid = 148;

// Coefficient positions by extrinsic version.
constexpr uint32_t kExtPairTable = 0x9030;

template <typename T>
T At(const void* record, uint32_t offset) {
  T value;
  // Positions such as the double at 428 are not multiples of 8, hence a copy and not a cast
  // pointer. The caller keeps offset + sizeof(T) within the record.
  std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof value);
  return value;
}

const sCalLayout& LayoutOf(uint32_t version) {
  if (version == kDistCalVersionC306) {
    return kLayoutC306;
  }
  return version == kDistCalVersionSingle ? kLayoutSingle : kLayoutOther;
}

double Real(const void* record, uint32_t offset, bool single) {
  return single ? At<float>(record, offset) : At<double>(record, offset);
}

}  // namespace

bool CalVersionAccepted(uint32_t version) {
  return (version >= kDistCalVersionFirst && version <= kDistCalVersionC306) ||
         version == kDistCalVersionSingle;
}

sCalValues CalRead(const sDistortionCalData& cal) {
  const sCalLayout& layout = LayoutOf(cal.version);
  sCalValues v = {};
  v.focalMm = Real(&cal, layout.focal, layout.single);
  v.maxRadiusMm = Real(&cal, layout.radius, layout.single);
  v.pixelSizeUm = At<double>(&cal, layout.pixel);
  for (unsigned i = 0; i < 4; ++i) {
    v.centres[i] = Real(&cal, layout.centres[i], layout.single);
  }
  // The version is tested first, so byte 1740 is not read from records up to 49922; only the value
  // 1 sets the flag.
  v.postureFlag = cal.version > kPostureFlagAfter && At<uint8_t>(&cal, kPostureFlag) == 1;
  return v;
}

void CalCentres(const sDistortionCalData& cal, double pixelMm, uint32_t width, uint32_t height,
                sFloatPair* centre, sFloatPair* centre2) {
  const sCalValues v = CalRead(cal);
  // Halves round up: 4032 gives 2016, 4033 gives 2017. With a zero pixelMm both centres fall on
  // this point.
  const auto halfW = static_cast<float>((width + 1) >> 1);
  const auto halfH = static_cast<float>((height + 1) >> 1);
  *centre = {static_cast<float>(Ratio(v.centres[0], pixelMm)) + halfW,
             static_cast<float>(Ratio(v.centres[1], pixelMm)) + halfH};
  *centre2 = {static_cast<float>(Ratio(v.centres[2], pixelMm)) + halfW,
              static_cast<float>(Ratio(v.centres[3], pixelMm)) + halfH};
}

bool CalOutputSizes(const sDistortionCalData& cal, bool pairOne, uint16_t sizes[3]) {
  const uint32_t* at = pairOne ? kOutputSizesPairOne : kOutputSizesOther;
  bool all = true;
  for (unsigned i = 0; i < 3; ++i) {
    // Stored before the test, so all three sizes are written even when the result is false.
    sizes[i] = At<uint16_t>(&cal, at[i]);
    all = all && sizes[i] != 0;
  }
  return all;
}

void CalCoefficients(const sDistortionCalData& cal, uint32_t extVersion,
                     double intercepts[kCoefficients], double slopes[kCoefficients]) {
  if (extVersion == kExtSingle) {
    for (unsigned i = 0; i < kCoefficients; ++i) {
      intercepts[i] = At<float>(&cal, 36 + 4 * i);
      slopes[i] = At<float>(&cal, 68 + 4 * i);
    }
    return;
  }
  if (extVersion == kExtPairTable) {
    for (unsigned i = 0; i < kCoefficients; ++i) {
      intercepts[i] = At<double>(&cal, 52 + 8 * i);
      slopes[i] = At<double>(&cal, 116 + 8 * i);
    }
    return;
  }
  // The older records have no constant term.
  intercepts[0] = 0;
  slopes[0] = 0;
  // Term 0 is not stored, so term i sits at index i - 1: intercepts 1 to 7 fill bytes 292 to 347.
  for (unsigned i = 1; i < kCoefficients; ++i) {
    intercepts[i] = At<double>(&cal, 292 + 8 * (i - 1));
    slopes[i] = At<double>(&cal, 356 + 8 * (i - 1));
  }
}

eExtRead ExtRead(const sExtBaseCalData& ext, uint32_t pair, uint32_t lens, sDistExtCalData* out) {
  // Version and flag are written whatever the outcome; params stay untouched on kBadLens and
  // kMissing.
  out->version = ext.version;
  out->orientationFlag = 0;
  for (uint32_t fixed : kExtFixedDouble) {
    // These versions hold a single pose, so pair and lens are ignored.
    if (ext.version == fixed) {
      for (unsigned k = 0; k < 6; ++k) {
        out->params[k] = At<double>(&ext, 4 + 8 * k);
      }
      if (ext.version == kExtOrientationVersion) {
        out->orientationFlag = At<uint32_t>(&ext, kExtOrientationFlag);
      }
      return eExtRead::kValid;
    }
  }
  if (ext.version == kExtSingle) {
    for (unsigned k = 0; k < 6; ++k) {
      out->params[k] = At<float>(&ext, 4 + 4 * k);
    }
    return eExtRead::kValid;
  }
  // A table of pairs. Pairs beyond the table take column 0 for lenses 0 and 1, column 1 for 2.
  uint32_t column = pair;
  if (lens > kDistLens2) {
    return eExtRead::kBadLens;
  }
  // Keeps column within 0 to 2: pair 3 with lens 2 reads column 1.
  if (pair >= kLensPairCount) {
    column = lens == kDistLens2 ? 1 : 0;
  }
  if (At<uint8_t>(&ext, kExtTableValid + column) == 0) {
    return eExtRead::kMissing;
  }
  // Each parameter is a row of three doubles, one per column: column 2, k = 1 is read at 4 + 16 +
  // 24 = 44.
  for (unsigned k = 0; k < 6; ++k) {
    out->params[k] = At<double>(&ext, 4 + 8 * column + 24 * k);
  }
  return eExtRead::kValid;
}

}  // namespace irisk::distortion
