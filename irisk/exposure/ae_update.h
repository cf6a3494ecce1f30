// The records that the exposure engine, its filter and the flash and bracketing code pass between
// them: one exposure decision (`EITUpdateParams`), the bounds of the exposure program, a slave
// camera's exposure, a camera's sensor timing and an exposure snapshot.
//
// Units: exposures and EITs in sensor pixel clocks, gains in 1/256 (256 = 1x), frame lengths in
// lines, flicker frequencies in unsigned 16.16 Hz. The EIT is integration time x every gain, each
// product followed by a shift of 8.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

/// Bits of `EITUpdateParams::updateMask`: what the capture side sends to the sensor.
namespace ae_update {
inline constexpr uint16_t kIntegration = 0x02;  // the integration time changes
/// Every update sends gains and frame length; a new integration time adds bit 1.
inline constexpr uint16_t kGainsAndFrame = 0x5C;
inline constexpr uint16_t kFull = 0x5E;
inline constexpr uint16_t kIntermediateGain = 0x8000;
}  // namespace ae_update

/// One exposure decision. The bracketing fields are written by the bracketing code; the record
/// is copied whole into the output slots that the host and the capture side read.
struct EITUpdateParams {
  uint16_t updateMask;  // ae_update bits; 0 = nothing to send
  uint16_t reserved0;
  uint32_t vFrameSize;  // lines
  uint32_t exposure;    // pixel clocks
  uint16_t analogGain;
  uint16_t digitalGain;
  uint64_t eit;
  uint64_t frameStartEit;  // the engine's EIT when the frame that made this record began
  uint8_t bracketKind;
  uint8_t bracketFlag;
  uint8_t bracketIndex;
  uint8_t bracketFirst;
  uint8_t bracketLast;
  uint8_t reserved1[3];
  uint32_t bracketRatio;      // reference EIT / this EIT x 256, at least 1
  uint32_t nextBracketRatio;  // the following frame's ratio
  int16_t bracketEV;          // log2(EIT / reference) x 256
  uint16_t focusCode;
  uint8_t focusStretched;
  uint8_t reserved2[3];
  uint32_t sifrExposure;  // the short companion exposure, pixel clocks
  float sifrBlend;        // 0 to 1: how much the companion exposure is used
  uint16_t sifrAnalogGain;
  uint16_t sifrDigitalGain;
  uint32_t sifrLines;  // extra lines that the frame carries for the companion exposure
  uint8_t patternTag;
  uint8_t reserved3[3];
  uint32_t sifrSkip;    // non-zero while the companion exposure runs
  uint8_t sifrTurnOff;  // the companion exposure ends with this update
  uint8_t sifrRequest;  // wanted, but the split-PD line length must be left first
  uint8_t splitPD;      // the record uses the split-PD line length
  uint8_t sifrLowLight;
  uint32_t extraGain;  // a further gain of the EIT product; 256 by default
  // Multi-channel bracketing: the two words that the host's frame entry passes on to the capture.
  uint32_t bracketWords[2];
  uint16_t sensorMode;  // of an RGB-IR frame's infrared exposure
  uint8_t reserved4[12];
  uint16_t bracketMarker;  // cleared in the copies that a camera outside the request takes
};
ASSERT_OFFSET(EITUpdateParams, vFrameSize, 4);
ASSERT_OFFSET(EITUpdateParams, eit, 16);
ASSERT_OFFSET(EITUpdateParams, frameStartEit, 24);
ASSERT_OFFSET(EITUpdateParams, bracketKind, 32);
ASSERT_OFFSET(EITUpdateParams, bracketRatio, 40);
ASSERT_OFFSET(EITUpdateParams, bracketEV, 48);
ASSERT_OFFSET(EITUpdateParams, sifrExposure, 56);
ASSERT_OFFSET(EITUpdateParams, sifrSkip, 76);
ASSERT_OFFSET(EITUpdateParams, extraGain, 84);
ASSERT_OFFSET(EITUpdateParams, bracketMarker, 110);
ASSERT_SIZE(EITUpdateParams, 112);

/// The EIT bounds of the exposure program, in the order in which a growing EIT meets them.
struct EITModeRanges {
  uint64_t maxShutterEIT;  // one flicker period at the lowest gain
  uint64_t preferredLimitEIT;
  uint64_t gainCapHighEIT;  // 0 without a gain cap
  uint64_t gainCapLowEIT;   // 0 without a gain cap
  uint64_t maxFlickerEIT;   // the longest flicker multiple of a nominal frame at the capped gain
  uint64_t maxAGCEIT;       // the same at `maxAGC`
  uint64_t maxFrameEIT;     // the longest frame at `maxAGC`
  uint64_t maxGainEIT;      // the longest frame at `maxHighAGC`, equal to `maxEIT`
};
ASSERT_SIZE(EITModeRanges, 64);

/// `exposureMode`: the region of the exposure program that the last split used.
enum eAEExposureMode : uint32_t {
  kAEExposureShutter = 0,         // below one flicker period
  kAEExposureFlicker = 1,         // flicker multiples with rising gain; also the default
  kAEExposureFrameFlicker = 2,    // the longest flicker multiple of a nominal frame
  kAEExposureFrameLengthen = 3,   // frame lengthening at `maxAGC`
  kAEExposureLongestFrame = 4,    // the longest frame, gain up to `maxHighAGC`
  kAEExposureDigital = 5,         // digital gain
  kAEExposureManual = 6,          // the manual integration time
  kAEExposurePreferredShort = 8,  // held at the preferred maximum below one flicker period
};

/// `meteringMode`.
enum MeteringMode : uint32_t {
  kAEMeteringTiles = 0,
  kAEMeteringScene = 1,   // scene-dynamic metering over the fixed region map
  kAEMeteringWindow = 2,  // the statistics' AE windows 4 to 7
  kAEMeteringFace = 3,
};

/// The parameters of scene-dynamic metering, in the order in which they are set.
struct sCAESceneDynamicMeteringParams {
  uint32_t centreWeight;     // the base weight of the centre
  uint32_t brightWeight;     // of a region brighter than the centre's band
  uint32_t normalWeight;     // of a region inside the band
  uint32_t darkWeightBase;   // of a region darker than the band, less half its brightness
  uint32_t darkDecrement;    // each dark region takes this from the centre's weight
  uint32_t innerRingOffset;  // the inner ring weighs this less than the centre
  uint32_t brightDivisor;    // the band reaches centre / this above the centre
  uint32_t darkDivisor;      // and centre / this below it
  uint32_t reserved[2];
};
ASSERT_SIZE(sCAESceneDynamicMeteringParams, 40);

/// Which channels an exposure filter serves (its channel table's row).
enum eAEMultiChUseCase : uint32_t {};

/// A slave camera's exposure, converted from its master's.
struct SlaveUpdateParams {
  uint32_t vFrameSize;  // lines
  uint32_t exposure;    // slave pixel clocks
  uint16_t analogGain;
  uint16_t digitalGain;
  uint32_t extraGain;
  uint32_t sifrExposure;
  uint16_t sifrAnalogGain;
  uint16_t sifrDigitalGain;
  float sifrBlend;
  uint32_t sifrLines;
  uint32_t sifrSkip;
  uint8_t sifrTurnOff;
  uint8_t reserved[7];
  uint64_t eit;
};
ASSERT_OFFSET(SlaveUpdateParams, eit, 48);

/// One camera's sensor timing, kept per channel by the exposure filter and read by the engine when
/// it derives a slave's exposure and a master's frame time. Times in microseconds.
struct SensorConfigParams {
  uint8_t isPrimary;     // 1 for channel 0
  float nominalRatio;    // exposure ratio of this camera to the reference camera
  float effectiveRatio;  // `nominalRatio` corrected by the focal-length ratio
  uint32_t readoutSelect;
  uint16_t lineLength;    // pixel clocks a line
  uint32_t frameLength;   // lines
  uint8_t readoutEnable;  // 0: no fixed read-out offset
  uint8_t splitPDContext;
  uint16_t splitPDLineLength;
  uint32_t pixelClock;       // Hz; non-zero once the sensor is configured
  uint8_t frameGranularity;  // frame lengths are multiples of it, a power of two
  uint8_t flagB;
  int32_t readoutAlign;
  int16_t valueA;  // blanking lines, as the engine reads it
  int32_t valueB;
  int32_t valueC;  // the companion exposure's read-out offset, pixel clocks
  float lineTimeUs;
  float frameTimeUs;  // the shortest frame
  float lineTime4Us;  // what a primary master adds to a slave's frame time
  float splitPDLineTimeUs;
  float splitPDFrameTimeUs;
  float splitPDLineTime4Us;
  uint32_t readoutOffset;  // lines of a frame with the companion exposure
};

/// The face-weighted exposure's figures that travel with an exposure snapshot.
struct sNonFilterParameters {
  uint32_t aeAverage;
  uint32_t aeTarget;
  uint32_t sceneAverage;
  uint32_t sceneTarget;
  uint32_t faceAverage;
  uint32_t faceTarget;
  uint32_t faceWeight;
};

/// One exposure state, stored and restored around a lock, a flash or a bracketed capture.
struct sFlashAEParams {
  uint32_t luxLevel;
  uint32_t luxLevelP25;
  uint32_t luxLevelP75;
  uint32_t weightedBrightness;
  uint32_t virtFrmHeight;
  uint32_t maxVirtFrmHeight;
  uint32_t vFrameSize;
  uint32_t exposure;
  uint16_t analogGain;
  uint16_t digitalGain;
  uint16_t evMinusFactor;
  uint64_t eit;
  uint64_t frameStartEit;
  uint32_t sifrExposure;
  uint16_t sifrAnalogGain;
  uint16_t sifrDigitalGain;
  uint32_t sifrLines;
  uint32_t sifrSkip;
  uint8_t sifrLowLight;
  uint32_t extraGain;
  uint16_t binningFactor;  // 256 without binning
  uint32_t currentSensorConfig;
  uint32_t inputTargetBrightness;
  sNonFilterParameters nonF;
  uint32_t hiTiles;
  uint8_t restore;  // a restore is pending; every store clears it
  float luxEstimate;
};

}  // namespace irisk
