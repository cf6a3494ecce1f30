// The records that the algorithm control hands to the noise-processing block's driver, and the
// numbering of the converters and tables that the noise and colour blocks share.

#pragma once

#include <cstdint>

namespace irisk {

/// A colour-space converter or gamma table of the noise or colour block. In the noise block 0, 2, 5
/// and 7 are converters and 1 and 6 gamma tables; other numbers name nothing there.
enum eCNoiClrProcComponent : uint32_t {};

/// How the temporal filter's motion table is used; the driver passes it on without a field.
enum eNoiProcMLUTMode : uint32_t {};

/// White-balance gains, 4.8 fixed point; 0 where the frame has none.
struct sBTRGGB16 {
  uint16_t r;
  uint16_t gr;
  uint16_t gb;
  uint16_t b;
};

/// The block's input size.
struct sNOIProcIOConfig {
  uint16_t width;
  uint16_t height;
};

/// The spatial noise filter's switches and values. The fields without a register are the caller's.
struct sNFConfiguration {
  uint8_t reserved1;
  uint8_t enable2;  // bit 2 of the control word
  uint8_t reserved3[2];
  uint8_t enable8;  // bit 8
  uint8_t reserved6[3];
  uint32_t enable16;  // bit 0 into bit 16
  uint8_t enable17;
  uint8_t enable18;
  int32_t signedValues[3];     // 17-bit two's complement
  uint16_t unsignedValues[3];  // 16 bits
  uint16_t value;              // 15 bits
};

/// The chroma noise filter's switches and values, in the order of the words they program.
struct sCNFConfiguration {
  uint8_t enable5;
  uint8_t enable6;
  uint8_t enable7;
  uint32_t enable14;  // bit 0 used
  uint32_t enable15;
  uint32_t modeBit4;  // the mode word: bits 4, 3, 1-2 and 0
  uint32_t modeBit3;
  uint8_t modeSelect;
  uint32_t modeBit0;
  uint8_t shapeA[4];  // bits 4-7, 16-23, 0-1 and 8-9 of the shape word
  uint8_t weightA;
  uint8_t weightB;
  int32_t signedLimits[2];  // 17 bits
  uint16_t unsignedLimits[2];
  uint32_t switches[4];  // bits 7, 6, 5 and 4 of the switch word
  uint8_t switchMode;    // bits 0-1 of the switch word
  uint8_t shapeC[2];     // bits 4-7 and 16-23 of the second shape word
  uint8_t shapeB[2];     // bits 4-7 and 16-23 of the first
  uint8_t shapeCLow[2];  // bits 0-1 and 8-9 of the second
  uint8_t shapeBLow[2];  // bits 0-1 and 8-9 of the first
  uint8_t levels[2];     // 4 bits each
  uint8_t reserved35;
  uint16_t scale;
  uint8_t thresholds[3];
};

/// The sharpening's configuration; this block has none, so the driver reads nothing of it.
struct sSHConfiguration;

}  // namespace irisk
