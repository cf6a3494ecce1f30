// A stream's life outside its frames: the init command, and the reset between two passes.
#include <cmath>
#include <memory>

#include "arch/cache.h"
#include "base/arithmetic.h"
#include "vexo/abi/commands.h"
#include "vexo/codec/CVEXOCommonController.h"

namespace vexo {

sInitCmdInternal CVEXOCommonController::MakeInitCmd(const sCVexoInitCmdInternalParams& params,
                                                    const sCVexoCmdHeader& header,
                                                    VEXO_VIDEO_PARAMS* pInVideoParams) {
  return {.pInVideoParams = pInVideoParams,
          .hMcpuCtrl = params.hMcpuCtrl,
          .client_id = header.client_id,
          .result = {},
          .fastSimFlags = {params.for_fastSim, params.useMcpu},
          .isOverlapEnabled = params.isOverlapEnabled};
}

void CVEXOCommonController::ProcessInit(sInitCmdInternal* cmd) {
  Print(" + %s::ProcessInit thread:%p\n", traits_.commonName, ThreadId());
  SetDefaultParameters();
  cmd->result = InitEncodingParameters(*cmd);
  if (!cmd->fastSimFlags.for_fastSim) {
    hMcpuCtrl = cmd->hMcpuCtrl;
  }
  FinishInit(*cmd);
  Print(" - %s::ProcessInit\n", traits_.commonName);
}

void CVEXOCommonController::SetDefaultParameters() {
  Print("+ %s::SetDefaultParameters\n", traits_.commonName);
  if (defaultsApplied_) {
    return;
  }
  std::construct_at(&EncCommParams);  // in place: the block is too large for a task's stack
  EncCommParams.codec_type = traits_.codec;
  defaultsApplied_ = true;
  SetCodecDefaults();
}

VEXO_FW_ERROR CVEXOCommonController::ResetBetweenPasses(sCVexoInitCmdInternalParams params) {
  Print(" + %s::ResetBetweenPasses%s\n", traits_.className, EncCommParams.IsHevc() ? " " : "");
  auto* const command = static_cast<sCVexoCmdReset*>(params.pCmd);
  VEXO_FW_ERROR status = VEXO_FW_SUCCESS;
  if (command->bCleanReset) {
    Print("   ~~~ Clean Reset ~~~~ ");
    status = CleanReset(MakeInitCmd(params, command->header, &command->hevc.video));
  } else {
    Print("   ~~~ Optimal Reset ~~~~ ");
    EncCommParams.frame_num = 0;
    EncCommParams.transcode_frame_num = 0;
    EncCommParams.lrmeFrameCount = 0;
    EncCommParams.ui32MultiPassMode = kMultiPassFinal;
    EncCommParams.MarkFirstFrame();
    OptimalReset();
  }
  Print(" - %s::ResetBetweenPasses:%d\n", traits_.className, status);
  return status;
}

VEXO_FW_ERROR CVEXOCommonController::CleanReset(const sInitCmdInternal& cmd) {
  VEXO_VIDEO_PARAMS& host = *cmd.pInVideoParams;
  VEXO_FW_RC_PARAMS& rc = host.sRCParams;
  host.ui32MultiPassMode = kMultiPassFinal;
  Print("   ui32IdrPeriod %d ui32ExpectedFrameRate %d ui32MaxKeyFrameIntervalDuration %u",
        rc.ui32IdrPeriod, rc.ui32ExpectedFrameRate, rc.ui32MaxKeyFrameIntervalDuration);
  if (hRateControl != nullptr) {
    rc.ui32ExpectedFrameRate = MeasuredFrameRate();
  }
  // The record is the host's; a dirty line must not land on what it writes there next.
  arch::CleanDataCache(&host, sizeof(host));

  ReleaseObjects();
  defaultsApplied_ = false;
  SetDefaultParameters();
  return InitEncodingParameters(cmd);
}

uint32_t CVEXOCommonController::MeasuredFrameRate() const {
  const float fps = hRateControl->getNeededRCParamsByMultipass().fps;
  const float magnitude = std::fabs(fps);
  Print("   RC framerate %s%d.%02d", fps < 0 ? "-" : "", base::SaturatingCast<int>(magnitude),
        base::SaturatingCast<int>(magnitude * 100) % 100);
  return base::SaturatingCast<uint32_t>(fps + 0.5);
}

void CVEXOCommonController::ReleaseObjects() {
  StopStaticAreaTask();
  ReleaseCodecObjects();
  memory_.Destroy(&hRateControl, kRateControlBytes);
  frameType_.Uninitialise();
  bitWriter_.restWriteBits(false);
}

}  // namespace vexo
