// The infrared exposure filter's result of a frame, `sAEMetaDataIR`: the exposure filter's
// result followed by the infrared part (936 bytes), 8952 bytes in all. The infrared part has two
// layouts: per frame, the strobe type, probe and doublet of each bracketed frame; or, for the
// projector's manual bracketing, a header of the same 72 bytes and one projector setting a frame.
//
// Also the settings that the infrared filter passes to its engine besides the commands.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/exposure/ae_results.h"
#include "irisk/records/projector_mode.h"

namespace irisk {

inline constexpr unsigned kAEMetaDataIRBytes = 8952;
inline constexpr uint32_t kAEIRNoDoublet = 0xFFFFFFFF;

/// The per-frame layout of the infrared part.
struct sAEIRFrames {
  uint32_t strobeWord;         // 3 while lit frames are requested, else 0
  uint32_t reserved0;          // cleared with the strobe word
  uint32_t reserved1;          // 0
  uint32_t reserved2;          // 0xFFFFFFFF
  uint32_t storedIntegration;  // pixel clocks: the flood frames' exposure of a bracketed capture
  uint32_t strobeType[kAEBracketSlots];
  uint32_t probeId[kAEBracketSlots];
  uint32_t partnerType[kAEBracketSlots];     // a flood frame's projector partner, else 0
  uint32_t doubletCounter[kAEBracketSlots];  // kAEIRNoDoublet outside a doublet
};
ASSERT_OFFSET(sAEIRFrames, strobeType, 20);
ASSERT_OFFSET(sAEIRFrames, probeId, 68);
ASSERT_SIZE(sAEIRFrames, 212);

inline constexpr unsigned kAEIRHeaderBytes = 72;

/// The projector manual layout: the first 72 bytes of the per-frame layout, then one projector
/// setting a frame, over the per-frame arrays from the second probe id on.
struct sAEIRProjectorFrames {
  uint8_t header[kAEIRHeaderBytes];
  ProjectorMode projector[kAEBracketSlots];
};
ASSERT_SIZE(sAEIRProjectorFrames, 936);

struct sAEMetaDataIR {
  sAEMetaDataExt ext;
  union {
    sAEIRFrames frames;
    sAEIRProjectorFrames projector;
  } ir;
};
ASSERT_OFFSET(sAEMetaDataIR, ir, kAEMetaDataExtBytes);
ASSERT_SIZE(sAEMetaDataIR, kAEMetaDataIRBytes);

/// The bracketing modes of the infrared channel.
enum eAEIRBracketingMode : uint32_t {
  kAEBracketingQeltManual = 10,  // frames with their own strobe type, time and gain
  kAEBracketingBioDoublet = 11,  // the biometric doublets
  kAEBracketingSecret = 12,      // the secret capture
  kAEBracketingGMC = 13,         // one projector frame
  kAEBracketingProjectorManual = 14,
  kAEBracketingGMCDoublet = 100,  // a GMC frame, then the biometric doublets
};

/// The filter's settings for its engine.
enum eAEIRMiscKind : uint32_t {
  kAEIRMiscQelt = 0,         // the flow's mode and start value
  kAEIRMiscFaceStatus = 1,   // eQeltFaceDetectionStatus
  kAEIRMiscAllPattern6 = 2,  // every projector frame of a doublet takes strobe type 6
};

struct sAEIRMiscParam {
  eAEIRMiscKind kind;
  int32_t value;    // the mode, the status or the flag
  uint32_t value2;  // the start value (kind 0)
};

enum eQeltFaceDetectionStatus : uint32_t {
  kQeltFaceSearching = 1,
  kQeltFaceFound = 2,
};

}  // namespace irisk
