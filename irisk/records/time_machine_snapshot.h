// A still capture's request to the frame history: which past frames to output again and how.
// The order of the fields is the one that the controller and the frame history agree on; no
// reader gives their offsets, so the places asserted below are this record's own.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

inline constexpr unsigned kSnapShotFrames = 8;

struct sTimeMachineSnapShot {
  int32_t status;  // written by the frame history
  uint16_t retain;
  uint16_t count;  // at most `kSnapShotFrames`
  uint16_t selectionType;
  uint64_t presentationTime;  // the frame to pick by time
  uint32_t bracketingMode;    // the channel's bracketing mode; all ones for none
  uint32_t captureTag;        // bit 17: a bracketing capture
  uint32_t listMode;          // non-zero: the two lists below name the frames
  int8_t queueIndices[kSnapShotFrames];
  uint32_t frameTypes[kSnapShotFrames];  // capture frame types: 0 main, 1 SIFR
  uint32_t channelMask;                  // bits 16-30 of a group command's channel word
};
ASSERT_OFFSET(sTimeMachineSnapShot, retain, 4);
ASSERT_OFFSET(sTimeMachineSnapShot, presentationTime, 16);
ASSERT_OFFSET(sTimeMachineSnapShot, bracketingMode, 24);
ASSERT_OFFSET(sTimeMachineSnapShot, queueIndices, 36);
ASSERT_OFFSET(sTimeMachineSnapShot, frameTypes, 44);
ASSERT_SIZE(sTimeMachineSnapShot, 80);

}  // namespace irisk
