// The records with which a controller's entry points call its stages, at once or through its task.
#pragma once

#include <cstdint>
#include <span>

#include "vexo/codec/controller_records.h"
#include "vexo/codec/sCommonParams.h"

namespace vexo {

struct H264_SLICE_HEADER_PARAMS;
struct HEVC_SLICE_HEADER_PARAMS;
struct HEVC_SLICE_RPS;
struct sContextSplitParams;

struct sInitCmdInternal {
  VEXO_VIDEO_PARAMS* pInVideoParams;  // the start of the codec's init parameters
  CVEXOPipeMcpuControllerBase* hMcpuCtrl;
  uint32_t client_id;
  VEXO_FW_ERROR result;
  sFastSimFlags fastSimFlags;
  bool isOverlapEnabled;
};

/// Starts any stage of a frame. The pointers lead into the frame's command.
struct sEncodeCmd {
  union {
    H264_SLICE_HEADER_PARAMS* pAvcSlice;
    HEVC_SLICE_HEADER_PARAMS* pHevcSlice;
  };
  VEXO_PICMGMT_PARAMS* pPicParams;
  const sContextSplitParams* pSplit;
  const HEVC_SLICE_RPS* pSliceRps;  // null for H.264
  sCmdInformation info;
};

/// Where a run of a stage has stopped.
struct sRunPosition {
  uint32_t row;  // the last macroblock row done
  bool frameDone;
};

/// Luma samples.
struct sVisibleSize {
  uint32_t width;
  uint32_t height;
};

/// The bytes of a parameter-set record.
struct sNalUnits {
  std::span<const uint8_t> room;
  uint32_t header_len;  // bits

  uint32_t Bytes() const { return header_len / 8; }
};

}  // namespace vexo
