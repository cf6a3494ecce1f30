// The host metadata's face-detection section, as the infrared exposure filter reads it: a count
// and up to 16 face records. The detector that writes it owns the rest of each record.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

inline constexpr unsigned kHostMetaFaceRecords = 16;

struct sCIspMetaDataSharedFDDCNFace {
  uint8_t flags;  // bit 0: a valid face
  uint8_t reserved0[15];
  // The face's size, then its x, y, width and height, in the detector's pixels.
  float values[5];
  uint8_t reserved1[8];
};
ASSERT_OFFSET(sCIspMetaDataSharedFDDCNFace, values, 16);
ASSERT_SIZE(sCIspMetaDataSharedFDDCNFace, 44);

struct sCIspMetaDataSharedFDDCN {
  uint32_t reserved0;
  uint16_t faceCount;
  uint16_t reserved1;
  sCIspMetaDataSharedFDDCNFace faces[kHostMetaFaceRecords];
};
ASSERT_OFFSET(sCIspMetaDataSharedFDDCN, faceCount, 4);
ASSERT_OFFSET(sCIspMetaDataSharedFDDCN, faces, 8);
ASSERT_SIZE(sCIspMetaDataSharedFDDCN, 712);

/// Bit 8 of the frame description's `attentionFlags` (bit 0 of its byte 0x27B): the frame is
/// marked for the infrared exposure, which then takes strobe type 6 for every doublet.
inline constexpr uint16_t kHostMetaIRPattern6Mark = 0x0100;

}  // namespace irisk
