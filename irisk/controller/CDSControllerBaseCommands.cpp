// The entry of the base channel command layer: the channel's validity check, the table's dispatch,
// and the answers for commands that no layer knows, that the layer ignores, or whose operation is
// not in this image.

#include "irisk/controller/CDSControllerBase.h"
#include "irisk/controller/command_string.h"
#include "irisk/flow/CImageFlow.h"
#include "vrm/log/report.h"

namespace irisk {

int CDSControllerBase::ChannelCommand(sCIspCmdHeader* message, uint32_t length, uint32_t* replyRoom,
                                      uint32_t* status, bool internal) {
  *status = kCIspCmdStatusDone;
  const sCommandCall call{message, length, replyRoom, status, internal};
  const uint32_t id = call.Id();
  // The I2C commands name a bus, not a channel, when the word is beyond the channels: they have
  // no record and pass the check.
  const sDSCChannelInfo* info = Record(call.Message<sCIspCmdChHeader>().channel);
  if (info != nullptr && !CommandApplies(info, id)) {
    VRM_WARNING("Cmd %hu is not valid for channel %zu\n", static_cast<uint16_t>(id),
                static_cast<size_t>(info->channel));
    return 0;
  }
  const sCommandResult answer = BaseCommands().Dispatch(*this, call);
  if (answer.outcome == eCommandOutcome::kNotInLayer) {
    VRM_ERROR("[%s] CMD = %#04x: UNKNOWN COMMAND\n", Name(), id);
  }
  return answer.result;
}

bool CDSControllerBase::CommandTargetPresent(eCommandTarget target,
                                             const sCommandCall& call) const {
  const sDSCChannelInfo* info = Record(call.Message<sCIspCmdChHeader>().channel);
  switch (target) {
    case eCommandTarget::kNone:
      return true;
    case eCommandTarget::kCapture:
      return info != nullptr && info->icFilter != nullptr;
    case eCommandTarget::kExposure:
      return info != nullptr && info->aeFilter != nullptr;
    case eCommandTarget::kWhiteBalance:
      return info != nullptr && info->awbFilter != nullptr;
    case eCommandTarget::kFocus:
      return info != nullptr && info->afFilter != nullptr;
    case eCommandTarget::kLensShading:
      return info != nullptr && info->lscFilter != nullptr;
    case eCommandTarget::kToneCurve:
      return info != nullptr && info->toneCurveFilter != nullptr;
    case eCommandTarget::kLocalToneMapping:
      return info != nullptr && info->ltmFilter != nullptr;
    case eCommandTarget::kAlgoControl:
      return algoControl != nullptr;
    case eCommandTarget::kFrameHistory:
      return timeMachine != nullptr;
    case eCommandTarget::kPhaseDetection:
      return pdaf != nullptr;
    case eCommandTarget::kLensController:
      return lensControllers != nullptr;
    case eCommandTarget::kMotionCapture:
      return motionCapture != nullptr;
    case eCommandTarget::kImageFlow:
      return imageFlow != nullptr;
    case eCommandTarget::kDepthProcessing:
      return imageFlow != nullptr && imageFlow->PDEGet() != nullptr;
    case eCommandTarget::kDepthHistogram:
      return info != nullptr && info->depthHistFilter != nullptr;
    default:
      // The generation layers' own objects; this layer holds none of them.
      return false;
  }
}

int CDSControllerBase::CommandIgnored(const sCommandCall& /*call*/) { return 1; }

int CDSControllerBase::CommandUnavailable(const sCommandCall& call) {
  VRM_ERROR("[%s] CMD = %#04x [%s]: not available in this image\n", Name(), call.Id(),
            CommandString(*this, call.Id()));
  return -1;
}

}  // namespace irisk
