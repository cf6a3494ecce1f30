// Everything about one frame that is not slice syntax: its buffers, its place in time and the
// host's wishes for it. Under rate control the firmware fills in the reference and reconstruction
// buffers itself. Addresses are the hardware's; only their low 32 bits are used.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "vexo/abi/types.h"
#include "vexo/abi/video_params.h"

namespace vexo {

/// Block activities at which the QP moves one step.
struct sQpModThresholds {
  int32_t rising[8];
  int32_t falling[16];
};

/// What a frame asks of the static-area map when the host is in charge of it.
enum eStaticAreaCommand : uint32_t {
  kStaticAreaCount = 0,    // go on counting still macroblocks
  kStaticAreaRestart = 1,  // start counting afresh
  kStaticAreaApply = 2,    // code this frame with the map
  kStaticAreaIdle = 3,
};

struct sHostStaticArea {
  eStaticAreaCommand command;
  uint8_t bResendMap;  // use the last map instead of computing one
  uint32_t lowerQp;
  int32_t LowerDeltaQP;
  uint32_t threshold;        // frames, 1 to 3, that a neighbour must have stood still
  uint32_t maxSharePercent;  // no lowering when more of the picture than this is flagged
  uint32_t countThreshold;
};

/// How hard the pipe works on a frame: 2 and 3 narrow the search and the mode decision, 1 only
/// leaves out some partitions.
enum eEffortMode : uint32_t {
  kEffortFull = 0,
  kEffortReduced = 1,
  kEffortFast = 2,
  kEffortFaster = 3,
};

struct VEXO_PICMGMT_RC_UPDATE_DATA {
  uint32_t bitRate;  // bits per second; 0 = unchanged. The data-rate limits rewrite it.
  uint32_t reserved0;
  uint32_t dataRateLimitBytes[2];
  uint8_t reserved1[0x18];
  uint32_t dataRateLimitWindow[2];  // 1/10000 s
  uint8_t reserved2[0x18];
  uint32_t frameTypeHint;  // 2 asks for an IDR frame, anything else but 0 for an I frame
  uint8_t disposable;
  uint8_t reserved3[0x53];
  uint8_t bMcpuTablePresent;  // H.264: `mcpuTable` replaces the stream's for this frame
  uint8_t reserved4[3];
  sMcpuTable mcpuTable;
  int32_t avgVar;  // mean block variance; -1 = the firmware estimates it
  uint8_t bQpModRefresh;
  uint8_t reserved5[0xB];
  sQpModThresholds qpModThresholds;
  uint32_t cycleParams[5];  // H.264 cycle-buffer mode, for the input micro-CPU
  sHostStaticArea staticArea;
  uint8_t keyFrame;
  uint8_t holdQp;
  uint8_t rcReset;
  uint32_t effortMode;  // eEffortMode
  uint8_t reserved6;
  uint8_t mcpuOptionA;  // handed to the HEVC micro-CPUs
  uint8_t mcpuOptionB;
  uint32_t modeDecisionOptions;
  uint8_t bBlockHints;    // `sInput.FwData` holds the short per-block records
  uint8_t bGlobalMotion;  // move the search window with the low-resolution motion
  uint8_t bTransitionToPOnly;
  uint8_t onIntraOnly;
  uint32_t forceStatic;
  uint8_t mcpuOptionOff;  // clears an option of motion estimation and mode decision
  uint8_t bReprogram;     // an all-intra stream changed something since its last frame
  uint8_t staticFrame;
  uint8_t srcAltLayout;  // the source is compressed; see sSourcePlane
  uint32_t scalingListMode;
};

/// One plane of a compressed source.
struct sSourcePlane {
  uint64_t headerAddress;
  uint32_t stride;
  uint8_t lossy;
  uint8_t tileFormat;
  uint16_t offsetX;  // added to the window origin in both layouts
  uint16_t offsetY;
  uint32_t dataOffset;
  uint64_t reserved;
};
ASSERT_OFFSET(sSourcePlane, offsetX, 0xE);
ASSERT_OFFSET(sSourcePlane, dataOffset, 0x14);
ASSERT_SIZE(sSourcePlane, 0x20);

/// The planes of one reference list, by entry; 0 where there is none. Logs and assertions call
/// them Y_L0_MSB, Low_Res_Y_L1 and so on.
struct sReferenceList {
  uint64_t Y_MSB[kMaxListReferences];
  uint64_t Y_LSB[kMaxListReferences];
  uint64_t UV_MSB[kMaxListReferences];
  uint64_t UV_LSB[kMaxListReferences];
  uint64_t Low_Res_Y[kMaxListReferences];
};
ASSERT_SIZE(sReferenceList, 0xA0);

struct sReferenceBuffers {
  sReferenceList lists[2];
  uint64_t Colocated_L1[kMaxListReferences];
  uint64_t StatsSlot_L0[kMaxListReferences];  // without rate control: where the luma histogram
  uint64_t StatsSlot_L1[kMaxListReferences];  // of each reference is kept, 0 to 15
};

struct sReconBuffers {
  uint64_t Y_MSB;
  uint64_t Y_LSB;
  uint64_t UV_MSB;
  uint64_t UV_LSB;
  uint64_t Colocated;
};

struct sInputBuffers {
  uint64_t Y;
  uint32_t strideY;
  uint64_t UV;
  uint32_t strideUV;
  uint64_t FwData;     // per-block decisions or hints
  uint64_t MbStats;    // receives per-block statistics
  uint64_t LrmeStats;  // receives the results of a stand-alone LRME
  uint32_t originX;    // of the coded window inside the source
  uint32_t originY;
  uint64_t MultiPassStatsInBuffer;
  uint64_t reserved0;
  sSourcePlane luma;
  sSourcePlane chroma;
  uint8_t reserved1[0x20];
};

struct sExtraBuffers {
  uint64_t SrcNbrInfo;
  uint64_t SrcNbrPixels;
  uint64_t SrcNbrData;
  uint8_t reserved0[0x10];
  uint64_t Cavlc[kEntropyBuffers][kStageContexts];
  uint8_t reserved1[0x40];
};

struct sOutputBuffers {
  uint8_t bPerFrameBuffer;  // clear: `Coded` must be the stream's buffer number `index`
  uint32_t index;
  uint64_t Coded;
  uint64_t coded_dataHeader;  // a zeroed CODED_DATA_HDR
  uint32_t CodedBufSize;
};

struct sLowResBuffers {
  uint64_t LowResSrcLumaScaled;
  uint64_t LowResResults[kLowResResultBuffers];  // each with 64 spare bytes behind it
  uint8_t reserved[0x40];
};

struct sPictureInfo {
  uint32_t frameNumber;  // in display order
  eFrameType frameType;
  int64_t pts;
  uint32_t timeScale;  // ticks per second; 0 = no time stamp
  uint32_t reserved;
  uint32_t PicOrderCntVal;
  uint32_t hostTag;  // carried along, not interpreted
};

/// A region of interest, such as a face.
struct sRect {
  uint32_t reserved0[2];
  int32_t iConfidence;
  uint32_t iBase;  // the picture size that the coordinates refer to
  int32_t iX;
  int32_t iY;
  int32_t iWidth;
  int32_t iHeight;
  int32_t iRoll;
  int32_t iYaw;
  uint32_t reserved1[6];
};
ASSERT_SIZE(sRect, 64);

struct VEXO_PICMGMT_PARAMS {
  uint32_t reserved0;
  VEXO_PICMGMT_RC_UPDATE_DATA sRcUpdate;
  sReferenceBuffers sRef;
  sReconBuffers sRecon;
  sInputBuffers sInput;
  sExtraBuffers sExtraBuff;
  sOutputBuffers sOutput;
  sLowResBuffers sLowResOutput;
  sPictureInfo sFrameInfo;
  sRect regions[kMaxRegions];
  uint32_t regionCount;
  uint32_t hierarchicalMode;   // written by the frame-type decision
  uint32_t firstPassVariance;  // likewise, in the final pass
  uint32_t reserved1[2];
  uint8_t bAllowReducedP;  // a P frame may reuse the registers of the P frame before it
};
ASSERT_OFFSET(VEXO_PICMGMT_PARAMS, sRcUpdate.dataRateLimitWindow, 0x2C);
ASSERT_OFFSET(VEXO_PICMGMT_PARAMS, sRcUpdate.frameTypeHint, 0x4C);
ASSERT_OFFSET(VEXO_PICMGMT_PARAMS, sRcUpdate.mcpuTable, 0xA8);
ASSERT_OFFSET(VEXO_PICMGMT_PARAMS, sRcUpdate.avgVar, 0x65C);
ASSERT_OFFSET(VEXO_PICMGMT_PARAMS, sRcUpdate.qpModThresholds.falling, 0x68C);
ASSERT_OFFSET(VEXO_PICMGMT_PARAMS, sRcUpdate.staticArea, 0x6E0);
ASSERT_OFFSET(VEXO_PICMGMT_PARAMS, sRcUpdate.keyFrame, 0x6FC);
ASSERT_OFFSET(VEXO_PICMGMT_PARAMS, sRcUpdate.mcpuOptionA, 0x705);
ASSERT_OFFSET(VEXO_PICMGMT_PARAMS, sRcUpdate.bBlockHints, 0x70C);
ASSERT_OFFSET(VEXO_PICMGMT_PARAMS, sRcUpdate.scalingListMode, 0x718);
ASSERT_OFFSET(VEXO_PICMGMT_PARAMS, sRef, 0x720);
ASSERT_OFFSET(VEXO_PICMGMT_PARAMS, sRef.StatsSlot_L1, 0x8A0);
ASSERT_OFFSET(VEXO_PICMGMT_PARAMS, sInput.UV, 0x8F8);
ASSERT_OFFSET(VEXO_PICMGMT_PARAMS, sInput.MultiPassStatsInBuffer, 0x928);
ASSERT_OFFSET(VEXO_PICMGMT_PARAMS, sInput.chroma, 0x958);
ASSERT_OFFSET(VEXO_PICMGMT_PARAMS, sExtraBuff.Cavlc, 0x9C0);
ASSERT_OFFSET(VEXO_PICMGMT_PARAMS, sOutput.coded_dataHeader, 0xA50);
ASSERT_OFFSET(VEXO_PICMGMT_PARAMS, sLowResOutput, 0xA60);
ASSERT_OFFSET(VEXO_PICMGMT_PARAMS, sFrameInfo, 0xAE8);
ASSERT_OFFSET(VEXO_PICMGMT_PARAMS, regionCount, 0xD88);
ASSERT_OFFSET(VEXO_PICMGMT_PARAMS, bAllowReducedP, 0xD9C);
ASSERT_SIZE(VEXO_PICMGMT_PARAMS, 0xDA0);

}  // namespace vexo
