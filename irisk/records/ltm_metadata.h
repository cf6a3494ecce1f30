// One frame's local tone-mapping result, from the tone-mapping filter to algorithm control (which
// programs the hardware tables from it and copies them into the host metadata) and to the debug
// overlay. The buffer belongs to its producer; consumers read it in place.
//
// A curve value v of 0-1 is stored as trunc(clamp(v x 65535, 0, 65535)), a neutral-table value
// with the factor 32768, and a colour-matrix coefficient c as trunc(c x 4096), plus 65535 when
// negative. The local table holds 6 block rows of 8 blocks, row r from entry r x pitch; a block is
// 65 curve codes, followed by its 27 matrix codes when the spatial colour matrix is on.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

inline constexpr unsigned kLtmLocalTableEntries = 47104;  // 64 rows at the largest pitch
inline constexpr unsigned kLtmCurvePoints = 257;
inline constexpr unsigned kLtmMeanCurvePoints = 65;

struct sLTMMetaDataBuffer {
  uint16_t localTable[kLtmLocalTableEntries];
  uint16_t globalCurveTable[kLtmCurvePoints];
  uint16_t meanCurveTable[kLtmMeanCurvePoints];
  uint16_t globalCurveEncodedTable[kLtmCurvePoints];
  uint16_t referenceLevelCode;
  const uint16_t* localTableAddress;
  const void* reserved2;              // room that nobody uses
  const uint16_t* spareTableAddress;  // always null
  // The debug overlay reads these three, in this order, as the average local, global and RGB
  // tone curves.
  const uint16_t* meanCurveAddress;
  const uint16_t* globalCurveAddress;
  const uint16_t* globalCurveEncodedAddress;
  uint32_t rowPitchBytes;  // 1088, or 1472 with the spatial colour matrix
  uint32_t tableOffset;
  uint8_t tablesNew;  // 0 for tables held while updates are suspended
  // What algorithm control programs beside the curves: the global colour matrix's switch and its
  // mid luminance, the colour-matrix word, the LTC mode (3: the colour table takes the curves'
  // output unbypassed) and the 81 compensation gains. The tone-mapping filter fills none of them.
  uint8_t globalCcm;
  uint16_t ccmMidLuminance;
  uint32_t ccmWord;
  uint8_t ltcMode;
  uint8_t reserved0;
  uint16_t tableParameter;  // 1024
  uint8_t tableFlags;
  uint8_t reserved1;
  uint16_t compensationGains[81];
  uint16_t neutralTableCode[kLtmCurvePoints];
  uint8_t neutralTablePresent;
  uint16_t exposureGainInt;
  uint16_t gridColumns;  // 8
  uint16_t gridRows;     // 6
  uint32_t frameTag;     // bits 0-7 the frame number's low byte, 8-15 the driver's second flags
  uint8_t reservedFlag;
  uint16_t gamutBoundaryRatio;
  uint16_t filterStrength;
  float brightnessValue;
  uint64_t exposureIndex;
  float curveGain;
  float residualGain;
  float hdrRatio;
  uint8_t headerValid;
  uint16_t sceneLevel;
  uint8_t cameraIndex;
  uint8_t hlgGammaEnable;
  float maxShadowNode;
  uint8_t hdrRatioValid;
  uint8_t dataValid;
  uint8_t spatialCcmPresent;  // the blocks are 92 entries
  uint8_t referenceLevelEnable;
  uint8_t tablesReady;
  uint8_t updateSuspended;
  uint32_t sendStatus;
  uint32_t frameNumber;  // algorithm control matches it against the frame it programs
};
ASSERT_OFFSET(sLTMMetaDataBuffer, localTable, 0);
ASSERT_OFFSET(sLTMMetaDataBuffer, globalCurveTable, 94208);
ASSERT_OFFSET(sLTMMetaDataBuffer, meanCurveTable, 94722);
ASSERT_OFFSET(sLTMMetaDataBuffer, globalCurveEncodedTable, 94852);
ASSERT_OFFSET(sLTMMetaDataBuffer, referenceLevelCode, 95366);
ASSERT_OFFSET(sLTMMetaDataBuffer, localTableAddress, 95368);
ASSERT_OFFSET(sLTMMetaDataBuffer, spareTableAddress, 95384);
ASSERT_OFFSET(sLTMMetaDataBuffer, meanCurveAddress, 95392);
ASSERT_OFFSET(sLTMMetaDataBuffer, rowPitchBytes, 95416);
ASSERT_OFFSET(sLTMMetaDataBuffer, tablesNew, 95424);
ASSERT_OFFSET(sLTMMetaDataBuffer, globalCcm, 95425);
ASSERT_OFFSET(sLTMMetaDataBuffer, ccmMidLuminance, 95426);
ASSERT_OFFSET(sLTMMetaDataBuffer, ccmWord, 95428);
ASSERT_OFFSET(sLTMMetaDataBuffer, ltcMode, 95432);
ASSERT_OFFSET(sLTMMetaDataBuffer, tableParameter, 95434);
ASSERT_OFFSET(sLTMMetaDataBuffer, tableFlags, 95436);
ASSERT_OFFSET(sLTMMetaDataBuffer, compensationGains, 95438);
ASSERT_OFFSET(sLTMMetaDataBuffer, neutralTableCode, 95600);
ASSERT_OFFSET(sLTMMetaDataBuffer, neutralTablePresent, 96114);
ASSERT_OFFSET(sLTMMetaDataBuffer, exposureGainInt, 96116);
ASSERT_OFFSET(sLTMMetaDataBuffer, gridColumns, 96118);
ASSERT_OFFSET(sLTMMetaDataBuffer, frameTag, 96124);
ASSERT_OFFSET(sLTMMetaDataBuffer, gamutBoundaryRatio, 96130);
ASSERT_OFFSET(sLTMMetaDataBuffer, brightnessValue, 96136);
ASSERT_OFFSET(sLTMMetaDataBuffer, exposureIndex, 96144);
ASSERT_OFFSET(sLTMMetaDataBuffer, curveGain, 96152);
ASSERT_OFFSET(sLTMMetaDataBuffer, hdrRatio, 96160);
ASSERT_OFFSET(sLTMMetaDataBuffer, sceneLevel, 96166);
ASSERT_OFFSET(sLTMMetaDataBuffer, cameraIndex, 96168);
ASSERT_OFFSET(sLTMMetaDataBuffer, hlgGammaEnable, 96169);
ASSERT_OFFSET(sLTMMetaDataBuffer, maxShadowNode, 96172);
ASSERT_OFFSET(sLTMMetaDataBuffer, dataValid, 96177);
ASSERT_OFFSET(sLTMMetaDataBuffer, spatialCcmPresent, 96178);
ASSERT_OFFSET(sLTMMetaDataBuffer, tablesReady, 96180);
ASSERT_OFFSET(sLTMMetaDataBuffer, updateSuspended, 96181);
ASSERT_OFFSET(sLTMMetaDataBuffer, sendStatus, 96184);
ASSERT_OFFSET(sLTMMetaDataBuffer, frameNumber, 96188);
ASSERT_SIZE(sLTMMetaDataBuffer, 96192);
// The tone-mapping filter's pool buffers are 96208 bytes.
static_assert(sizeof(sLTMMetaDataBuffer) <= 96208, "must fit the tone-mapping filter's buffers");

}  // namespace irisk
