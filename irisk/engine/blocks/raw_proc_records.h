// The records that the raw-processing block's drivers exchange with the algorithm control: sizes
// and first pixel, the two raw scalers' crop and merge, the raw noise filter's parameters, the
// highlight-recovery parameters, the demosaic curves and the defect-correction word.

#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

/// eFEFirstPixelType in `firstPixel`, 0-3.
struct sRawProcIOConfig {
  uint16_t width;
  uint16_t height;
  uint32_t firstPixel;
};
ASSERT_SIZE(sRawProcIOConfig, 8);

struct sRawProcRect {
  uint32_t x, y, width, height;
};

/// The input size, then raw scaler 0's crop and raw scaler 1's.
struct sDualRsclCropConfigInfo {
  uint32_t inputWidth;
  uint32_t inputHeight;
  sRawProcRect crop[2];
};
ASSERT_SIZE(sDualRsclCropConfigInfo, 40);

struct sRawProcPair {
  uint32_t first, second;
};

/// A scaler's first pair goes to its merge register, its second to its size copy.
struct sDualRsclMergeConfigInfo {
  sRawProcPair secondPair[2];  // raw scaler 0, raw scaler 1
  sRawProcPair firstPair[2];
};
ASSERT_SIZE(sDualRsclMergeConfigInfo, 32);

/// The raw noise filter's strength and threshold parameters. The comment of each field names the
/// register bits it goes to; the default is what every noise computation stores.
struct sRNFSTSParam {
  uint8_t scaleA[4];        // 0x4413C + 4c bits 0-7, times the boost factor; 32
  uint8_t scaleB[4];        // 0x4413C + 4c bits 16-23, likewise; 32
  uint16_t level[3];        // 0x44264 bits 0-8, 10-18, 20-28; 51, 51, 52
  uint16_t curveA[14];      // 0x4414C + 4i bits 0-12; 0
  uint8_t shiftA;           // 0x4426C bits 0-3; 0
  uint8_t shiftB;           // 0x4426C bits 8-11; 0
  uint16_t curveB[14];      // 0x44184 + 4i bits 0-12; 0
  uint16_t curveC[14];      // 0x441BC + 4i bits 0-12; 0
  uint16_t curveD[14];      // 0x441F4 + 4i bits 0-12; 0x1FFF
  uint8_t curveBShift[14];  // 0x44184 + 4i bits 13-15; 1
  uint8_t curveCShift[14];  // 0x441BC + 4i bits 13-15; 1
  uint8_t curveDShift[14];  // 0x441F4 + 4i bits 13-15; 0
  uint8_t weightA[14];      // 0x4422C + 4i bits 0-6; 0
  uint8_t weightB[14];      // 0x4422C + 4i bits 10-17; 64
  uint8_t weightC[14];      // 0x4422C + 4i bits 20-26; 64
  uint16_t mixHigh;         // 0x44270 bits 20-29; 256
  uint16_t mixLow;          // 0x44270 bits 0-9; 256
  uint16_t mixOffset;       // 0x44270 bits 10-18; 0
  uint16_t blendA;          // 0x44274 bits 0-11; 1024
  uint16_t blendB;          // 0x44274 bits 12-21; 256
  uint16_t blendC;          // 0x44274 bits 22-31; 256
  uint16_t limit;           // 0x4427C bits 0-11; 0
  uint8_t limitShift;       // 0x4427C bits 13-15; 0
  uint8_t reserved;
  uint16_t gainA;       // 0x44278 bits 0-8; 256
  uint16_t gainB;       // 0x44278 bits 10-18; 256
  uint16_t gainFactor;  // 0x44268 bits 16-25; 256 at gain 1.0, falling to 179
  uint16_t gainOffset;  // 0x44268 bits 0-9; 0
};

/// Highlight recovery: the caller fills `enable`, `gridParam`, `width` and `height`; the driver
/// the rest.
struct sHRout {
  uint8_t enable;
  uint8_t reserved0;
  uint16_t clip[4];  // G, R, B, G
  uint16_t weight[3];
  uint16_t levelScale;
  uint16_t reserved1;
  uint32_t gridParam[2];
  uint32_t stepX;
  uint32_t stepY;
  uint16_t nx;
  uint16_t ny;
  uint16_t reserved2[2];
  uint16_t width;
  uint16_t height;
};

/// The demosaic's GNU mode-2 settings as the tuning gives them: the mode, then two 17-point
/// curves at fixed places (the words in between are not read).
struct sRGBProcGNUMode2Settings {
  uint32_t mode;  // low 18 bits
  uint16_t reserved0[15];
  uint16_t curveA[17];  // low 11 bits
  uint16_t reserved1[17];
  uint16_t curveB[17];
};
ASSERT_OFFSET(sRGBProcGNUMode2Settings, curveA, 34);
ASSERT_OFFSET(sRGBProcGNUMode2Settings, curveB, 102);
ASSERT_SIZE(sRGBProcGNUMode2Settings, 136);

/// The demosaic settings read back from the registers: the same layout behind a leading word.
struct sRGBProcDemosaicRegSettings {
  uint32_t reserved;
  sRGBProcGNUMode2Settings settings;
};
ASSERT_OFFSET(sRGBProcDemosaicRegSettings, settings.curveA, 38);
ASSERT_SIZE(sRGBProcDemosaicRegSettings, 140);

/// The defect correction's configuration word, first of the record.
struct sRawProcDPCSuleConfig {
  uint32_t word;
};

/// The front scaler's mode: 0 pass-through, 1 scale or crop.
enum eFSCLMode : uint32_t {};

struct sBTRGGB16;
struct sHRMetaData;

}  // namespace irisk
