// The host's commands. Each is answered before it runs and read again later, so the host must
// leave it unchanged until its notification arrives.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "vexo/abi/command_ids.h"
#include "vexo/abi/h264_headers.h"
#include "vexo/abi/hevc_headers.h"
#include "vexo/abi/hevc_rps.h"
#include "vexo/abi/picture_params.h"
#include "vexo/abi/types.h"
#include "vexo/abi/video_params.h"

namespace vexo {

inline constexpr uint32_t kInvalidClientId = 0xFFFFFFFF;
inline constexpr uint32_t kMaxClients = 128;

/// The memory that a host should give each stream, and the least that each codec accepts.
inline constexpr uint32_t kClientBufferBytes = 0xC0000;
inline constexpr uint32_t kMinClientBufferBytes[] = {612744, 781384};

struct sCVexoCmdHeader {
  uint32_t message;  // the framework's
  eCVexoCmdID id;
  uint16_t status;  // 0 in the answer
  uint32_t client_id;
  uint32_t reserved0;
  VEXO_VIDEO_CODEC_TYPE codec_type;
  uint32_t hostWord;  // comes back in the notification
  int32_t Priority;   // higher is more urgent
  uint32_t reserved1;
  uint32_t latencyBudgetMs;  // once it has run out, the command goes ahead of all priorities
  uint64_t submitTimeMs;     // on the firmware's time base
  uint64_t reserved2;
};
ASSERT_OFFSET(sCVexoCmdHeader, codec_type, 16);
ASSERT_OFFSET(sCVexoCmdHeader, latencyBudgetMs, 32);
ASSERT_OFFSET(sCVexoCmdHeader, submitTimeMs, 40);
ASSERT_SIZE(sCVexoCmdHeader, 56);

struct sCVexoCmdConfig {
  sCVexoCmdHeader header;
  uint8_t for_fastSim;
  uint8_t useMcpu;
  uint8_t isLrmeOverlapEnabled;
  uint64_t pmgrAddr;
  uint32_t ioDoorbellCadence;
  uint32_t t2hDoorbellCadence;
  uint8_t configAttributeA;  // bus attribute of the low-resolution pictures
  uint8_t configAttributeB;  // and of the reference luma
  uint8_t reserved[22];
};
ASSERT_OFFSET(sCVexoCmdConfig, pmgrAddr, 64);
ASSERT_OFFSET(sCVexoCmdConfig, configAttributeA, 80);
ASSERT_SIZE(sCVexoCmdConfig, 104);

struct sCVexoCmdStart {
  sCVexoCmdHeader header;
};

struct sCVexoCmdUninit {
  sCVexoCmdHeader header;
};

struct sCVexoCmdFlush {
  sCVexoCmdHeader header;
};

struct sCVexoCmdComplete {
  sCVexoCmdHeader header;
};

struct sCVexoCmdPowerDown {
  sCVexoCmdHeader header;
};

struct sCVexoCmdStop {
  sCVexoCmdHeader header;
  uint8_t bLrmeStandAlone;  // frames still in flight are answered with LRME_DONE
};
ASSERT_SIZE(sCVexoCmdStop, 64);

/// Only a stream in the normal mode has its frames scheduled.
enum _E_VEXO_WorkMode : uint32_t {
  kWorkModeNormal = 0,
};

/// The encoders that a stream is spread over, and what each is to do.
struct sWorkModeMap {
  uint32_t iNum;
  struct {
    uint32_t reserved;
    _E_VEXO_WorkMode mode;
  } entries[2];
};

/// What the scheduler needs to know of a stream.
struct sClientSettings {
  int32_t priority;
  uint8_t bTranscodeOverlap;  // the next frame's pipe may run during this frame's transcode
  sWorkModeMap sSVEMap;
  uint32_t mapIndex;  // the entry that applies
};
ASSERT_OFFSET(sClientSettings, mapIndex, 28);

struct sAvcInitParams {
  VEXO_VIDEO_PARAMS video;
  H264_SEQUENCE_HEADER_PARAMS SPSparams;
  H264_PICTURE_HEADER_PARAMS PPSParams;
  sClientSettings client;
};
ASSERT_OFFSET(sAvcInitParams, PPSParams, 0x4EE4);

struct sHevcInitParams {
  VEXO_VIDEO_PARAMS video;
  HEVC_VIDEO_HEADER_PARAMS VPSparams;
  HEVC_SEQUENCE_HEADER_PARAMS SPSparams;
  HEVC_PICTURE_HEADER_PARAMS PPSParams;
  HEVC_RPS_PARAMS RPSparams;
  sClientSettings client;
};
ASSERT_OFFSET(sHevcInitParams, SPSparams, 0x16080);
ASSERT_OFFSET(sHevcInitParams, PPSParams, 0x17F5C);
ASSERT_OFFSET(sHevcInitParams, RPSparams, 0x1A4F8);

struct sCVexoCmdAvcInit {
  sCVexoCmdHeader header;
  uint64_t clientBufferAddr;  // 0: the firmware allocates it
  uint32_t clientBufferSize;
  sAvcInitParams initParams;
};
ASSERT_OFFSET(sCVexoCmdAvcInit, initParams, 72);
ASSERT_OFFSET(sCVexoCmdAvcInit, initParams.client, 20656);
ASSERT_SIZE(sCVexoCmdAvcInit, 20688);

struct sCVexoCmdHevcInit {
  sCVexoCmdHeader header;
  uint64_t clientBufferAddr;  // 0: the firmware allocates it
  uint32_t clientBufferSize;
  sHevcInitParams initParams;
};
ASSERT_OFFSET(sCVexoCmdHevcInit, initParams, 72);
ASSERT_OFFSET(sCVexoCmdHevcInit, initParams.client, 133972);
ASSERT_SIZE(sCVexoCmdHevcInit, 134008);

/// Between the passes of a multi-pass encode.
struct sCVexoCmdReset {
  sCVexoCmdHeader header;
  uint8_t bCleanReset;  // derive everything anew from the parameters below
  union {
    sHevcInitParams hevc;
    sAvcInitParams avc;
  };
};
ASSERT_OFFSET(sCVexoCmdReset, hevc, 0x40);
ASSERT_SIZE(sCVexoCmdReset, 134000);

/// Splits a frame into several runs of the pipe.
struct sContextSplitParams {
  uint32_t context_height_in_mb;  // rows per run; 0 = the whole frame
  uint8_t force_context_stop;
  uint32_t hostTag;  // carried along, not interpreted
};

struct sCVexoCmdAvcEncode {
  sCVexoCmdHeader header;
  H264_SLICE_HEADER_PARAMS SHParams;
  VEXO_PICMGMT_PARAMS picParams;
  sContextSplitParams split;
};
ASSERT_OFFSET(sCVexoCmdAvcEncode, SHParams, 0x38);
ASSERT_OFFSET(sCVexoCmdAvcEncode, picParams, 2496);
ASSERT_SIZE(sCVexoCmdAvcEncode, 6000);

/// Also carries CVEXO_CMD_LRME_STANDALONE.
struct sCVexoCmdHevcEncode {
  sCVexoCmdHeader header;
  HEVC_SLICE_HEADER_PARAMS SHParams;
  VEXO_PICMGMT_PARAMS picParams;
  sContextSplitParams split;
  HEVC_SLICE_RPS sliceRps;
};
ASSERT_OFFSET(sCVexoCmdHevcEncode, picParams, 21920);
ASSERT_OFFSET(sCVexoCmdHevcEncode, sliceRps, 25420);
ASSERT_SIZE(sCVexoCmdHevcEncode, 26240);

union uCVexoCmd {
  sCVexoCmdHeader header;
  sCVexoCmdConfig config;
  sCVexoCmdReset reset;
  sCVexoCmdAvcInit avcInit;
  sCVexoCmdHevcInit hevcInit;
  sCVexoCmdAvcEncode avcEncode;
  sCVexoCmdHevcEncode hevcEncode;
  sCVexoCmdStop stop;
  uint8_t room[192000];
};
ASSERT_SIZE(uCVexoCmd, 192000);

}  // namespace vexo
