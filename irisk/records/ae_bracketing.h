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
  uint8_t flag;    // 0 from every command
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

}  // namespace irisk
