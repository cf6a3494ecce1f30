// The focus-engine processing block of a frame's metadata, `sAFEProcMetaData`. The focus-engine
// processing filter clears it when it prepares a frame and fills it; the phase-detection filter
// reads it. The offsets are those that both filters use.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

/// A window in full-sensor pixels.
struct sAFEWindow {
  uint32_t x;
  uint32_t y;
  uint32_t width;
  uint32_t height;
};
ASSERT_SIZE(sAFEWindow, 16);

/// The data sources of the two focus-engine units.
inline constexpr uint32_t kAFEDataSourceUnit0 = 544;
inline constexpr uint32_t kAFEDataSourceUnit1 = 545;

struct sAFEProcMetaData {
  // The phase-detection processor's windows of raw scalers 0 and 1 in full-sensor pixels, or
  // zero for a scaler without one. The algorithm control clears and fills them when it sets up
  // the frame's raw scalers, after this filter prepared the frame; the phase-detection filter
  // reads them as the focus engine's two statistics windows.
  sAFEWindow pdpCrop[2];
  sAFEWindow windowA;     // the focus-engine output window
  uint8_t reserved1[16];  // cleared
  sAFEWindow windowB;     // the focus engine's second window
  uint8_t reserved2[16];  // cleared
  uint32_t verticalMode;  // 1 when the frame's AFE vertical mode was non-zero: the ROI type word
  uint8_t programmed;     // the unit was configured for this frame
  uint8_t outputReady;    // a focus-engine output buffer was accepted
  uint8_t reserved3[2];
  // kAFEDataSourceUnit0 or kAFEDataSourceUnit1, written for every frame that the filter sees: the
  // frame's focus-pixel source, as the host's focus-pixel descriptor reports it.
  uint32_t dataSource;
  uint32_t reserved4;
  uint64_t outputSize;  // bytes
  uint8_t outputPool;   // 0
  uint8_t reserved5;
  // A copy of the AFE record's output descriptor. Its layout entries (type, x, y, countX, countY,
  // stepX, stepY) are the frame's focus-pixel records.
  uint8_t outputDescriptor[264];
  uint8_t reserved6[6];
};
ASSERT_OFFSET(sAFEProcMetaData, pdpCrop, 0);
ASSERT_OFFSET(sAFEProcMetaData, windowA, 0x20);
ASSERT_OFFSET(sAFEProcMetaData, reserved1, 0x30);
ASSERT_OFFSET(sAFEProcMetaData, windowB, 0x40);
ASSERT_OFFSET(sAFEProcMetaData, reserved2, 0x50);
ASSERT_OFFSET(sAFEProcMetaData, verticalMode, 0x60);
ASSERT_OFFSET(sAFEProcMetaData, programmed, 0x64);
ASSERT_OFFSET(sAFEProcMetaData, outputReady, 0x65);
ASSERT_OFFSET(sAFEProcMetaData, dataSource, 0x68);
ASSERT_OFFSET(sAFEProcMetaData, outputSize, 0x70);
ASSERT_OFFSET(sAFEProcMetaData, outputPool, 0x78);
ASSERT_OFFSET(sAFEProcMetaData, outputDescriptor, 0x7A);
ASSERT_SIZE(sAFEProcMetaData, 392);

}  // namespace irisk
