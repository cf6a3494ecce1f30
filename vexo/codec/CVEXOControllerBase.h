// What the flow controller sees of the codec controller of one stream.
//
// A negative `wait` runs a call at once on the caller's task. Any other hands it to the
// controller's own task and waits that many ticks for it. The Done calls end with a notification.
#pragma once

#include <cstdint>

#include "vexo/bases/CVEXOFilterBase.h"
#include "vexo/codec/controller_records.h"

namespace vexo {

struct VEXO_PICMGMT_PARAMS;
struct _sStitchingFlagsType;
struct _sStitchingTaskParamType;
struct sCVexoCmdFlush;

class CVEXOControllerBase : public CVEXOFilterBase {
 public:
  static constexpr uint32_t kInvalidClientID = 0xFFFFFFFF;

  enum eStage { kStageLrme, kStagePipe, kStageTranscode };

  using CVEXOFilterBase::CVEXOFilterBase;

  void NotificationPipeInstall(vrm::CPipe* pipe) { BindOutput(kNotificationPin, pipe); }
  virtual void SetStitchingPtrAndSemas(_sStitchingTaskParamType*, _sStitchingFlagsType*) {}
  virtual void SetConfigAttributes(uint32_t, uint32_t) {}

  /// `*status` becomes the error word for the host.
  virtual int Init(VEXO_VIDEO_CODEC_TYPE codec, sCVexoInitCmdInternalParams params, int wait,
                   VEXO_FW_ERROR* status) = 0;
  virtual VEXO_FW_ERROR ResetBetweenPasses(sCVexoInitCmdInternalParams params) = 0;

  /// Decides the type of a frame, in display order, and writes it into `pPicParams`.
  virtual void GetFrameType(VEXO_PICMGMT_PARAMS* pPicParams, uint32_t* lowDelay,
                            uint16_t* temporalId, uint16_t* level, uint32_t* anchor) = 0;

  virtual int StartLRME(sCmdInformation* info, int wait) = 0;
  virtual int LRMEDone(sCmdInformation* info, int wait) = 0;
  virtual int StartPipe(sCmdInformation* info, int wait) = 0;
  virtual int PipeDone(sCmdInformation* info, int wait) = 0;
  virtual int StartTranscode(sCmdInformation* info, int wait) = 0;
  virtual int TranscodeDone(sCVexoTranscodeDoneInternal* done, int wait) = 0;
  virtual int TranscodeError(int wait) = 0;
  virtual int RateControlAccumulateBits(int wait) = 0;

  /// Whether rate control has dropped the frame whose bits it accumulated last.
  virtual bool GetFrameDropStatus() = 0;
  /// Whether it may do so; then only one frame may be in flight.
  virtual bool GetDataRateLimitModeFlag() = 0;

  /// Resets the encoder's common block, its pipe and its entropy engines.
  virtual int Reset(int wait) = 0;
  /// Asks the hardware to break off an eStage.
  virtual int Stop(int stage) = 0;

  /// The performance counters of the stream's encoder; none by default.
  virtual void* GetCpmuBase() { return nullptr; }
  /// Whether the stream may go on; a controller that keeps no credits has nothing to check.
  virtual void CheckCreditStatus() = 0;

  // A controller takes commands from its birth and queues no frames, so these have nothing to do.
  int Start() override { return 0; }
  int Stop() override { return 0; }
  using CVEXOFilterBase::Flush;
  virtual int Flush(sCVexoCmdFlush*) { return 0; }

 protected:
  static constexpr uint32_t kNotificationPin = 0;
};

}  // namespace vexo
