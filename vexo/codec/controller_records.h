// The records that pass between the flow controller and a codec controller.
#pragma once

#include <cstdint>

#include "vexo/abi/command_ids.h"
#include "vexo/abi/types.h"

namespace vexo {

class CVEXOPipeMcpuControllerBase;

/// A command that the scheduler has chosen. Frames keep theirs until they are complete.
struct sCmdInformation {
  VEXO_VIDEO_CODEC_TYPE codec_type;
  uint32_t client_id;
  eCVexoCmdID cmdID;
  uint32_t contextId;        // of the stage that is being started
  uint32_t secondContextId;  // of the LRME run whose results that stage uses
  bool flushPending;
  uint32_t flushHostWord;
  bool sameClient;  // as the pipe's previous command
  bool lastFrame;   // a B frame that was made the stream's last reference
  void* pCmd;
  uint32_t temporalId;
  uint32_t hierarchyLayer;
  bool isLastPInGop;
  bool isOverlapEnabled;
  bool standAlone;  // only the LRME runs
  bool completed;   // reported to the host; leaves the ring once those ahead of it have
};

struct sCVexoInitCmdInternalParams {
  void* pCmd;                              // the host's init or reset command
  CVEXOPipeMcpuControllerBase* hMcpuCtrl;  // null when there is none
  bool for_fastSim;
  bool useMcpu;
  bool isOverlapEnabled;
};

/// What the entropy engines' interrupts have reported during one run.
struct sCVexoTranscodeDoneInternal {
  VEXO_VIDEO_CODEC_TYPE codec_type;
  uint32_t slicePosCount;
  uint32_t* slicePos;  // where slices start in the run's output; room for 256
  uint32_t sizeCount;
  uint32_t* sizeQueue;  // the bytes of each row; room for 2048
  bool engineError;
  bool queueOverflow;  // there were more positions or sizes than there is room for
};
using CVEXOControllerTranscodeDoneCmd = sCVexoTranscodeDoneInternal;

enum eStageNotification : uint32_t {
  NOTIFICATION_GET_PIPE_STATS_DONE = 0,
  NOTIFICATION_GET_TRANSCODE_STATS_DONE = 1,
  NOTIFICATION_GET_LRME_STATS_DONE = 2,
  NOTIFICATION_TOT = 3,
};

/// A stage's report on one run; the data of its notification.
struct sCVexoGetStatsDoneInternal {
  /// In a pipe report: no LRME interrupt will come, so that stage is done too.
  static constexpr uint8_t kLrmeIncluded = 1;

  uint32_t frameNumber;
  bool frame_done;
  VEXO_FW_ERROR error;
  uint8_t lrmeIncluded;
  uint32_t sliceNumber;  // HEVC: the slice of the last row reached
};

}  // namespace vexo
