// The lens control's sections of the host metadata: the stabiliser's sample log with the motion
// samples of the frame (section 13), the focus servo log (25) and its short form (56), the three
// per-frame statistics records (49, 50, 51). Its fields of the frame description (section 0) are
// named in `sCIspMetaDataSharedInput`. The driver keeps images of these sections and copies them
// into each frame's record. Little-endian; 64-bit values are stored as halves (host_word64.h).
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/host_metadata.h"
#include "irisk/abi/host_word64.h"

namespace irisk {

inline constexpr unsigned kHostMetaOisSamples = 13;
inline constexpr unsigned kHostMetaApsSamples = 25;
inline constexpr unsigned kHostMetaOrientationStatistics = 49;
inline constexpr unsigned kHostMetaApsStatistics = 50;
inline constexpr unsigned kHostMetaOisStatistics = 51;
inline constexpr unsigned kHostMetaApsReducedSamples = 56;
inline constexpr unsigned kHostMetaLensTsd = 3;  // the focus section; its byte 3392
inline constexpr unsigned kHostMetaLensTsdByte = 3392;

inline constexpr uint16_t kLensSampleSlots = 510;
inline constexpr uint16_t kLensMotionSlots = 110;

/// One stabiliser sample: where the loop held the lens and what it read.
struct sLensOisSample {
  sHostU64 ispTime;
  int32_t target[2];  // Q8 µm
  uint16_t raw[4];    // Hall 1, Hall 2, actuator 1, actuator 2
  int32_t position[2];
  uint16_t temperature;  // the actuator's last reading
  uint8_t reserved[2];
  // The actuator driver's ten-word sample; while an AF test script runs words 6-9 hold the output
  // disturbance x, y and the input disturbance x, y.
  uint32_t internal[10];
  uint16_t conversion;  // the supply's conversion channel, 0 without one
  uint8_t reserved2[2];
};
ASSERT_OFFSET(sLensOisSample, target, 8);
ASSERT_OFFSET(sLensOisSample, raw, 16);
ASSERT_OFFSET(sLensOisSample, position, 24);
ASSERT_OFFSET(sLensOisSample, temperature, 32);
ASSERT_OFFSET(sLensOisSample, internal, 36);
ASSERT_OFFSET(sLensOisSample, conversion, 76);
ASSERT_SIZE(sLensOisSample, 80);

/// A motion sample as the host reads it: fixed point by truncation toward zero, saturating.
struct sCVerIziredDataSample {
  sHostU64 ispTime;
  sHostU64 lumoTime;  // µs, the always-on processor's clock
  uint16_t kind;
  union {
    uint8_t rawSample[64];  // kind 0
    struct {
      uint16_t spareTag;
      uint16_t sampleTag;
      int32_t attitude[4];  // x 2^30, w first
      int32_t gravity[3];   // x 2^16
      int32_t predictedAttitude[4];
      int32_t acceleration[3];
      int32_t accelerationFlag;  // bit 0 of the record's flag
      int32_t biasRotation[4];   // the bias, then the three rotation rates, x 2^16
    } converted;                 // kind 2
    struct {
      uint16_t tag;
      uint8_t reserved[2];
      int32_t first[3];   // x 2^16
      int32_t second[4];  // x 2^30
    } kindOne;
  };
};
ASSERT_OFFSET(sCVerIziredDataSample, lumoTime, 8);
ASSERT_OFFSET(sCVerIziredDataSample, kind, 16);
ASSERT_OFFSET(sCVerIziredDataSample, rawSample, 20);
ASSERT_OFFSET(sCVerIziredDataSample, converted.attitude, 24);
ASSERT_OFFSET(sCVerIziredDataSample, converted.gravity, 40);
ASSERT_OFFSET(sCVerIziredDataSample, converted.predictedAttitude, 52);
ASSERT_OFFSET(sCVerIziredDataSample, converted.acceleration, 68);
ASSERT_OFFSET(sCVerIziredDataSample, converted.accelerationFlag, 80);
ASSERT_OFFSET(sCVerIziredDataSample, converted.biasRotation, 84);
ASSERT_OFFSET(sCVerIziredDataSample, kindOne.first, 24);
ASSERT_OFFSET(sCVerIziredDataSample, kindOne.second, 36);
ASSERT_SIZE(sCVerIziredDataSample, 100);

/// Beside each motion sample: the stabiliser's adaptive-bandwidth filter at that sample.
struct sLensMotionCompanion {
  int32_t bandwidth[3];  // Hz x 256, one per axis
  uint8_t reserved[16];
};
ASSERT_SIZE(sLensMotionCompanion, 28);

/// Section 13: the frame's stabiliser samples and, after all their slots, its motion samples.
struct sLensOisSection {
  uint16_t type;  // 4
  uint16_t oisCount;
  uint16_t motionCount;
  uint8_t reserved[2];
  sLensOisSample ois[kLensSampleSlots];
  sCVerIziredDataSample motion[kLensMotionSlots];
  sLensMotionCompanion companion[kLensMotionSlots];
};
ASSERT_OFFSET(sLensOisSection, ois, 8);
ASSERT_OFFSET(sLensOisSection, motion, 40808);
ASSERT_OFFSET(sLensOisSection, companion, 51808);
ASSERT_SIZE(sLensOisSection, 54888);

/// Sections 25 and 56 begin with a type word and the record count; records follow from byte 4.
/// The servo log's record is 120 bytes, the short form's 12; section 25 ends with the APS flags.
inline constexpr uint32_t kLensApsSampleBytes = 120;
inline constexpr uint32_t kLensApsReducedSampleBytes = 12;
inline constexpr uint32_t kLensApsSectionFlagsByte = 4 + kLensSampleSlots * kLensApsSampleBytes;
static_assert(kLensApsSectionFlagsByte == 61204);

inline constexpr uint16_t kLensOisSectionType = 4;
inline constexpr uint16_t kLensApsSectionType = 6;
inline constexpr uint16_t kLensApsReducedSectionType = 1;
inline constexpr uint16_t kLensOisStatisticsType = 6;
inline constexpr uint16_t kLensApsStatisticsType = 8;
inline constexpr uint16_t kLensOrientationStatisticsType = 4;

/// Section 51: the stabiliser over the frame's samples; lengths in µm.
struct sLensOisStatistics {
  uint16_t type;
  uint8_t valid;
  uint8_t reserved;
  float radiusDeviation;  // of the lens radius r
  float errorDeviation;   // of (target radius - r)
  float largestError;     // |target radius - r|
  float largestRadius;
  float smallestRadius;
  float nearestStop;  // smallest distance to a hard stop
  uint32_t radiusBins[6];
  float meanCoilCurrent;  // mA
  uint32_t esSections;    // only with the electrostatic buffer on
  uint32_t esOccurrences;
  // The last settling window: the larger of its two axes.
  uint32_t settleTime;
  uint32_t settleStep;
  uint32_t settleFinal;
  // All windows so far: the mean of the axes' running means, the larger of their maxima.
  float meanSettleTime;
  float meanSettleStep;
  float meanSettleFinal;
  uint32_t maxSettleTime;
  uint32_t maxSettleStep;
  uint32_t maxSettleFinal;
};
ASSERT_OFFSET(sLensOisStatistics, radiusDeviation, 4);
ASSERT_OFFSET(sLensOisStatistics, nearestStop, 24);
ASSERT_OFFSET(sLensOisStatistics, radiusBins, 28);
ASSERT_OFFSET(sLensOisStatistics, meanCoilCurrent, 52);
ASSERT_OFFSET(sLensOisStatistics, esSections, 56);
ASSERT_OFFSET(sLensOisStatistics, settleTime, 64);
ASSERT_OFFSET(sLensOisStatistics, meanSettleTime, 76);
ASSERT_OFFSET(sLensOisStatistics, maxSettleTime, 88);
ASSERT_SIZE(sLensOisStatistics, 100);

/// Section 50: the focus loop over the frame's samples, in position units (x 256) but the means.
struct sLensApsStatistics {
  uint16_t type;
  uint8_t status;  // the loop's first status flag
  uint8_t reserved;
  float positionDeviation;
  float largestPosition;
  float smallestPosition;
  float errorDeviation;
  float largestError;  // signed, the error of largest magnitude
  float meanMeasured;  // / 256
  float meanW;
  float meanE;
  float meanCoilCurrent;  // of its magnitude
  uint8_t stability;      // the stability monitor's flag
  uint8_t reserved2[3];
};
ASSERT_OFFSET(sLensApsStatistics, positionDeviation, 4);
ASSERT_OFFSET(sLensApsStatistics, meanMeasured, 24);
ASSERT_OFFSET(sLensApsStatistics, meanCoilCurrent, 36);
ASSERT_OFFSET(sLensApsStatistics, stability, 40);
ASSERT_SIZE(sLensApsStatistics, 44);

/// Section 49: the motion of the frame and which way gravity pointed.
struct sLensOrientationStatistics {
  uint16_t type;
  uint8_t valid;
  uint8_t reserved;
  float accelerationDeviation;
  float largestAcceleration;
  float smallestAcceleration;
  float rotationDeviation;
  float largestRotation;
  float smallestRotation;
  // The largest component of the mean gravity: x 4 positive, 2 negative; y 3, 1; z 5, 6.
  uint32_t orientation;
};
ASSERT_OFFSET(sLensOrientationStatistics, accelerationDeviation, 4);
ASSERT_OFFSET(sLensOrientationStatistics, orientation, 28);
ASSERT_SIZE(sLensOrientationStatistics, 32);

}  // namespace irisk
