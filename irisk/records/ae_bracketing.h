// The bracketing request that the controller's bracketing commands fill and hand to the exposure
// filter. A field that a command does not set is 0. Several members share their bytes: which
// meaning holds depends on the mode.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/records/projector_mode.h"

namespace irisk {

inline constexpr unsigned kBracketFrames = 12;

struct sAEBracketingParams {
  uint32_t mode;  // 0-9 the colour modes, 10-14 the infrared and projector modes
  // Bit 31 of the command's channel word; the exposure filter copies it into the metadata
  // extension as the frame's tag.
  uint8_t multiCamera;
  uint8_t manual;  // 1: every frame carries its own exposure time and gain
  uint8_t flag;    // 1 from the RGB+IR bracketing, with its infrared values; else 0
  uint32_t maxIntegrationTime;
  uint16_t maxGain;
  uint16_t bias;
  uint8_t count;  // frames in the whole run
  union {
    struct {
      // Exposure offsets in 1/256 EV, or codes (modes 3 and 8; types in the dual OIS modes).
      int16_t first[kBracketFrames];
      int16_t partner[kBracketFrames];  // of the other camera (modes 5, 6, 8)
    } offsets;
    uint32_t integrationTimes[kBracketFrames];  // µs, with `manual` set
  } perBracket;
  uint16_t gains[kBracketFrames];                    // 1/256, with `manual` set
  uint32_t partnerIntegrationTimes[kBracketFrames];  // µs, mode 9
  uint16_t partnerGains[kBracketFrames];             // mode 9
  // The projector commands' pass-through words; mode 10 reads them as extra frame time in µs.
  uint32_t projectorWords[kBracketFrames];
  int16_t focusDeltas[kBracketFrames];
  int16_t partnerFocusDeltas[kBracketFrames];
  union {
    struct {
      uint32_t strobeTypes[kBracketFrames];    // mode 10: the strobe type of each frame
      int16_t doubletOrder;                    // 1 random, 2 by probe flag, else flood frame first
      uint32_t patternProfile;                 // 1-6; other values none
      uint32_t probeProfile;                   // 1-4; other values none
      uint16_t probeIds[kBracketFrames];       // by frame in mode 10, by pair in 11, 12 and 100
      int16_t probeFlags[kBracketFrames / 2];  // one per pair
    } infrared;
    float infraredValues[kBracketFrames];     // RGB-IR bracketing: copied into each frame's slot
    ProjectorMode projector[kBracketFrames];  // mode 14
  } projection;
};
ASSERT_OFFSET(sAEBracketingParams, multiCamera, 4);
ASSERT_OFFSET(sAEBracketingParams, manual, 5);
ASSERT_OFFSET(sAEBracketingParams, flag, 6);
ASSERT_OFFSET(sAEBracketingParams, maxIntegrationTime, 8);
ASSERT_OFFSET(sAEBracketingParams, maxGain, 12);
ASSERT_OFFSET(sAEBracketingParams, bias, 14);
ASSERT_OFFSET(sAEBracketingParams, count, 16);
ASSERT_OFFSET(sAEBracketingParams, perBracket, 20);
ASSERT_OFFSET(sAEBracketingParams, perBracket.offsets.partner, 44);
ASSERT_OFFSET(sAEBracketingParams, gains, 68);
ASSERT_OFFSET(sAEBracketingParams, partnerIntegrationTimes, 92);
ASSERT_OFFSET(sAEBracketingParams, partnerGains, 140);
ASSERT_OFFSET(sAEBracketingParams, projectorWords, 164);
ASSERT_OFFSET(sAEBracketingParams, focusDeltas, 212);
ASSERT_OFFSET(sAEBracketingParams, partnerFocusDeltas, 236);
ASSERT_OFFSET(sAEBracketingParams, projection, 260);
ASSERT_OFFSET(sAEBracketingParams, projection.infrared.doubletOrder, 308);
ASSERT_OFFSET(sAEBracketingParams, projection.infrared.patternProfile, 312);
ASSERT_OFFSET(sAEBracketingParams, projection.infrared.probeProfile, 316);
ASSERT_OFFSET(sAEBracketingParams, projection.infrared.probeIds, 320);
ASSERT_OFFSET(sAEBracketingParams, projection.infrared.probeFlags, 344);
ASSERT_SIZE(sAEBracketingParams, 1124);  // mode 14 reads up to byte 1123

/// Two cameras' bracketing (modes 15 and 16): the own camera's block, then its partner's.
struct sAEUnifiedBracketingParams {
  uint32_t mode;
  uint8_t multiCamera;        // as in `sAEBracketingParams`
  uint8_t partnerIsInfrared;  // the partner is channel 2, the infrared camera (mode 16 only)
  uint8_t count;
  // Per frame: the exposure table kind, the capture type (which the exposure filter reads as its
  // pattern tag), whether the SIFR offset is used, the offset in 1/256 EV and the SIFR offset.
  uint8_t exposureTypes[kBracketFrames];
  uint8_t captureTypes[kBracketFrames];
  uint8_t secondRatioModes[kBracketFrames];
  int16_t exposureRatios[kBracketFrames];
  int16_t secondRatios[kBracketFrames];
  uint8_t partnerExposureTypes[kBracketFrames];
  uint8_t partnerCaptureTypes[kBracketFrames];
  uint8_t partnerSecondRatioModes[kBracketFrames];
  int16_t partnerExposureRatios[kBracketFrames];
  int16_t partnerSecondRatios[kBracketFrames];
  union {
    uint32_t partnerStrobePatterns[kBracketFrames];  // set by the controller
    float partnerProjectorValues[kBracketFrames];    // as the infrared partner reads them
  };
};
ASSERT_OFFSET(sAEUnifiedBracketingParams, multiCamera, 4);
ASSERT_OFFSET(sAEUnifiedBracketingParams, count, 6);
ASSERT_OFFSET(sAEUnifiedBracketingParams, exposureTypes, 7);
ASSERT_OFFSET(sAEUnifiedBracketingParams, captureTypes, 19);
ASSERT_OFFSET(sAEUnifiedBracketingParams, secondRatioModes, 31);
ASSERT_OFFSET(sAEUnifiedBracketingParams, exposureRatios, 44);
ASSERT_OFFSET(sAEUnifiedBracketingParams, secondRatios, 68);
ASSERT_OFFSET(sAEUnifiedBracketingParams, partnerExposureTypes, 92);
ASSERT_OFFSET(sAEUnifiedBracketingParams, partnerCaptureTypes, 104);
ASSERT_OFFSET(sAEUnifiedBracketingParams, partnerSecondRatioModes, 116);
ASSERT_OFFSET(sAEUnifiedBracketingParams, partnerExposureRatios, 128);
ASSERT_OFFSET(sAEUnifiedBracketingParams, partnerSecondRatios, 152);
ASSERT_OFFSET(sAEUnifiedBracketingParams, partnerStrobePatterns, 176);
ASSERT_SIZE(sAEUnifiedBracketingParams, 224);

/// One frame of a camera in multi-channel bracketing, as the host sends it.
struct sAEChannelBracket {
  int16_t offset;      // 1/256 EV, or a strobe code on channel 3
  int16_t sifrOffset;  // 1/256 EV
  uint8_t tableKind;   // 0 the exposure table 4; 2 the entry carries its own gain and time
  uint8_t useSifrOffset;
  uint8_t patternTag;  // the capture type
  uint8_t settle;      // 1: 15 ms of lens settle are added to the frame
  float gain;
  uint32_t exposureTime;  // µs
  uint32_t alignToFlicker;
  float gainLimit;
  uint8_t reflow;
  uint8_t sawb;
  uint8_t reserved[2];
};
ASSERT_OFFSET(sAEChannelBracket, gain, 8);
ASSERT_OFFSET(sAEChannelBracket, gainLimit, 20);
ASSERT_OFFSET(sAEChannelBracket, reflow, 24);
ASSERT_SIZE(sAEChannelBracket, 28);

inline constexpr unsigned kBracketChannels = 3;

struct sAEChannelBracketBlock {
  uint32_t channel;
  sAEChannelBracket frames[kBracketFrames];
};
ASSERT_SIZE(sAEChannelBracketBlock, 340);

/// Bracketing of up to three cameras (mode 17), each block naming its camera.
struct sAEMultiChUnifiedBracketingParams {
  uint32_t mode;
  uint16_t channelCount;  // at most `kBracketChannels`
  uint16_t count;         // frames, at most `kBracketFrames`
  sAEChannelBracketBlock blocks[kBracketChannels];
  uint8_t multiCamera;
};
ASSERT_OFFSET(sAEMultiChUnifiedBracketingParams, blocks, 8);
ASSERT_OFFSET(sAEMultiChUnifiedBracketingParams, multiCamera, 1028);
ASSERT_SIZE(sAEMultiChUnifiedBracketingParams, 1032);

/// A repeating projector sequence for the exposure filter of the depth camera; a count of 0 ends
/// it. The exposure filter advances its frame counter by `tagStep` at every pass.
struct sAEProjectorRepeatSequenceParams {
  uint8_t count;
  uint8_t tagStep;
  uint8_t floodCount;  // steps that light the flood illuminator
  uint8_t reserved;
  uint32_t strobeTypes[kBracketFrames];
};
ASSERT_OFFSET(sAEProjectorRepeatSequenceParams, strobeTypes, 4);
ASSERT_SIZE(sAEProjectorRepeatSequenceParams, 52);

}  // namespace irisk
