// How algorithm control reads and writes the words of a frame's metadata and of the results that
// the camera-control filters send it. One place, so that a field's meaning is fixed once.
#pragma once

#include <cstdint>

#include "irisk/algo/algo_control_types.h"
#include "irisk/records/awb_metadata.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/ltm_metadata.h"

namespace irisk::algo_meta {

// The multi-pass word: bits 0-3 pass count, 4-7 pass index, bit 8 first pass, 12-15 mode, bit 16
// no statistics on the first pass, bit 18 night mode.
inline uint32_t PassMode(const sMetaData& m) { return (m.gen12.multiPass >> 12) & 0xF; }
inline uint32_t PassIndex(const sMetaData& m) { return (m.gen12.multiPass >> 4) & 0xF; }
inline bool NoStatsFirst(const sMetaData& m) { return (m.gen12.multiPass >> 16) & 1; }
inline bool NightMode(const sMetaData& m) { return (m.gen12.multiPass >> 18) & 1; }
inline void PassCountSet(sMetaData& m, uint32_t count) {
  m.gen12.multiPass = (m.gen12.multiPass & ~0xFFu) | (count & 0xF);  // clears the index too
}
inline void PassIndexSet(sMetaData& m, uint32_t index) {
  m.gen12.multiPass = (m.gen12.multiPass & ~0xF0u) | ((index & 0xF) << 4);
}
inline void FirstPassSet(sMetaData& m, bool first) {
  m.gen12.multiPass = (m.gen12.multiPass & ~0x100u) | (first ? 0x100u : 0);
}
/// Clears the first-pass bit and bits 9-11.
inline void PassFlagsClear(sMetaData& m) { m.gen12.multiPass &= ~0xF00u; }

// The multi-step word: bits 0-3 step count, 4-7 step index, 8-11 mode.
inline uint32_t StepMode(const sMetaData& m) { return (m.gen12.multiStep >> 8) & 0xF; }
inline uint32_t StepIndex(const sMetaData& m) { return (m.gen12.multiStep >> 4) & 0xF; }
inline void StepModeSet(sMetaData& m, uint32_t mode) {
  m.gen12.multiStep = static_cast<uint16_t>((m.gen12.multiStep & ~0xF00u) | ((mode & 0xF) << 8));
}
inline void StepCountSet(sMetaData& m, uint32_t count) {
  m.gen12.multiStep = static_cast<uint16_t>((m.gen12.multiStep & ~0xFFu) | (count & 0xF));
}
inline void StepIndexSet(sMetaData& m, uint32_t index) {
  m.gen12.multiStep = static_cast<uint16_t>((m.gen12.multiStep & ~0xF0u) | ((index & 0xF) << 4));
}

// The sync word: bits 0-23 the tag, 24-27 the number of synchronised channels, bit 31 a tag usable
// for matching.
inline uint32_t SyncTag(const sMetaData& m) { return m.exposure.syncWord & 0xFFFFFF; }
inline uint32_t ChInSync(const sMetaData& m) { return (m.exposure.syncWord >> 24) & 0xF; }
inline bool SyncTagUsable(const sMetaData& m) { return (m.exposure.syncWord >> 31) & 1; }

/// Bits 1-3 of the multi-camera mode byte: master-slave processing of synchronised cameras.
inline bool MultiCameraBits(const sMetaData& m) { return (m.algo.multiCameraMode & 0xE) != 0; }
inline uint8_t OrderingGroup(const sMetaData& m) { return m.algo.multiCameraMode & 0xF; }

inline bool IsReprocess(const sMetaData& m) {
  return m.frameKind == kMetaFrameKindReprocess || m.frameKind == kMetaFrameKindReprocess2;
}
/// Capture types 15 to 17, flash, or the bracketing flag.
inline bool IsBracketed(const sMetaData& m) {
  const uint8_t type = m.history.captureFrameType;
  return (type >= 15 && type <= 17) || m.flashFrame != 0 || m.algo.bracketCapture != 0;
}
inline uint32_t FrameNumber(const sMetaData& m) { return m.frameCount; }

// The white-balance result. Its frame number is `frameNumber`; the fields below are the ones that
// this filter reads by role.
inline bool AwbIsSecondary(const sAWBMetaData& r) { return r.syncedFrame != 0; }
inline uint32_t AwbMasterFrame(const sAWBMetaData& r) { return r.metaFrameNumber; }

/// Copies a white-balance result's reflow values into a frame's reflow fields.
inline void AwbReflowCopy(sMetaData& m, const sAWBMetaData& r) {
  sMetaWhiteBalanceInputs& wb = m.wb;
  wb.reflowFrame = r.frameNumber;
  wb.reflowIlluminant = r.cct;
  wb.reflowValue = r.flashWeight;
  wb.reflowPair[0] = r.calR;
  wb.reflowPair[1] = r.calB;
  static_assert(sizeof(r.wbGain) == 8 && sizeof(r.ccm) == sizeof(wb.reflowTail));
  __builtin_memcpy(wb.reflowBlock[0], r.wbGain, 8);
  __builtin_memcpy(wb.reflowBlock[1], r.calibratedGain, 8);
  __builtin_memcpy(wb.reflowBlock[2], r.normalisedGain, 8);
  __builtin_memcpy(wb.reflowTail, &r.ccm, sizeof(wb.reflowTail));
}

// The LTM result: bit 0 of `tableFlags` marks a result computed for a multi-pass frame, and
// `neutralTablePresent` one that carries an RGB tone curve.
inline bool LtmForMultiPass(const sLTMMetaDataBuffer& r) { return (r.tableFlags & 1) != 0; }
inline bool LtmHasRgbCurve(const sLTMMetaDataBuffer& r) { return r.neutralTablePresent != 0; }

}  // namespace irisk::algo_meta
