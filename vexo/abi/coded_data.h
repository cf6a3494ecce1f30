// What the firmware reports about one coded frame. The host hands the record over zeroed; counts
// and sums are added to it after each run of the frame.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "vexo/abi/multipass_stats.h"
#include "vexo/abi/types.h"

namespace vexo {

struct sCodedSlice {
  uint32_t SlicesSize;  // bytes in the output buffer, filler included; 0 ends the list
  uint32_t reserved0;
  uint8_t firstInPicture;
  uint8_t reserved1[7];
  uint8_t dependent;
  uint32_t firstBlockAddress;
  uint8_t reserved2[0x1F4];
  uint8_t fillerBytes;     // to drop from the end: the next run began on a 64-byte boundary
  uint64_t headerAddress;  // HEVC: where the slice header was written
  uint32_t headerBytes;
};
ASSERT_OFFSET(sCodedSlice, firstBlockAddress, 0x14);
ASSERT_OFFSET(sCodedSlice, fillerBytes, 0x20C);
ASSERT_OFFSET(sCodedSlice, headerBytes, 0x218);
ASSERT_SIZE(sCodedSlice, 0x220);

/// A peak of the motion histogram, in low-resolution samples.
struct sMotionPeak {
  int8_t horizontal;
  int8_t vertical;
  uint16_t count;
};

/// The product of a stand-alone LRME. Arrays of two are per searched reference.
struct sCodedLrmeStats {
  uint32_t SadSumZero[4];
  uint32_t CostSum[4];
  uint32_t HistBinCount[256];  // of the low-resolution luma
  int32_t BinWeightedMVHrzSum[2];
  int32_t BinWeightedMVVrtSum[2];
  uint32_t ZeroMVBinCnt[2];
  sMotionPeak MotionHistPeaks[2][8];
};

struct CODED_DATA_HDR {
  uint32_t ui16_I_MbCnt;
  uint32_t ui16_Inter_MbCnt;
  uint32_t reserved0;
  uint32_t ui16_Skipped_MbCnt;
  uint32_t reserved1;
  uint32_t ui32_BestInterSumSatd;
  uint32_t ui32_BestIntraSumSatd;
  uint32_t ui32_InterNonSkippedSumSatd;  // H.264
  uint32_t ui32_InterSumSatd;
  uint32_t ui32_IntraSumSatd;
  uint32_t reserved2[3];
  uint32_t residualBits;
  uint32_t ui32_QpyInter;  // H.264
  uint32_t ui32_QpyIntra;  // H.264
  uint32_t parameterSetBits;
  uint32_t cabacZeroWords;  // H.264: the host appends this many
  uint32_t frameNumber;
  eFrameType frameType;  // kFrameNotCoded for a frame that was dropped or flushed
  uint8_t nonReference;
  uint32_t blockStats[22];  // H.264, with statistics selection 0
  uint32_t averageVariance;
  uint32_t VarMax;
  uint32_t VarMin;
  sCodedSlice slices[VEXOVIDEOENCODER_MAX_NUMBER_OF_SLICES_SUPPORTED_BY_VEXO];
  uint32_t selectedStats2[2];  // H.264
  uint32_t ui32_numAccumSkipMbCntNMbs;
  uint32_t lowQpBlocks;
  uint32_t lowQpBlocksWithCoefficients;
  uint32_t selectedStats3[4];     // H.264
  uint32_t cycleInputWords[2];    // H.264 cycle-buffer mode
  uint32_t cycleEntropyWords[2];  // likewise
  uint32_t temporalId;            // HEVC, as are the next two
  uint32_t nalUnitType;
  uint32_t PicOrderCntVal;
  sCodedLrmeStats lrme;
  _S_VEXO_MultiPassStats multiPass;
  uint8_t reserved3[2];
};
ASSERT_OFFSET(CODED_DATA_HDR, residualBits, 0x34);
ASSERT_OFFSET(CODED_DATA_HDR, frameNumber, 0x48);
ASSERT_OFFSET(CODED_DATA_HDR, averageVariance, 0xAC);
ASSERT_OFFSET(CODED_DATA_HDR, slices, 0xB8);
ASSERT_OFFSET(CODED_DATA_HDR, ui32_numAccumSkipMbCntNMbs, 0x220C0);
ASSERT_OFFSET(CODED_DATA_HDR, temporalId, 0x220EC);
ASSERT_OFFSET(CODED_DATA_HDR, lrme, 0x220F8);
ASSERT_OFFSET(CODED_DATA_HDR, lrme.MotionHistPeaks, 0x22530);
ASSERT_OFFSET(CODED_DATA_HDR, multiPass, 0x22570);
ASSERT_SIZE(CODED_DATA_HDR, 142232);

}  // namespace vexo
