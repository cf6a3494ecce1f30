// The host metadata's processing sections, as algorithm control writes them: tone curve, tone
// mapping, raw processing and white balance, noise, keypoints, calibration, depth aid, focus pixels
// and the tone-mapping statistics.
// Each record spans its whole section; bytes that another component fills, or that nobody fills,
// are `reserved` spans, and a writer leaves them as the previous user left them.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/host_metadata.h"

namespace irisk {

/// Section 5, the tone curve's state: the curve of the frame and the parameters in force.
struct sCIspMetaDataSharedToneCurve {
  uint16_t changed;     // 1 when the curve changed or is still moving
  uint16_t blackLevel;  // the black-level parameter used for the frame
  uint16_t black;       // 8-bit codes
  uint16_t scale;       // 2^20 over the 12-bit black-to-white distance
  uint16_t slope0;      // the cubic's end slopes, 1/256
  uint16_t slope1;
  uint8_t temporalFilter;  // bit 3 of the temporal-filter flags, with the RGB tone curve
  uint8_t reserved0[3];    // the tone-curve filter writes its host status as a u32 over 12-15
  uint16_t whiteWeight;
  uint16_t linearityWhite;
  uint16_t maxAdjustment;
  uint16_t linearityBlack;
};
ASSERT_OFFSET(sCIspMetaDataSharedToneCurve, changed, 0);
ASSERT_OFFSET(sCIspMetaDataSharedToneCurve, blackLevel, 2);
ASSERT_OFFSET(sCIspMetaDataSharedToneCurve, black, 4);
ASSERT_OFFSET(sCIspMetaDataSharedToneCurve, slope1, 10);
ASSERT_OFFSET(sCIspMetaDataSharedToneCurve, temporalFilter, 12);
ASSERT_OFFSET(sCIspMetaDataSharedToneCurve, whiteWeight, 16);
ASSERT_OFFSET(sCIspMetaDataSharedToneCurve, linearityBlack, 22);
ASSERT_SIZE(sCIspMetaDataSharedToneCurve, 24);

/// The colour histograms of a frame as the host sees them, from the tone-curve source: 256 bins of
/// R, G and B counts and their per-bin sum. The histogram section holds one at its byte 8.
inline constexpr uint32_t kCIspHistMetaDataTag = 0x01000101;
struct sCIspHistMetaData {
  uint32_t tag;  // `kCIspHistMetaDataTag`; its low byte is the record's valid flag
  uint32_t red[256];
  uint32_t green[256];
  uint32_t blue[256];
  uint32_t sum[256];  // R + G + B
};
ASSERT_OFFSET(sCIspHistMetaData, red, 4);
ASSERT_OFFSET(sCIspHistMetaData, green, 1028);
ASSERT_OFFSET(sCIspHistMetaData, blue, 2052);
ASSERT_OFFSET(sCIspHistMetaData, sum, 3076);
ASSERT_SIZE(sCIspHistMetaData, 4100);

/// Section 6, the local tone-mapping grid.
struct sCIspMetaDataSharedLtmGrid {
  uint16_t regionLeft;
  uint16_t regionRight;
  uint16_t regionTop;
  uint16_t regionBottom;
  uint16_t blockWidth;
  uint16_t blockHeight;
  uint32_t gridStartX;
  uint32_t gridStartY;
  uint16_t ltmValue;  // the tone-mapping output's second value
  uint8_t reserved0[2];
};
ASSERT_OFFSET(sCIspMetaDataSharedLtmGrid, regionLeft, 0);
ASSERT_OFFSET(sCIspMetaDataSharedLtmGrid, regionRight, 2);
ASSERT_OFFSET(sCIspMetaDataSharedLtmGrid, regionTop, 4);
ASSERT_OFFSET(sCIspMetaDataSharedLtmGrid, regionBottom, 6);
ASSERT_OFFSET(sCIspMetaDataSharedLtmGrid, blockWidth, 8);
ASSERT_OFFSET(sCIspMetaDataSharedLtmGrid, blockHeight, 10);
ASSERT_OFFSET(sCIspMetaDataSharedLtmGrid, gridStartX, 12);
ASSERT_OFFSET(sCIspMetaDataSharedLtmGrid, gridStartY, 16);
ASSERT_OFFSET(sCIspMetaDataSharedLtmGrid, ltmValue, 20);
ASSERT_SIZE(sCIspMetaDataSharedLtmGrid, 24);

/// Section 7, raw processing and white balance; the white-balance subset is what reprocessing
/// reads back.
struct sCIspMetaDataSharedRawProcessing {
  uint8_t reserved0[61];
  uint8_t ctfEnabled;
  uint8_t rnfEnabled;
  uint8_t dpcEnabled;
  uint8_t reserved1[2];
  uint8_t rnfKnob;
  uint8_t reserved2[2];
  uint8_t zero69;
  uint8_t reserved3[2];
  uint8_t rnfOptionA;
  uint8_t reserved4[2];
  uint8_t rnfOptionB;
  uint16_t rnfValueA;  // low 16 bits
  uint16_t rnfValueD;
  uint16_t descriptorValue;  // 0 after the upgrade of an older layout
  uint8_t reserved5[2];
  float rnfFloatA;
  uint16_t wbGain[3];  // R, G, B: entries 0, 1 and 3 of the frame gain set
  int16_t ccm[9];
  uint16_t calR;  // the colour scale values in reprocessing
  uint16_t calB;
  uint16_t appliedGain[3];  // the manual, alternate or second gain set, entries 0, 1 and 3
  uint16_t normalisedGain[3];
  uint8_t extraGain;
  uint8_t reserved6[1];
  uint8_t tuningFlag;
  uint8_t tuningWord;  // low byte
  uint8_t reserved7[2];
  uint16_t rnfValues[3];  // the older layout copied the gains here
  float rnfFloatB;        // 256 as an integer in an older layout
  uint32_t zero144;
  float rnfFloatC;
  uint16_t rnfValueB;  // the older layout held the analog and sensor digital gains
  uint16_t rnfValueC;
  uint32_t metaWord;
  uint8_t fpcEnabled;  // cleared for two of the sensors
  uint8_t reserved8[1];
  uint8_t filterSwitch;
  uint8_t pdpEnabled;
  uint8_t reserved9[4];
  uint16_t zeroBias;
  uint8_t reserved10[46];
  uint16_t whiteLevel;      // 256 in a fresh record
  uint16_t whiteLevelPair;  // 2112
  uint8_t reserved11[23];
  uint8_t mbnrCase;  // 2 with alternate processing, else the still flag
  // Preview, still and a third case, 16 bytes each: the mode (u32), the channel enable and ten
  // luma strengths.
  uint8_t mbnr[3][16];
  uint8_t reserved12[20];
  // The frame's four calibration vectors; reprocessing reads the first three words of the first.
  float calibrationFirst[4];
  uint8_t reserved13[20];
  float calibrationRest[3][4];
};
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, ctfEnabled, 61);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, rnfEnabled, 62);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, dpcEnabled, 63);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, rnfKnob, 66);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, zero69, 69);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, rnfOptionA, 72);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, rnfOptionB, 75);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, rnfValueA, 76);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, rnfValueD, 78);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, descriptorValue, 80);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, rnfFloatA, 84);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, wbGain, 88);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, ccm, 94);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, calR, 112);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, calB, 114);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, appliedGain, 116);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, normalisedGain, 122);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, extraGain, 128);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, tuningFlag, 130);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, tuningWord, 131);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, rnfValues, 134);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, rnfFloatB, 140);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, zero144, 144);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, rnfFloatC, 148);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, rnfValueB, 152);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, rnfValueC, 154);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, metaWord, 156);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, fpcEnabled, 160);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, filterSwitch, 162);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, pdpEnabled, 163);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, zeroBias, 168);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, whiteLevel, 216);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, whiteLevelPair, 218);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, mbnrCase, 243);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, mbnr, 244);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, calibrationFirst, 312);
ASSERT_OFFSET(sCIspMetaDataSharedRawProcessing, calibrationRest, 348);
ASSERT_SIZE(sCIspMetaDataSharedRawProcessing, 396);

/// Section 8, the processing state.
struct sCIspMetaDataSharedProcessState {
  uint32_t colourValueA;
  uint16_t colourValueB;
  uint8_t blockA[18];
  uint8_t blockB[12];
  uint16_t gamma[257];  // 0 when the gamma is bypassed
  uint16_t extraGain;   // 4.12 >> 4, else 256
  uint8_t ltcEnabled;
  uint8_t temporalFilter;
  uint8_t clutEnabled;
  uint8_t gammaFlag;
  uint32_t ltmWord;
  uint32_t toneCurveWord;
  uint32_t frameDelta;  // frames since the reference frame
  uint32_t metaWord;
  uint8_t reserved0[4];
  uint32_t ctfMotion[14];  // x 65536
  uint32_t ctfX;           // x 65536
  uint32_t ctfY;
  uint8_t ltmOutput;
  uint8_t ltmByte;
  uint8_t ltmTable[130];
};
ASSERT_OFFSET(sCIspMetaDataSharedProcessState, colourValueA, 0);
ASSERT_OFFSET(sCIspMetaDataSharedProcessState, colourValueB, 4);
ASSERT_OFFSET(sCIspMetaDataSharedProcessState, blockA, 6);
ASSERT_OFFSET(sCIspMetaDataSharedProcessState, blockB, 24);
ASSERT_OFFSET(sCIspMetaDataSharedProcessState, gamma, 36);
ASSERT_OFFSET(sCIspMetaDataSharedProcessState, extraGain, 550);
ASSERT_OFFSET(sCIspMetaDataSharedProcessState, ltcEnabled, 552);
ASSERT_OFFSET(sCIspMetaDataSharedProcessState, temporalFilter, 553);
ASSERT_OFFSET(sCIspMetaDataSharedProcessState, clutEnabled, 554);
ASSERT_OFFSET(sCIspMetaDataSharedProcessState, gammaFlag, 555);
ASSERT_OFFSET(sCIspMetaDataSharedProcessState, ltmWord, 556);
ASSERT_OFFSET(sCIspMetaDataSharedProcessState, toneCurveWord, 560);
ASSERT_OFFSET(sCIspMetaDataSharedProcessState, frameDelta, 564);
ASSERT_OFFSET(sCIspMetaDataSharedProcessState, metaWord, 568);
ASSERT_OFFSET(sCIspMetaDataSharedProcessState, ctfMotion, 576);
ASSERT_OFFSET(sCIspMetaDataSharedProcessState, ctfX, 632);
ASSERT_OFFSET(sCIspMetaDataSharedProcessState, ctfY, 636);
ASSERT_OFFSET(sCIspMetaDataSharedProcessState, ltmOutput, 640);
ASSERT_OFFSET(sCIspMetaDataSharedProcessState, ltmByte, 641);
ASSERT_OFFSET(sCIspMetaDataSharedProcessState, ltmTable, 642);
ASSERT_SIZE(sCIspMetaDataSharedProcessState, 772);

/// Section 9, noise filtering.
struct sCIspMetaDataSharedNoise {
  uint8_t reserved0[2];
  uint8_t luxAdaptive;
  uint8_t reserved1[2];
  uint8_t luxAdaptiveKnob;
  uint8_t reserved2[154];
  uint16_t nfValue;
  uint8_t nfKnob;
  uint8_t reserved3[1];
  uint16_t nfValues[3];
  uint8_t reserved4[2];
  float nfFloats[3];
  uint8_t lceFlag;
  uint8_t reserved5[3];
};
ASSERT_OFFSET(sCIspMetaDataSharedNoise, luxAdaptive, 2);
ASSERT_OFFSET(sCIspMetaDataSharedNoise, luxAdaptiveKnob, 5);
ASSERT_OFFSET(sCIspMetaDataSharedNoise, nfValue, 160);
ASSERT_OFFSET(sCIspMetaDataSharedNoise, nfKnob, 162);
ASSERT_OFFSET(sCIspMetaDataSharedNoise, nfValues, 164);
ASSERT_OFFSET(sCIspMetaDataSharedNoise, nfFloats, 172);
ASSERT_OFFSET(sCIspMetaDataSharedNoise, lceFlag, 184);
ASSERT_SIZE(sCIspMetaDataSharedNoise, 188);

/// Section 19, local tone-mapping statistics.
struct sCIspMetaDataSharedLtmStatistics {
  uint8_t valid;
  uint8_t reserved0[1];
  uint16_t gridWidth;
  uint16_t gridHeight;
  uint8_t grid[35328];
  uint8_t configuration;
  uint8_t reserved1[1];
  uint16_t gridWidth2;
  uint16_t gridHeight2;
  uint16_t lineLength;
  uint16_t cellBytes;  // 92 with the wide format, else 65
  uint16_t zero35344;
  uint8_t reserved2[2];
  uint32_t zero35348;
  uint16_t toneCurve[257];
  uint16_t cellBytes2;  // 65
  uint16_t wideExtra;   // 27 with the wide format, else 0
  uint8_t reserved3[2];
  uint32_t frameWord;
  uint16_t gain;  // x 256
  uint16_t stillBlockWidth;
  uint16_t stillBlockHeight;
  uint8_t reserved4[2];
  uint32_t outputWord[2];
  uint16_t outputValue;
  uint16_t secondGain;  // x 256
  uint8_t outputByte;
  uint8_t reserved5[3];
};
ASSERT_OFFSET(sCIspMetaDataSharedLtmStatistics, valid, 0);
ASSERT_OFFSET(sCIspMetaDataSharedLtmStatistics, gridWidth, 2);
ASSERT_OFFSET(sCIspMetaDataSharedLtmStatistics, gridHeight, 4);
ASSERT_OFFSET(sCIspMetaDataSharedLtmStatistics, grid, 6);
ASSERT_OFFSET(sCIspMetaDataSharedLtmStatistics, configuration, 35334);
ASSERT_OFFSET(sCIspMetaDataSharedLtmStatistics, gridWidth2, 35336);
ASSERT_OFFSET(sCIspMetaDataSharedLtmStatistics, gridHeight2, 35338);
ASSERT_OFFSET(sCIspMetaDataSharedLtmStatistics, lineLength, 35340);
ASSERT_OFFSET(sCIspMetaDataSharedLtmStatistics, cellBytes, 35342);
ASSERT_OFFSET(sCIspMetaDataSharedLtmStatistics, zero35344, 35344);
ASSERT_OFFSET(sCIspMetaDataSharedLtmStatistics, zero35348, 35348);
ASSERT_OFFSET(sCIspMetaDataSharedLtmStatistics, toneCurve, 35352);
ASSERT_OFFSET(sCIspMetaDataSharedLtmStatistics, cellBytes2, 35866);
ASSERT_OFFSET(sCIspMetaDataSharedLtmStatistics, wideExtra, 35868);
ASSERT_OFFSET(sCIspMetaDataSharedLtmStatistics, frameWord, 35872);
ASSERT_OFFSET(sCIspMetaDataSharedLtmStatistics, gain, 35876);
ASSERT_OFFSET(sCIspMetaDataSharedLtmStatistics, stillBlockWidth, 35878);
ASSERT_OFFSET(sCIspMetaDataSharedLtmStatistics, stillBlockHeight, 35880);
ASSERT_OFFSET(sCIspMetaDataSharedLtmStatistics, outputWord, 35884);
ASSERT_OFFSET(sCIspMetaDataSharedLtmStatistics, outputValue, 35892);
ASSERT_OFFSET(sCIspMetaDataSharedLtmStatistics, secondGain, 35894);
ASSERT_OFFSET(sCIspMetaDataSharedLtmStatistics, outputByte, 35896);
ASSERT_SIZE(sCIspMetaDataSharedLtmStatistics, 35900);

/// Section 27, keypoints.
struct sCIspMetaDataSharedKeypoints {
  uint32_t one;
  uint32_t enable;
  uint32_t rect[4];
  uint8_t zero[65];
  uint8_t reserved0[15];
  uint8_t mode[2];
  uint8_t block[50];
  uint8_t reserved1[2];
  uint16_t stepX;   // 4
  uint16_t stepY;   // 4
  uint16_t cellsX;  // (width - 8) / 5
  uint16_t cellsY;
  uint16_t width;
  uint16_t height;
  uint16_t marginX;
  uint16_t marginY;
  uint16_t countX;  // (width - 2 marginX) / spacingX
  uint16_t countY;
  uint16_t spacingX;
  uint16_t spacingY;
  // The keypoint filter's part: the detector's keys of the frame.
  uint16_t blockKeyCounts[25];  // keys found in each block of the 5 x 5 grid
  uint8_t reserved2[4];
  uint32_t clipCount;
  uint32_t keyCount;
  struct sKey {
    uint16_t x;
    uint16_t y;
    int32_t magnitude;  // negative for a key of negative sign
  } keys[4096];         // entries from keyCount on are 0
};
ASSERT_OFFSET(sCIspMetaDataSharedKeypoints, one, 0);
ASSERT_OFFSET(sCIspMetaDataSharedKeypoints, enable, 4);
ASSERT_OFFSET(sCIspMetaDataSharedKeypoints, rect, 8);
ASSERT_OFFSET(sCIspMetaDataSharedKeypoints, zero, 24);
ASSERT_OFFSET(sCIspMetaDataSharedKeypoints, mode, 104);
ASSERT_OFFSET(sCIspMetaDataSharedKeypoints, block, 106);
ASSERT_OFFSET(sCIspMetaDataSharedKeypoints, stepX, 158);
ASSERT_OFFSET(sCIspMetaDataSharedKeypoints, stepY, 160);
ASSERT_OFFSET(sCIspMetaDataSharedKeypoints, cellsX, 162);
ASSERT_OFFSET(sCIspMetaDataSharedKeypoints, cellsY, 164);
ASSERT_OFFSET(sCIspMetaDataSharedKeypoints, width, 166);
ASSERT_OFFSET(sCIspMetaDataSharedKeypoints, height, 168);
ASSERT_OFFSET(sCIspMetaDataSharedKeypoints, marginX, 170);
ASSERT_OFFSET(sCIspMetaDataSharedKeypoints, marginY, 172);
ASSERT_OFFSET(sCIspMetaDataSharedKeypoints, countX, 174);
ASSERT_OFFSET(sCIspMetaDataSharedKeypoints, countY, 176);
ASSERT_OFFSET(sCIspMetaDataSharedKeypoints, spacingX, 178);
ASSERT_OFFSET(sCIspMetaDataSharedKeypoints, spacingY, 180);
ASSERT_OFFSET(sCIspMetaDataSharedKeypoints, blockKeyCounts, 182);
ASSERT_OFFSET(sCIspMetaDataSharedKeypoints, clipCount, 236);
ASSERT_OFFSET(sCIspMetaDataSharedKeypoints, keyCount, 240);
ASSERT_OFFSET(sCIspMetaDataSharedKeypoints, keys, 244);
ASSERT_SIZE(sCIspMetaDataSharedKeypoints, 33012);

/// Section 30, scaled calibration values.
struct sCIspMetaDataSharedScaledCalibration {
  uint8_t reserved0[20];
  int32_t milli;      // x 1000
  int32_t vector[4];  // x 1000000
  int32_t valueA[5];  // x 1000000
  uint32_t word;
  int32_t valueB[5];  // x 1000000
  uint8_t reserved1[12];
};
ASSERT_OFFSET(sCIspMetaDataSharedScaledCalibration, milli, 20);
ASSERT_OFFSET(sCIspMetaDataSharedScaledCalibration, vector, 24);
ASSERT_OFFSET(sCIspMetaDataSharedScaledCalibration, valueA, 40);
ASSERT_OFFSET(sCIspMetaDataSharedScaledCalibration, word, 60);
ASSERT_OFFSET(sCIspMetaDataSharedScaledCalibration, valueB, 64);
ASSERT_SIZE(sCIspMetaDataSharedScaledCalibration, 96);

/// Section 32, depth aid.
struct sCIspMetaDataSharedDepthAid {
  uint16_t value;
  uint16_t secondValue;  // by the aspect ratio of the first output
  uint8_t reserved0[1437696];
  uint8_t block[512];
  uint8_t reserved1[15000];
};
ASSERT_OFFSET(sCIspMetaDataSharedDepthAid, value, 0);
ASSERT_OFFSET(sCIspMetaDataSharedDepthAid, secondValue, 2);
ASSERT_OFFSET(sCIspMetaDataSharedDepthAid, block, 1437700);
ASSERT_SIZE(sCIspMetaDataSharedDepthAid, 1453212);

/// Section 55, the focus-pixel descriptor.
struct sCIspMetaDataSharedFocusPixelDescriptor {
  uint32_t present;  // 1 when a focus-pixel source is present
  uint32_t count;    // valid entries, 0 to 8
  struct sEntry {
    uint32_t kind;     // 1 when the sensor's pixel type is 2 or 4
    uint32_t pattern;  // the record's pattern index + 1 below 4, else 0
    uint16_t x;        // crop origin + the record's offset
    uint16_t y;
    uint16_t value[2];  // one 32-bit value or two 16-bit ones, as the record carries
    uint32_t width;
    uint32_t height;
  } entry[8];
  uint32_t source;  // the focus-pixel source value of the AFE metadata
};
ASSERT_OFFSET(sCIspMetaDataSharedFocusPixelDescriptor, entry, 8);
ASSERT_OFFSET(sCIspMetaDataSharedFocusPixelDescriptor, source, 200);
ASSERT_SIZE(sCIspMetaDataSharedFocusPixelDescriptor, 204);

/// Section 60, the tone-mapping statistics.
struct sCIspMetaDataSharedCTMStats {
  uint16_t numTilesX;
  uint16_t numTilesY;
  uint32_t tileRGB[256];  // red in bits 0-9, green 10-19, blue 20-29; row-major
};
ASSERT_OFFSET(sCIspMetaDataSharedCTMStats, tileRGB, 4);
ASSERT_SIZE(sCIspMetaDataSharedCTMStats, 1028);

// Each record spans its section exactly.
static_assert(sizeof(sCIspMetaDataSharedFocusPixelDescriptor) ==
              kHostMetaSectionBytes[kHostMetaFocusPixels]);
static_assert(sizeof(sCIspMetaDataSharedCTMStats) ==
              kHostMetaSectionBytes[kHostMetaToneStatistics]);
static_assert(sizeof(sCIspMetaDataSharedToneCurve) == kHostMetaSectionBytes[kHostMetaToneCurve]);
static_assert(sizeof(sCIspMetaDataSharedLtmGrid) == kHostMetaSectionBytes[kHostMetaLtmGrid]);
static_assert(sizeof(sCIspMetaDataSharedRawProcessing) ==
              kHostMetaSectionBytes[kHostMetaRawProcessing]);
static_assert(sizeof(sCIspMetaDataSharedProcessState) ==
              kHostMetaSectionBytes[kHostMetaProcessState]);
static_assert(sizeof(sCIspMetaDataSharedNoise) == kHostMetaSectionBytes[kHostMetaNoise]);
static_assert(sizeof(sCIspMetaDataSharedLtmStatistics) ==
              kHostMetaSectionBytes[kHostMetaLtmStatistics]);
static_assert(sizeof(sCIspMetaDataSharedKeypoints) == kHostMetaSectionBytes[kHostMetaKeypoints]);
static_assert(sizeof(sCIspMetaDataSharedScaledCalibration) ==
              kHostMetaSectionBytes[kHostMetaScaledCalibration]);
static_assert(sizeof(sCIspMetaDataSharedDepthAid) == kHostMetaSectionBytes[kHostMetaDepthAid]);

}  // namespace irisk
