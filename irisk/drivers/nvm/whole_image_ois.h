// The stabilisation model that the whole-image parsers compute from a module's factory
// measurements: the fixed-point conversions, the axis angles and the mechanical hard stops of the
// first three layouts. A hard stop is where the lens meets its end in X or Y, in 1/256 µm,
// from the Hall readings taken there; it is never reported closer than 90 µm to the centre.
#pragma once

#include <cmath>
#include <cstdint>

#include "base/arithmetic.h"
#include "base/bounds.h"
#include "irisk/drivers/nvm/calibration_floats.h"
#include "irisk/records/lens_calibration.h"

namespace irisk::whole_image {

/// The stabilisation block of every layout (offsets within it; float16 values unless marked).
namespace torvi {
inline constexpr uint32_t kBiasReg = 2;  // big-endian register value
inline constexpr uint32_t kTrimX = 4;    // Hall offset trims, bytes
inline constexpr uint32_t kTrimY = 5;
inline constexpr uint32_t kFudge = 6;
inline constexpr uint32_t kCoilX = 8;  // coil sensitivities
inline constexpr uint32_t kCoilY = 10;
inline constexpr uint32_t kCoilAngleX = 12;  // f32 degrees
inline constexpr uint32_t kCoilAngleY = 16;
inline constexpr uint32_t kNeutralA = 24;  // neutral Hall positions
inline constexpr uint32_t kNeutralB = 26;
inline constexpr uint32_t kSensitivityA = 28;  // Hall sensitivities
inline constexpr uint32_t kSensitivityB = 30;
inline constexpr uint32_t kHallAngleA = 36;  // f32 degrees
inline constexpr uint32_t kHallAngleB = 40;
inline constexpr uint32_t kRatioXX = 48;  // the Hall coupling ratios
inline constexpr uint32_t kRatioXY = 50;
inline constexpr uint32_t kRatioYX = 52;
inline constexpr uint32_t kRatioYY = 54;
/// The stabilisation-to-focus interaction coefficients, in the record's order.
inline constexpr uint32_t kInteraction[4] = {56, 58, 32, 34};
}  // namespace torvi

/// The stabilisation re-calibration block: a flag byte and three float16 values.
namespace recal {
inline constexpr uint8_t kNeutralValid = 1u << 1;
inline constexpr uint8_t kFudgeValid = 1u << 2;
inline constexpr uint32_t kFudge = 2;
inline constexpr uint32_t kNeutralA = 4;
inline constexpr uint32_t kNeutralB = 6;
}  // namespace recal

/// `sOisCalData::oisFlags`: decoded by the newer formula, and the project's model computed.
inline constexpr uint8_t kNewCalculation = 1u << 3;
inline constexpr uint8_t kModelComputed = 1u << 6;

inline constexpr int32_t kHardStopDefault = 23040;  // 90 µm in 1/256 µm
inline constexpr double kPi = 3.141592653589793;
// The coupling correction of a hard stop: the coil's drive at a stop (1023 codes) in the
// coupling's 16 fraction bits.
inline constexpr double kStopCoupling = 1023.0 / 65536.0;

/// Towards zero, saturating at the 32-bit limits; NaN gives 0.
inline int32_t Trunc(double value) { return base::SaturatingCast<int32_t>(value); }
inline int16_t Trunc16(double value) { return base::SaturatingCast<int16_t>(value); }

/// Degrees to radians in double precision, kept as a float; the second form turns the axis
/// round by half a turn before the rounding.
inline float Radians(float degrees) { return static_cast<float>(double{degrees} * kPi / 180.0); }
inline float RadiansTurned(float degrees) {
  return static_cast<float>(double{degrees} * kPi / 180.0 - kPi);
}

/// A positive stop takes `value` only beyond +90 µm, a negative stop only beyond -90 µm. Written
/// out so that NaN keeps the default.
inline int32_t StopBeyond(double value, bool positive) {
  if (positive) {
    return value > kHardStopDefault ? Trunc(value) : kHardStopDefault;
  }
  return value < -kHardStopDefault ? Trunc(value) : -kHardStopDefault;
}

/// The four stops in the order they are computed.
enum eStop : uint8_t { kStopPX, kStopPY, kStopNX, kStopNY };

inline int32_t& StopOf(sOisCalData& cal, eStop stop) {
  switch (stop) {
    case kStopPX:
      return cal.hardStopPX;
    case kStopPY:
      return cal.hardStopPY;
    case kStopNX:
      return cal.hardStopNX;
    default:
      return cal.hardStopNY;
  }
}

inline void StopsDefault(sOisCalData& cal) {
  cal.hardStopPX = kHardStopDefault;
  cal.hardStopPY = kHardStopDefault;
  cal.hardStopNX = -kHardStopDefault;
  cal.hardStopNY = -kHardStopDefault;
}

/// The four stabilisation-to-focus interaction coefficients, float16 values of `torvi` at
/// `offsets`, into the record's two pairs.
inline void InteractionSet(sOisCalData& cal, base::ByteView torvi, const uint32_t (&offsets)[4]) {
  float* const targets[4] = {&cal.zulpCoefA[0], &cal.zulpCoefA[1], &cal.zulpCoefB[0],
                             &cal.zulpCoefB[1]};
  for (int i = 0; i < 4; ++i) {
    *targets[i] = Float16ToFloat32(torvi.U16(offsets[i]));
  }
}

/// One hard stop of the first three layouts: the Y term a = sa·H(ia) − neutralY/256 +
/// ka·k·couplingY and the X term b = sb·H(ib) − neutralX/256 + kb·k·couplingX, each truncated,
/// H being the Hall reading at its offset; t is the cosine for the X stops, the sine for Y.
struct sStopRow {
  eStop stop;
  uint8_t ia;
  int8_t sa, ka;
  uint8_t ib;
  int8_t sb, kb;
};

/// The stops of `rows` (four, in order) from the Hall readings of `torvi` and the gains, angles
/// and neutral positions already in `cal`. With `quadratic`, each stop is corrected by the
/// quadratic Hall terms at the position it first computes to.
inline void StopsCompute(base::ByteView torvi, const sStopRow (&rows)[4], sOisCalData& cal,
                         bool quadratic) {
  StopsDefault(cal);
  const double gainX = cal.hToMicrons[0] / 256;  // whole counts, as the fields are integers
  const double gainY = cal.hToMicrons[1] / 256;
  for (const sStopRow& row : rows) {
    const bool xStop = row.stop == kStopPX || row.stop == kStopNX;
    const auto hall = [&](uint8_t offset) {
      return static_cast<double>(static_cast<int16_t>(torvi.U16(offset)));
    };
    const int32_t a = Trunc(row.sa * hall(row.ia) - cal.neutralHallPosition[1] / 256 +
                            row.ka * kStopCoupling * cal.emCoupling[1]);
    const int32_t b = Trunc(row.sb * hall(row.ib) - cal.neutralHallPosition[0] / 256 +
                            row.kb * kStopCoupling * cal.emCoupling[0]);
    const float angleX = cal.radiansFromXtoH[0];
    const float angleY = cal.radiansFromXtoH[1];
    const double tX = xStop ? std::cos(angleX) : std::sin(angleX);
    const double tY = xStop ? std::cos(angleY) : std::sin(angleY);
    double value = gainY * a * tY + gainX * b * tX;
    if (quadratic) {
      const double u = Trunc(value) / 256.0;
      const float* q = xStop ? cal.zulp_H1_quad_x : cal.zulp_H0_quad_y;
      const auto c = static_cast<float>(q[0] * u + q[1] * u * u);
      value = xStop ? gainX * tX * b + (gainY * tY + c) * a : gainY * tY * a + (gainX * tX + c) * b;
    }
    StopOf(cal, row.stop) = StopBeyond(value, row.stop == kStopPX || row.stop == kStopPY);
  }
}

}  // namespace irisk::whole_image
