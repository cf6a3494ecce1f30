// The records of the gyro stabilisation library: its options, its per-frame input (raw, as the
// vision control driver gathers it, and converted), and the storage it keeps per channel. The
// driver copies the options, the raw record, the input and the storage into a host-visible report
// as they lie in memory, so their sizes are fixed.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/records/GVSMath.h"

namespace irisk {

inline constexpr int kGVSMaxRows = 6;   // orientation samples per frame
inline constexpr int kGVSRowSlots = 7;  // per-row arrays: the rows, and room for one more
inline constexpr int kGVSMaxMotionSamples = 128;
inline constexpr int kGVSMaxHallSamples = 128;
inline constexpr int kGVSMaxLensSamples = 48;  // lens positions per frame, one per band
inline constexpr int kGVSRingEntries = 256;
inline constexpr int kGVSMaxBands = 256;  // the room that the driver gives for band matrices
inline constexpr int kGVSMinRowStep = 1;
inline constexpr int kGVSMaxRowStep = 1200;

/// How the library is set up, built once by the driver.
struct sGVSOptionIn {
  uint8_t marginsFromRatio;  // crop the input by the margin ratio, whatever the crop mode
  uint8_t reserved1;
  uint8_t binning;  // halves the focal scale
  uint8_t reserved3;
  uint8_t reserved4;
  uint8_t limitEnable;  // keep every warp inside the valid input
  uint8_t reserved6;
  uint8_t pad;
  int32_t strengthPercent;
  int32_t captureTimeOffsetMs;
  int32_t delayOff;  // low byte: no three-frame delay of the capture times
  float focalScale;
  int32_t rows;
  int32_t rowStep;   // output rows per band
  int32_t disable;   // low byte: output the plain zoom only
  int32_t reserved;  // -1
  int32_t inputWidth;
  int32_t inputHeight;
  float marginRatio;
  int32_t cropMode;  // 1: the crop size below is used
  int32_t cropWidth;
  int32_t cropHeight;
  uint8_t hallEnable;
  uint8_t pad2[3];
};
ASSERT_OFFSET(sGVSOptionIn, strengthPercent, 8);
ASSERT_OFFSET(sGVSOptionIn, hallEnable, 64);
ASSERT_SIZE(sGVSOptionIn, 68);

/// One device orientation from the motion service, as the driver records it.
struct [[gnu::packed]] sGVSMotionSample {
  sQuaternion orientation;
  double time;     // seconds
  uint32_t valid;  // non-zero for a sample that was received
};
ASSERT_SIZE(sGVSMotionSample, 44);

/// One lens (optical stabilisation) position.
struct sGVSHallSample {
  float x;
  float y;
  double time;  // seconds
};
ASSERT_SIZE(sGVSHallSample, 16);

/// What the lens service knows of a channel's lens, in the service's own layout; the driver copies
/// it into its raw record as it stands.
struct sGVSLensCharacterisation {
  double centre[2];  // the driver writes width/2 - 1 and height/2 - 1 over these each frame
  uint32_t count;
  uint16_t word;
  uint8_t pad[2];
  float focalBreakpoint;  // focus position where the focal model changes pairs
  float lowerA;           // focal length in pixels = a + b·position, below the breakpoint
  float lowerB;
  float upperA;  // at and above it
  float upperB;
  float focalScale;
  float gravityCoefficient;  // focus positions per unit of gravity along the optical axis
  uint32_t reserved;
};
ASSERT_OFFSET(sGVSLensCharacterisation, focalBreakpoint, 24);
ASSERT_OFFSET(sGVSLensCharacterisation, gravityCoefficient, 48);
ASSERT_SIZE(sGVSLensCharacterisation, 56);

/// The driver's per-frame raw record, from which GVSGetPicIn builds the library's input.
struct sGVSPicInSource {
  int32_t width;  // the input size
  int32_t height;
  float zoom;
  int32_t focusPosition;
  sGVSLensCharacterisation lens;
  double exposure;     // seconds
  uint32_t readoutUs;  // the whole frame
  uint16_t rowCount;   // the front end's crop height
  uint16_t scaleNumerator;
  uint16_t scaleDenominator;
  uint16_t firstRow;  // rows read before the first used one
  float meanGravity;  // the gravity component along the optical axis near the frame start
  double frameStart;  // seconds
  int32_t nanosecondOffset;
  int32_t motionCount;
  sGVSMotionSample motion[kGVSMaxMotionSamples];
  int32_t hallCount;
  sGVSHallSample hall[kGVSMaxHallSamples];
  int32_t extraMarginX;
  int32_t extraMarginY;
  uint8_t reserved[160];
};
ASSERT_SIZE(sGVSPicInSource, 7968);

/// The library's per-frame input, rebuilt every frame.
struct sGVSPicInData {
  int32_t focusPosition[2];  // raw, and compensated for gravity
  float focalLength;         // output pixels
  float zoom;                // 0: none
  double frameTime;          // seconds: when the first used row is read
  double exposure;           // seconds
  double readout;            // seconds, whole frame
  double midTime;            // filled by the library
  double startTime;
  float scaleRatio;
  sGVSMotionSample motion[kGVSMaxMotionSamples];
  int32_t motionCount;
  sQuaternion rowOrientations[kGVSMaxRows + 2];  // one per row, then the mid-frame one
  int32_t width;                                 // the input size
  int32_t height;
  int32_t extraMarginX;
  int32_t extraMarginY;
  sGVSHallSample hall[kGVSMaxHallSamples];
  int32_t hallCount;
  struct {
    float x, y;
  } lensPosition[kGVSRowSlots];
  uint8_t lensDivisorOne;  // from the frame metadata: the lens shift divisor is 1.0, else 1.5
  uint8_t pad[3];
  uint8_t reserved[144];
};
// The driver's report carries this record as it lies in memory, and the host reads each list
// followed by its count.
ASSERT_OFFSET(sGVSPicInData, motion, 60);
ASSERT_OFFSET(sGVSPicInData, motionCount, 5692);
ASSERT_OFFSET(sGVSPicInData, rowOrientations, 5696);
ASSERT_OFFSET(sGVSPicInData, hall, 5968);
ASSERT_OFFSET(sGVSPicInData, hallCount, 8016);
ASSERT_OFFSET(sGVSPicInData, lensPosition, 8020);
ASSERT_SIZE(sGVSPicInData, 8224);

}  // namespace irisk

namespace irisk {

/// What the band warps are built from and limited to.
struct sTransformContext {
  int32_t width;  // the input size
  int32_t height;
  int32_t marginX;  // output margins: half the difference between input and crop
  int32_t marginY;
  int32_t mode;  // 5: perspective kept, vertical skew limited
  int32_t one;
  int32_t rows;     // orientation samples per frame, 1 to 6
  int32_t rowStep;  // output rows per band, 1 to 1200
  float blend;      // the weight of the stabilising warp against the plain zoom
  uint8_t limitEnable;
  uint8_t bypass;  // output the plain zoom only
  uint8_t pad[2];
  sGvsRect validInput;
};

/// The device orientations of the last 256 motion samples.
struct sMotionDataContext {
  uint32_t writeIndex;           // wraps at 256
  double time[kGVSRingEntries];  // seconds
  sQuaternion orientation[kGVSRingEntries];
  uint8_t spare;
  uint8_t found;  // the last lookup found a sample; the stabilisation is active
};

/// The lens positions of the last 256 hall samples.
struct sHallDataContext {
  uint32_t writeIndex;
  double time[kGVSRingEntries];
  struct {
    float x, y;
  } position[kGVSRingEntries];
  double timeOffset;  // seconds, added to every sample's time
  uint8_t reset;      // the next sample restarts the offset estimate
  uint8_t raw;        // positions are stored as they come
  float offsetX;      // the running estimate of the lens's rest position
  float offsetY;
};

struct sCaptureTimes {
  double frameTime;
  double mid;
  double start;
  double end;
};

struct sGVSStorageFields {
  // Set-up.
  uint8_t reset;  // the next frame restarts the filter
  int32_t marginX;
  int32_t marginY;
  float marginRatio;  // the crop is the input divided by 1 + 2·ratio
  uint8_t setupDone;
  float baseStrength;
  double maxCorrectionCos;  // the largest correction a frame may make, as a cosine
  sGVSOptionIn options;
  uint8_t bypassWhenEnabled;
  int32_t frameCounter;
  sTransformContext transform;
  // Optics.
  double cx;  // optical centre, input pixels
  double cy;
  float focalScale;
  uint8_t axisFlip;  // camera orientation 1: x and z of every orientation are negated
  sMotionDataContext motion;
  uint8_t previousFound;
  sHallDataContext hall;
  // Optical stabilisation.
  uint8_t hallEnable;
  float averageLensX;
  float averageLensY;
  int32_t cropWidth;
  int32_t cropHeight;
  sCaptureTimes delayLine[3];
  int32_t delayIndex;
  uint8_t delayOff;
  double captureTimeOffset;  // seconds
  int32_t bandCount;
  float rowTransform[kGVSRowSlots][9];  // row 0 is also the whole-frame transform
  // Per-row orientation state.
  sQuaternion smoothed[kGVSRowSlots];
  sQuaternion fast[kGVSRowSlots];
  sQuaternion correction[kGVSRowSlots];
  // Strength adaptation.
  uint8_t adaptive;
  uint8_t smoothStill;
  uint8_t fastStill;
  uint8_t panning;
  uint8_t steady;
  int32_t stillCounter;
  float strengthStep;
  float appliedStrength;  // r
  float strengthFloor;
  float strengthCeiling;  // s
  float panningNormaliser;
  float upperStrength;
  double stillThreshold;
  uint8_t steadyRing[60];
  int32_t steadyIndex;
  int32_t steadyCount;
  struct {
    float first, second;
  } displacementRing[10];
  int32_t displacementIndex;
  int32_t displacementCount;
  float frameStrength;    // d
  double frameRateRatio;  // frame rate / 30
  double previousFrameTime;
  int32_t lensSampleCount;
  struct {
    float x, y;
  } lensSamples[kGVSMaxLensSamples];
};

/// One per channel, kept by the driver and cleared whole at set-up.
struct sGVSStorageCore : sGVSStorageFields {
  uint8_t reserved[16384 - sizeof(sGVSStorageFields)];
};
ASSERT_SIZE(sGVSStorageCore, 16384);

}  // namespace irisk
