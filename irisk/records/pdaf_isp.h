// The register images of the phase-detection hardware blocks: plain records that the
// phase-detection generators fill and the front end's block drivers copy into the registers. All
// words are little-endian; a generator keeps every bit it does not set, so a record is regenerated
// in place.
//
// The focus-engine processing block (`AFEProc`) holds its own top-level words, a level stage (a
// gain, offset and clip block), the phase-detection processor (`PDP`), the crosstalk-correction and
// pixel-extraction block (`FPX`), the focus-pixel correction (`FPC`) and the focus engine (`AFE`).
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk::PDAF {

/// A phase-detection sensor: its descriptor, calibration unit, read-out window and binning.
struct Sensor;

}  // namespace irisk::PDAF

namespace irisk::PDAF::ISP {

inline constexpr unsigned kPdpTables = 4;
inline constexpr unsigned kPdpTableWords = 289;  // 17 x 17
inline constexpr unsigned kPdpLayoutEntries = 16;
inline constexpr unsigned kFpxTables = 16;
inline constexpr unsigned kFpxTableWords = 81;  // 9 x 9
inline constexpr unsigned kAfeTableWords = 65;
inline constexpr unsigned kOutputDescriptorWords = 66;  // 264 bytes
inline constexpr unsigned kLevelChannels = 4;

/// The phase-detection processor (4856 bytes).
struct PDP {
  /// What its generator takes besides the sensor: the frame's window and the corrections.
  struct Input;

  uint32_t control;  // bit 0: bypass
  uint32_t black[4];
  uint32_t gainTable[kPdpTables][kPdpTableWords];
  uint32_t tableControl[2];
  uint32_t layoutControl[kPdpLayoutEntries];
  uint32_t layoutOrigin[kPdpLayoutEntries];  // x in bits 0-12, y in bits 16-28
  uint32_t layoutCounts[kPdpLayoutEntries];
  uint32_t tableStep[3];  // horizontal and vertical steps, then the start
};
ASSERT_OFFSET(PDP, gainTable, 0x14);
ASSERT_OFFSET(PDP, tableControl, 0x1224);
ASSERT_OFFSET(PDP, layoutControl, 0x122C);
ASSERT_OFFSET(PDP, layoutOrigin, 0x126C);
ASSERT_OFFSET(PDP, layoutCounts, 0x12AC);
ASSERT_OFFSET(PDP, tableStep, 0x12EC);
ASSERT_SIZE(PDP, 4856);

inline constexpr unsigned kPdcFocusPixelWords = 1296;
inline constexpr unsigned kPdcTableWords = 33;
inline constexpr unsigned kPdcWeightWords = 100;
inline constexpr unsigned kPdcTailWords = 5;

/// The raw scalers' phase-detection pixel correction (5772 bytes): the focus-pixel table, its
/// configuration word and the words that the correction copies into its registers.
struct PDC {
  uint32_t flags;  // bits 0-2: three switches of the correction
  uint32_t focusPixels[kPdcFocusPixelWords];
  uint32_t focusPixelControl;
  uint32_t window[3];
  uint32_t config;  // the configuration word
  uint32_t table[kPdcTableWords];
  uint32_t weights[kPdcWeightWords];
  uint32_t weightControl;
  uint32_t reserved;
  uint32_t outputControl;
  uint32_t tail[kPdcTailWords];
};
ASSERT_OFFSET(PDC, focusPixelControl, 1297 * 4);
ASSERT_OFFSET(PDC, config, 1301 * 4);
ASSERT_OFFSET(PDC, weights, 1335 * 4);
ASSERT_OFFSET(PDC, outputControl, 1437 * 4);
ASSERT_SIZE(PDC, 1443 * 4);

/// Crosstalk correction and pixel extraction (5204 bytes).
struct FPX {
  uint8_t flags;  // bit 0: enabled; when clear the driver bypasses the block
  uint8_t reserved[3];
  uint32_t crosstalk[kFpxTables][kFpxTableWords];
  uint32_t gridControl;
  uint32_t gridStep[2];  // horizontal, vertical
  uint32_t gridStart;
};
ASSERT_OFFSET(FPX, crosstalk, 4);
ASSERT_OFFSET(FPX, gridControl, 0x1444);
ASSERT_OFFSET(FPX, gridStart, 0x1450);
ASSERT_SIZE(FPX, 5204);

/// Focus-pixel correction (836 bytes).
struct FPC {
  uint32_t control;  // bit 1: the block is enabled
  uint32_t threshold[33];
  uint32_t kernel[4][25];
  uint32_t blendFactor;
  uint32_t reserved1;
  uint32_t iterations;
  uint32_t spare[5];
  uint32_t outputBytes;  // 0: no focus-pixel output
  uint32_t outputDescriptor[kOutputDescriptorWords];
};
ASSERT_OFFSET(FPC, kernel, 0x88);
ASSERT_OFFSET(FPC, blendFactor, 0x218);
ASSERT_OFFSET(FPC, iterations, 0x220);
ASSERT_OFFSET(FPC, outputBytes, 0x238);
ASSERT_SIZE(FPC, 836);

/// The focus engine (640 bytes).
struct AFE {
  uint8_t mode;  // bit 0 horizontal pairs, bit 1 vertical pairs: both clear, the engine is bypassed
  uint8_t reserved[3];
  uint32_t registers[22];      // the focus window, the vertical-pair area and the normalisation
  uint32_t tableRegisters[5];  // the words before the table
  uint32_t noiseTable[kAfeTableWords];
  uint32_t outputBytes;  // what the engine writes to memory; 0 for no output
  uint32_t outputDescriptor[kOutputDescriptorWords];
};
ASSERT_OFFSET(AFE, registers, 4);
ASSERT_OFFSET(AFE, tableRegisters, 0x5C);
ASSERT_OFFSET(AFE, noiseTable, 0x70);
ASSERT_OFFSET(AFE, outputBytes, 0x174);
ASSERT_SIZE(AFE, 640);

/// The whole streaming-path configuration of one focus-engine processing block.
struct AFEProc {
  uint32_t inputControl;  // bits 0-1 the input select, bit 4 the input mode
  uint32_t inputSize;     // width in bits 0-13, height in bits 16-28
  uint32_t cropOrigin;    // x in bits 0-13, y in bits 16-28 (the generators' output size)
  uint32_t cropX;         // the four 13-bit crop values, in this order
  uint32_t cropWidth;
  uint32_t cropY;
  uint32_t cropHeight;
  uint32_t cropControl;  // bit 0: crop on
  PDP pdp;               // bit 0 of its first word: bypassed

  // The level stage, a gain-offset-clip block.
  uint32_t levelControl;  // bit 0: 0 = enabled
  uint32_t spareSize;
  uint32_t levelOrigin;                   // x in bits 0-12, y in bits 16-28
  uint32_t levelSize;                     // width, height, as the origin
  uint32_t gain[kLevelChannels];          // 4.12
  uint32_t inputOffset[kLevelChannels];   // 17-bit two's complement
  uint32_t secondOffset[kLevelChannels];  // 17-bit two's complement
  uint32_t outputOffset[kLevelChannels];  // 17-bit two's complement: the first clip register
  uint32_t clip[kLevelChannels];          // u16: the second clip register

  FPX fpx;
  FPC fpc;
  AFE afe;
  uint32_t noiseTable[65];
};
ASSERT_OFFSET(AFEProc, pdp, 0x20);
ASSERT_OFFSET(AFEProc, levelControl, 0x1318);
ASSERT_OFFSET(AFEProc, gain, 0x1328);
ASSERT_OFFSET(AFEProc, clip, 0x1368);
ASSERT_OFFSET(AFEProc, fpx, 0x1378);
ASSERT_OFFSET(AFEProc, fpc, 0x27CC);
ASSERT_OFFSET(AFEProc, afe, 0x2B10);
ASSERT_OFFSET(AFEProc, noiseTable, 0x2D90);

}  // namespace irisk::PDAF::ISP
