// The configuration records of the engine operations that the host's general-process lists carry:
// the normalised-cross-correlation pass and the resolution-key pass. The firmware turns each into
// the register image of its block; a comment names the register bits that a field programs
// (offsets from the block's first register). What the bits mean beyond that is the hardware's.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

/// A table of the correlation block: three control words, of which the second is the number of
/// data words that follow (at most kNccTableWords), and the data.
inline constexpr uint32_t kNccTableWords = 2048;
struct sCIspNccTable {
  uint32_t control[3];
  uint32_t data[kNccTableWords];
};
ASSERT_SIZE(sCIspNccTable, 8204);

struct sCIspGeneralProcessGCPrimConf_NCC {
  uint32_t mode;     // +0x00 bits 0-12 and 14-30
  uint32_t enables;  // bits 0-1 to +0x04
  uint32_t size;     // +0x14
  uint32_t reserved0;
  uint32_t select;         // bits 0-1 to +0x28
  uint32_t bypass;         // bit 0 to +0x30; when clear, bits 1-3 and 8 too, and what follows
  uint16_t windowHigh;     // bits 0-9 to +0x34 bits 16-25
  uint16_t windowLow;      // bits 0-9 to +0x34 bits 0-9
  uint32_t weights[20];    // +0x38 to +0x84
  uint32_t threshold;      // bits 0-4, 16-18 to the same; bit 19 to bit 20 of +0x8C
  uint32_t search;         // bits 0-15 and 24 to +0x90
  uint32_t shift;          // bits 0-3 to +0x94
  uint32_t output;         // bits 0-1 and 16 to +0x98
  uint16_t outputWidth;    // bits 0-12 to +0x9C bits 0-12
  uint16_t outputHeight;   // +0x9C bits 16-31
  uint32_t addresses[2];   // +0xA0, +0xA4
  uint32_t limit;          // bits 0-10 to +0xA8
  uint32_t parameters[7];  // +0xAC to +0xC4
  sCIspNccTable tableA;    // to the port at 0x905A4
  sCIspNccTable tableB;    // to the port at 0x905E4
};
ASSERT_OFFSET(sCIspGeneralProcessGCPrimConf_NCC, windowHigh, 24);
ASSERT_OFFSET(sCIspGeneralProcessGCPrimConf_NCC, threshold, 108);
ASSERT_OFFSET(sCIspGeneralProcessGCPrimConf_NCC, outputWidth, 124);
ASSERT_OFFSET(sCIspGeneralProcessGCPrimConf_NCC, parameters, 140);
ASSERT_OFFSET(sCIspGeneralProcessGCPrimConf_NCC, tableA, 168);
ASSERT_OFFSET(sCIspGeneralProcessGCPrimConf_NCC, tableB, 8372);
ASSERT_SIZE(sCIspGeneralProcessGCPrimConf_NCC, 16576);

inline constexpr uint32_t kResKeyTableEntries = 65;
/// Bit 9 of `control`: the table is not sent, and the image goes as one packet.
inline constexpr uint32_t kResKeyNoTable = 1u << 9;

struct sCIspGeneralProcessGCPrimConf_KostrelResKey {
  uint32_t flags;   // bits 0-1 cleared by the defaults
  uint32_t width;   // bits 0-12 to +0x00, +0x28
  uint32_t height;  // bits 0-12 to +0x00 bits 16-28, +0x130; bits 0-13 to +0x28
  uint32_t reserved0;
  uint32_t enable;  // 1 by default
  uint32_t reserved1[10];
  uint32_t control;                    // to +0x20, field by field
  uint32_t filter;                     // to +0x24, field by field
  uint16_t blockSize[2];               // +0x34 bits 0-10 and 16-27
  uint16_t stepSize[2];                // +0x38 bits 0-8 and 16-25
  uint16_t coefficients[25];           // +0x3C to +0x9C, one each
  uint16_t coefficientShift;           // bits 0-9 to +0x108
  uint32_t thresholds;                 // bits 0-9 to +0x108 bits 10-19; bits 10-13 to +0x10C
  uint32_t gain;                       // bits 0-19 to +0x110
  uint32_t limit;                      // bits 0-10 to +0x114
  uint16_t outputSize[2];              // +0x11C bits 0-10 and 16-27
  uint16_t outputOffset[2];            // +0x120 bits 0-11 and 16-28
  uint16_t tileSize[2];                // +0x124 bits 0-6 and 8-14
  uint8_t table[kResKeyTableEntries];  // each entry widened to a word, to 0x80030
  uint8_t reserved2[39];
};
ASSERT_OFFSET(sCIspGeneralProcessGCPrimConf_KostrelResKey, control, 60);
ASSERT_OFFSET(sCIspGeneralProcessGCPrimConf_KostrelResKey, coefficients, 76);
ASSERT_OFFSET(sCIspGeneralProcessGCPrimConf_KostrelResKey, coefficientShift, 126);
ASSERT_OFFSET(sCIspGeneralProcessGCPrimConf_KostrelResKey, outputSize, 140);
ASSERT_OFFSET(sCIspGeneralProcessGCPrimConf_KostrelResKey, table, 152);
ASSERT_SIZE(sCIspGeneralProcessGCPrimConf_KostrelResKey, 256);

/// One path of the vision pipes: pre-processing, the phase-detection processor with its table, the
/// resizer and the MMS statistics. A comment names the registers (from the pipe's base) that a
/// field programs.
inline constexpr uint32_t kVisPipePdpRegisters = 61;
inline constexpr uint32_t kVisPipePdpTableWords = 1156;

struct sCIspGeneralProcessVisPipePath {
  uint32_t mode;           // bits 0-14 to +0x1E0 and +0x1E4; bits 4-8 the resizer's subsampling
  uint32_t preProcessing;  // bits 0-23 to +0x1E8
  uint32_t resizerBypass;  // bit 0 to +0x3E4 bit 0
  uint32_t scaleFlags[2];  // bit 0 each to +0x3E4 bits 4 and 5
  uint32_t outputWidth;    // +0x3EC bits 0-12, +0x410 bits 0-11
  uint32_t outputHeight;   // +0x3EC bits 16-28
  uint32_t crop[2];        // 1/8 pixel, bits 0-16 to +0x3F0, +0x3F4
  uint32_t steps[4];       // 16.16: x, y, inverse x, inverse y; bits 0-18 to +0x3F8 to +0x404
  uint32_t mms[3];         // [0] bit 0: MMS on; to +0x40C to +0x41C
  uint32_t pdpEnable;      // bit 0
  uint32_t reserved0;
  uint32_t pdpTableWords;                       // at most kVisPipePdpTableWords
  uint32_t pdpRegisters[kVisPipePdpRegisters];  // to +0x34 to +0x124
  uint8_t reserved1[268];
  uint32_t pdpTable[kVisPipePdpTableWords];  // through the data port at +0x4C
  uint8_t reserved2[496];
};
ASSERT_OFFSET(sCIspGeneralProcessVisPipePath, mms, 52);
ASSERT_OFFSET(sCIspGeneralProcessVisPipePath, pdpTableWords, 72);
ASSERT_OFFSET(sCIspGeneralProcessVisPipePath, pdpRegisters, 76);
ASSERT_OFFSET(sCIspGeneralProcessVisPipePath, pdpTable, 588);
ASSERT_SIZE(sCIspGeneralProcessVisPipePath, 5708);

struct sCIspGeneralProcessGCPrimConf_VisPipesKey {
  uint32_t paths;        // bit 0 the first path, bit 1 the second
  uint32_t inputWidth;   // +0x00 bits 0-13
  uint32_t inputHeight;  // +0x00 bits 16-28
  sCIspGeneralProcessVisPipePath path[2];
  uint8_t reserved[220];
};
ASSERT_OFFSET(sCIspGeneralProcessGCPrimConf_VisPipesKey, path, 12);
ASSERT_SIZE(sCIspGeneralProcessGCPrimConf_VisPipesKey, 11648);

struct sCIspGeneralProcessParamVisPipeMMS {
  uint32_t words[3];
};

}  // namespace irisk
