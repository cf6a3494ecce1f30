// Where the whole calibration images keep their header fields and the dual header's offsets,
// shared by the parsers of every layout. Offsets count from the image start.
#pragma once

#include <cstdint>

#include "base/bounds.h"

namespace irisk::whole_image {

/// The header of offsets at the image start.
namespace header {
inline constexpr uint32_t kFlagECC = 0;  // 0xFE or 0xFF for the dual-camera layouts
inline constexpr uint32_t kNvmType = 1;  // 0 for them
inline constexpr uint32_t kRevision = 2;
inline constexpr uint32_t kBuildInfo = 6;
inline constexpr uint32_t kColorAFCal = 8;
inline constexpr uint32_t kColorCalSpec = 10;
inline constexpr uint32_t kColorShading = 12;
inline constexpr uint32_t kDefectMap = 16;
inline constexpr uint32_t kFPCGainTable = 18;
inline constexpr uint32_t kFPCXTalkMap = 20;
inline constexpr uint32_t kTorviCal = 22;
inline constexpr uint32_t kAPSCal = 24;
inline constexpr uint32_t kDualHeader = 26;
inline constexpr uint32_t kFPDC = 28;
}  // namespace header

/// The dual header of the second and later layouts (the first layout's lies at a fixed place and
/// is arranged otherwise).
namespace dual {
inline constexpr uint32_t kDualCamera = 2;
inline constexpr uint32_t kDualColorReCal = 6;
inline constexpr uint32_t kOverrideColour = 8;  // also the second layout's extrinsic block
inline constexpr uint32_t kTorviReCal = 10;
inline constexpr uint32_t kExtrinsic = 12;
inline constexpr uint32_t kDistortion = 14;
inline constexpr uint32_t kBytes = 16;
}  // namespace dual

/// The bytes of the dual-camera block that the parsers read, and its calibration posture.
inline constexpr uint32_t kDualCameraBytes = 26;
inline constexpr uint32_t kPosture = 25;

/// A block of the revision that a layout knows, or none.
inline base::ByteView Accept(base::ByteView block, bool accepted) {
  return accepted ? block : base::ByteView();
}

}  // namespace irisk::whole_image
