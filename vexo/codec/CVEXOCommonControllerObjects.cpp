// What init builds for a stream besides its parameters: rate control, the frame-type decision, the
// host's copy of the parameter sets and the static-area task.
#include <algorithm>
#include <cstring>
#include <new>

#include "vexo/codec/CVEXOCommonController.h"
#include "vexo/utils/MappedMemory.h"
#include "vrm/pools/CRTOSObjectPool.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/pools/CTaskPool.h"

namespace vexo {
namespace {

// Relative to the controller's.
constexpr int kRateControlPriority = 2;
constexpr int kStaticAreaPriority = -2;

constexpr size_t kStaticAreaStackBytes = 4096;

// The frames of one cycle of counting; the task needs one more to make its map in.
constexpr uint32_t kInlineCycleFrames = 3;
constexpr uint32_t kTaskCycleFrames = 4;

/// A semaphore and its unit of the signal budget; either pool running dry stops the firmware,
/// naming the semaphore that could not be had.
vrm::Semaphore AcquireSignal(const char* shortage) {
  const bool sigAvail = vrm::CSignalPool::instance->Acquire();
  VRM_ASSERT(sigAvail == true);
  const vrm::Semaphore semaphore = vrm::CSemaphorePool::instance->Acquire();
  VRM_ASSERT_TEXT(semaphore != 0, shortage);
  return semaphore;
}

}  // namespace

void CVEXOCommonController::CreateRateControl() {
  constexpr size_t kObjectBytes = kRateControlBytes - CRateControl::kClientBufferSize;
  static_assert(sizeof(CRateControl) <= kObjectBytes);
  if (hRateControl != nullptr) {
    return;
  }
  const int32_t available = memory_.Available();
  uint8_t* const room = memory_.Take(
      kRateControlBytes,
      "clientBufferAvailableSize >= sizeof(*hRateControl) + CRateControl::kClientBufferSize");
  char name[kNameSize];
  hRateControl =
      new (room) CRateControl(NameAppend(name, "RateControl"), this, room + kObjectBytes,
                              Priority() + kRateControlPriority, available - kObjectBytes, verbose);
}

sCRCInitParams CVEXOCommonController::CommonRateControlParams(const VEXO_VIDEO_PARAMS& host) const {
  const VEXO_FW_RC_PARAMS& rc = host.sRCParams;
  const uint32_t qpLimit = EncCommParams.max_qp_limit;
  sCRCInitParams params{};
  params.codecType = EncCommParams.codec_type;
  params.width = EncCommParams.width;
  params.height = EncCommParams.height;
  params.inputChromaFormat = EncCommParams.input_chroma_format;

  params.rcMode = EncCommParams.rc_flag;
  params.bitRate = rc.ui32Bitrate;
  params.frameRate = rc.ui32ExpectedFrameRate;
  params.nonDroppableFrameRate = rc.ui32AverageNonDroppableFrameRate;
  params.fixedBufferScale = !rc.bPerceptualQualityOptimization;
  params.frameDropEnabled = rc.bUseFrameDrop;
  params.estimatedBitsMode = rc.bUseCAVLCBits;
  params.dataRateLimitsEnabled = host.bDataRateLimitMode;
  params.staticAreasLowQp = rc.eStaticAreasLowQpSel != STATICAREAS_LOWQP_DISABLE;

  params.qpBdOffset = EncCommParams.qp_bd_offset;
  params.minQp = rc.SoftMinQP < qpLimit ? rc.SoftMinQP : 0;
  params.maxQp = rc.SoftMaxQP >= 1 && rc.SoftMaxQP <= qpLimit ? rc.SoftMaxQP : qpLimit;
  params.minQpSoftMode = rc.ui32MinQpSoftMode;
  params.maxQpSoftMode = rc.ui32MaxQpSoftMode;
  params.initialQpI = rc.ui32InitialQpI;
  params.initialQpP = params.constantQp = rc.ui32InitialQpP;
  params.initialQpB = rc.ui32InitialQpB;

  params.idrPeriod = rc.ui32IdrPeriod;
  params.bFrames = host.BFrames;
  params.adaptiveB = host.bEnableAdaptB;
  params.lowDelay = host.LowDelay;
  params.refSpacingP = rc.RefSpacingP;
  params.refSpacingB0 = rc.RefSpacingB0;
  params.refSpacingB1 = rc.RefSpacingB1;
  params.refSpacingSet = params.refSpacingP + params.refSpacingB0 + params.refSpacingB1 != 0;

  params.multiPass = EncCommParams.bMultiPassEnable;
  params.mpMode = EncCommParams.ui32MultiPassMode;
  params.mpParam1 = EncCommParams.iMultiPassParamA;
  params.mpParam2 = EncCommParams.iMultiPassParamB;
  params.mpParam3 = EncCommParams.iMultiPassParamC;
  params.mpParam4 = EncCommParams.ui32MultiPassFlags;
  return params;
}

void CVEXOCommonController::InitRateControl(const sCRCInitParams& params) {
  hRateControl->SetMultiPass(&multiPass_);
  hRateControl->Init(&params);
}

/// The higher the stream's QP, the more its still areas are given.
int32_t CVEXOCommonController::InitialLowerDeltaQp() const {
  const int32_t qp = hRateControl->InitialQp() - static_cast<int32_t>(EncCommParams.qp_bd_offset);
  return std::clamp(qp - 21, 3, 9);
}

sCFrameTypeInitParams CVEXOCommonController::CommonFrameTypeParams(const VEXO_VIDEO_PARAMS& host) {
  const VEXO_FW_RC_PARAMS& rc = host.sRCParams;
  sCFrameTypeInitParams params{};
  params.keyFrameInterval = rc.ui32MaxKeyFrameIntervalDuration;
  params.idrPeriod = rc.ui32IdrPeriod;
  params.bFrames = host.BFrames;
  params.lowDelay = host.LowDelay;
  params.closedGop = true;
  params.frameRate = rc.ui32ExpectedFrameRate;
  params.nonDroppableFrameRate = rc.ui32AverageNonDroppableFrameRate;
  params.totalFrames = rc.TotalNumberOfFrames;
  return params;
}

void CVEXOCommonController::InitFrameType(const sCFrameTypeInitParams& params, bool adaptiveB) {
  frameType_.init(&params);
  adaptiveB_.Init(params.bFrames, EncCommParams.adaptB_poc_delay, adaptiveB,
                  EncCommParams.codec_type);
}

sDpbConfig CVEXOCommonController::DpbConfig() const {
  return {.width = EncCommParams.width,
          .height = EncCommParams.height,
          .dpbId = EncCommParams.client_id,
          .alternateLrmeSets = EncCommParams.low_res_pipe_sync_mode,
          .compressedLayout = EncCommParams.bCompressedLayout,
          .compressedUnit = EncCommParams.bit_depth};
}

VEXO_FW_ERROR CVEXOCommonController::DeliverHeaders(const VEXO_VIDEO_PARAMS& host,
                                                    std::initializer_list<sNalUnits> sets) {
  uint32_t total = 0;
  for (const sNalUnits& set : sets) {
    if (set.Bytes() > set.room.size()) {
      return VEXO_FW_ERROR_BAD_PARAMETERS;  // the host brought its own, with an impossible length
    }
    total += set.Bytes();
  }
  if (host.headerBufferSize < total) {
    return VEXO_FW_ERROR_HEADER_BUFFER_TOO_SMALL;
  }
  if (!EncCommParams.bLrmeStandAlone) {
    const MappedMemory buffer(host.headerBufferAddr, host.headerBufferSize);
    uint8_t* next = buffer.As<uint8_t>();
    for (const sNalUnits& set : sets) {
      next = std::copy_n(set.room.data(), set.Bytes(), next);
    }
  }
  EncCommParams.header_len_bits = 8 * total;
  return VEXO_FW_SUCCESS;
}

VEXO_FW_ERROR CVEXOCommonController::PrepareStream(const VEXO_VIDEO_PARAMS& host) {
  if (EncCommParams.rc_flag != VEXO_RC_OFF && !CreateDpbs(host)) {
    return VEXO_FW_ERROR_BAD_PARAMETERS;
  }
  EncCommParams.hw_common_word = Encoder().Read(reg::common::kIdentification);
  if (const VEXO_FW_ERROR status = WriteHeaders(host); status != VEXO_FW_SUCCESS) {
    return status;
  }
  GetPicCropInfoFlag();
  return VEXO_FW_SUCCESS;
}

void CVEXOCommonController::FinishCommonInit() {
  if (EncCommParams.eStaticAreasLowQpSel != STATICAREAS_LOWQP_DISABLE) {
    const bool withTask = EncCommParams.eStaticAreasLowQpSel == STATICAREAS_LOWQP_TASK;
    EncCommParams.staticArea.command = kStaticAreaApply;
    EncCommParams.pipeDoneFrmNumWrap = 0;
    EncCommParams.sampleCounter = 0;
    EncCommParams.lowerMbQpFrmNum = withTask ? kTaskCycleFrames : kInlineCycleFrames;
    if (withTask) {
      StartStaticAreaTask();
    }
  }
  std::memset(EncCommParams.lrmeResultByteCounts, 0, sizeof(EncCommParams.lrmeResultByteCounts));
}

void CVEXOCommonController::StartStaticAreaTask() {
  StopStaticAreaTask();
  sStaticAreaTaskState& state = EncCommParams.staticArea.task;
  InitCbp0FlagBufQueue(&state.queue, state.bitmaps);
  state.periodBitmapsQueued = 0;  // a new task has been sent nothing
  const vrm::Semaphore inputReadySema = AcquireSignal("inputReadySema != (SEMA)0");
  const vrm::Semaphore outputReadySema = AcquireSignal("outputReadySema != (SEMA)0");
  staticAreaTask_ = {inputReadySema, outputReadySema, &EncCommParams};
  staticAreaThread_ =
      vrm::CTaskPool::instance->Spawn("StaticAreaQpTask", Priority() + kStaticAreaPriority,
                                      kStaticAreaStackBytes, staticAreaQpTask, &staticAreaTask_);
  VRM_ASSERT(staticAreaThread_ != 0);
}

void CVEXOCommonController::StopStaticAreaTask() {
  if (staticAreaThread_ == 0) {
    return;
  }
  vrm::CTaskPool::instance->Terminate(staticAreaThread_);
  vrm::os::SemaphoreClear(staticAreaTask_.outputReadySema);
  vrm::os::SemaphoreSignal(staticAreaTask_.inputReadySema);
  vrm::CTaskPool::instance->WaitTillDie(staticAreaThread_);
  vrm::SignalReturn(staticAreaTask_.outputReadySema);
  vrm::SignalReturn(staticAreaTask_.inputReadySema);
  staticAreaThread_ = 0;
}

}  // namespace vexo
