// What one frame's slice header needs to know of the frames before it.
#pragma once

#include <cstdint>

#include "vexo/abi/types.h"

namespace vexo {

/// The references of a recent HEVC picture, for when a later one takes it as collocated picture.
struct sCollocatedPicture {
  int32_t pictureOrder;
  int32_t referenceOrder[2][kMaxListReferences];  // by list; -1 for none
  uint8_t referenceId[2][kMaxListReferences];     // 0xFF for none
};

/// All zero at the start of a stream.
struct sSliceHeaderState {
  static constexpr uint32_t kCollocatedSlots = 4;

  uint32_t pictureOrderBase;  // the frame number of the last IDR frame
  bool previousNonReference;

  // H.264. The controller puts the last two into each new slice record before it is prepared.
  uint32_t frameNumCounter;
  uint32_t lastFrameNum;
  uint32_t lastIdrPicId;

  // HEVC.
  uint32_t lastSliceKind;                       // 0 after an intra picture, 1 after P, 2 after B
  sCollocatedPicture recent[kCollocatedSlots];  // the last reference pictures
  uint32_t nextSlot;
  uint32_t referenceSequence[2][kMaxListReferences];  // the picture buffer writes these, by list
  uint32_t referenceIds[2][kMaxListReferences];       // the same, narrowed to 2 bits
};

}  // namespace vexo
