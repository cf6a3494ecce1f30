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
#include "irisk/records/pdaf_geometry.h"

namespace irisk::PDAF::ISP {

inline constexpr unsigned kPdpTables = 4;
inline constexpr unsigned kPdpTableWords = 289;  // 17 x 17
inline constexpr unsigned kPdpLayoutEntries = 16;
inline constexpr unsigned kFpxTables = 16;
inline constexpr unsigned kFpxTableWords = 81;  // 9 x 9
inline constexpr unsigned kAfeTableWords = 65;
inline constexpr unsigned kOutputDescriptorWords = 66;  // 264 bytes
inline constexpr unsigned kLevelChannels = 4;
inline constexpr unsigned kNoiseTableEntries = 65;

/// What the focus engine and the focus-pixel correction write beside their output: where the
/// output window lies in the input window, which focus-pixel lattices it holds, and the input's
/// geometry. The frame metadata carries a copy.
struct OutputDescriptor {
  static constexpr unsigned kEntries = 16;

  struct Entry {
    uint16_t type;  // FocusPixelType
    uint16_t x, y, countX, countY, stepX, stepY;
  };

  uint32_t reserved0;
  uint16_t reserved1;
  uint16_t format;     // focus engine: 9 in vertical mode, else 17; focus-pixel correction: 0
  uint16_t window[4];  // x0, y0, x1, y1 relative to the input window's origin
  uint16_t gridStep[2];
  uint16_t secondWindow[4];
  Entry entries[kEntries];  // sorted; past the last, zero
  uint16_t input[6];        // x, y, w, h, binX, binY
};
ASSERT_OFFSET(OutputDescriptor, format, 6);
ASSERT_OFFSET(OutputDescriptor, gridStep, 16);
ASSERT_OFFSET(OutputDescriptor, secondWindow, 20);
ASSERT_OFFSET(OutputDescriptor, entries, 28);
ASSERT_OFFSET(OutputDescriptor, input, 252);
ASSERT_SIZE(OutputDescriptor, 264);

/// The phase-detection processor (4856 bytes).
struct PDP {
  /// What its generator takes besides the sensor: the frame's window and the corrections.
  struct Input {
    int32_t x, y, w, h;  // the frame's window in full-sensor pixels
    int32_t binX, binY;
    uint16_t phaseWeights;  // non-zero: each slot's weights from the pixel's place in the bin
    int16_t black;
    int16_t lensX, lensY;  // lens shift, 1/128 of the lens service's unit
    int16_t distance;      // focus distance of the lens position
    uint8_t enable;        // 0: bypassed
    uint8_t binnedMode;    // forces the binned mode
    uint8_t distanceCorrection;
    uint8_t lensCorrection;
  };

  /// The whole record for a sensor and a frame.
  void Gen(const Sensor& sensor, const Input& input);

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

/// Crosstalk correction and pixel extraction (5204 bytes).
struct FPX {
  struct Input {
    int32_t x, y;
    int32_t binX, binY;
    uint8_t enable;
    uint8_t regenerateTables;
  };

  void Gen(const Sensor& sensor, const Input& input);
  /// The 16 crosstalk tables from a module's calibration.
  void GenTables(const SensorUnit* unit);
  void GenBypass();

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
inline constexpr unsigned kFpcThresholds = 33;
inline constexpr unsigned kFpcKernels = 4;
inline constexpr unsigned kFpcKernelWords = 25;  // 5 x 5
inline constexpr unsigned kFpcSpareWords = 5;

struct FPC {
  struct Input {
    int32_t x, y, w, h;  // the window in full-sensor pixels
    int32_t binX, binY;
    uint8_t mode;  // the raw mode: it selects the binned neighbour mask
    uint32_t level;
    uint16_t gainA, gainB;                  // 8.8
    uint32_t gainC;                         // 8.8
    uint16_t gainRed, gainGreen, gainBlue;  // white-balance gains, 4.12
    uint8_t enable;
    uint8_t outputPixels;
    uint8_t allSensors;
  };

  void Gen(const Sensor& sensor, const Input& input, const unsigned* noiseTable);
  void GenBypass();

  uint32_t control;  // bit 1: the block is enabled
  uint32_t threshold[kFpcThresholds];
  uint32_t kernel[kFpcKernels][kFpcKernelWords];  // K1, K3, K4, K2
  uint32_t blendFactor;
  uint32_t reserved1;
  uint32_t iterations;
  uint32_t spare[kFpcSpareWords];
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
  struct Input {
    int32_t x, y, w, h;  // the frame's window in full-sensor pixels
    int32_t binX, binY;
    uint32_t level;
    int16_t black;       // 16-bit scale
    uint16_t levelGain;  // 4.12
    uint8_t windowsEnable;
    uint8_t outputEnable;
    Rect roi;  // full-sensor pixels; a width or height below 1 reaches the window's end
    uint16_t verticalMode;
    uint16_t xAlign;  // window x rounded down to a multiple of it; 0: none
    uint16_t marginX, marginY;
    uint32_t bytesPerPixel;
    uint32_t sizeAlign;  // the output size is rounded up to a multiple of it
  };

  /// A focus window: (x0, y0) to the exclusive (x1, y1), relative to the input window's origin.
  struct Window {
    int32_t x0, y0, x1, y1;
  };

  void Gen(const Sensor& sensor, const Input& input, const unsigned* noiseTable);
  void GenBypass();

  /// The window of the descriptor's focus grid inside the input's window (less its margins), cut
  /// to the region of interest when `useRoi` and centred to at most maxW x maxH (0: no limit).
  /// Writes the window and the layout inside it (origins relative to the input window); true when
  /// the window is empty, and then both are zero.
  static bool FocusWindowFind(const SensorDescr& descr, const Input& input, bool useRoi, int maxW,
                              int maxH, Window& window, FocusLayout& layout);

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
  struct Input {
    uint32_t width, height;  // the frame entering the block
    int32_t x, y, w, h;      // the phase-detection window in full-sensor pixels
    int32_t binX, binY;
    uint16_t phaseWeights;
    uint8_t mode;                     // the metadata's raw-mode byte
    uint32_t level;                   // the metadata's phase-detection level
    uint32_t noise0, noise1, noise2;  // sensor noise model, 16.16
    uint16_t gainA, gainB;            // 8.8
    uint32_t gainC;                   // 8.8
    int16_t black;
    uint16_t levelGain;    // 4.12
    int16_t lensX, lensY;  // 1/128 of the lens service's unit
    uint16_t distance;
    uint16_t gainRed, gainGreen, gainBlue;  // white-balance gains, 4.12
    uint8_t pdpEnable, pdpBinnedMode;
    uint8_t distanceCorrection, lensCorrection;
    uint8_t fpxEnable;
    uint8_t fpxTables;  // regenerate the FPX tables now
    uint8_t fpcEnable;
    uint8_t afeWindows, afeOutput;
    Rect roi;
    uint16_t verticalMode;
  };

  /// The pass-through configuration: every block bypassed but the crop and the level stage.
  void GenDefault(uint8_t mode, int width, int height, int cropX, int cropY, int cropWidth,
                  int cropHeight, int16_t black, uint16_t levelGain);
  /// The full streaming configuration.
  void Gen(const Sensor& sensor, const Input& input);

  uint32_t inputControl;  // bits 0-1 the input select, bit 4 the input mode
  uint32_t inputSize;     // width in bits 0-13, height in bits 16-28
  uint32_t cropOrigin;    // the output size: width in bits 0-13, height in bits 16-28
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
  uint32_t noiseTable[kNoiseTableEntries];
};
ASSERT_OFFSET(AFEProc, pdp, 0x20);
ASSERT_OFFSET(AFEProc, levelControl, 0x1318);
ASSERT_OFFSET(AFEProc, gain, 0x1328);
ASSERT_OFFSET(AFEProc, clip, 0x1368);
ASSERT_OFFSET(AFEProc, fpx, 0x1378);
ASSERT_OFFSET(AFEProc, fpc, 0x27CC);
ASSERT_OFFSET(AFEProc, afe, 0x2B10);
ASSERT_OFFSET(AFEProc, noiseTable, 0x2D90);

/// The raw-processing path's configuration: the same three blocks and noise table without the
/// top-level words, the level stage and the processor.
struct PDC {
  struct Input {
    int32_t x, y, w, h;
    int32_t binX, binY;
    uint8_t mode;
    uint32_t level;
    uint32_t noise0, noise1, noise2;
    uint16_t gainA, gainB;
    uint32_t gainC;
    int16_t black;
    uint16_t levelGain;
    uint16_t gainRed, gainGreen, gainBlue;
    uint8_t fpxEnable;
    uint8_t fpcEnable, fpcOutput;
    uint8_t afeWindows, afeOutput;
    uint8_t afeEnable;
    Rect roi;
    uint16_t verticalMode;
  };

  void Gen(const Sensor& sensor, const Input& input);
  void GenBypass();

  FPX fpx;
  FPC fpc;
  AFE afe;
  uint32_t noiseTable[kNoiseTableEntries];
};
ASSERT_OFFSET(PDC, fpc, 0x1454);
ASSERT_OFFSET(PDC, afe, 0x1798);
ASSERT_OFFSET(PDC, noiseTable, 0x1A18);
ASSERT_SIZE(PDC, 0x1A18 + 65 * 4);

}  // namespace irisk::PDAF::ISP
