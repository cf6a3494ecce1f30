// The command path: senders on the caller's task, and the processor on the filter's task. Every
// command that names a channel the filter does not have is refused before its handler: the sender
// gets -1 and nothing changes.
#include <cstring>

#include "irisk/algo/CAlgoControl.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/flow/CFlowBase.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/debug/CTimeProfiler.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

/// The two commands whose block carries no channel.
bool HasChannel(uint64_t type) {
  return type != kAlgoCmdFDSuspend && type != kAlgoCmdMSControlEnable;
}

template <typename Arguments>
Arguments ArgumentsOf(uint64_t length, const void* block) {
  Arguments arguments = {};
  std::memcpy(&arguments, block, std::min<uint64_t>(length, sizeof(arguments)));
  return arguments;
}

}  // namespace

void CAlgoControl::DeferredRelease(vrm::sDeferredCmd* command, int status) {
  const vrm::sDeferredCmd handle = *command;
  *command = {};
  CmdAcknowledge(handle, status);
}

int CAlgoControl::CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) {
  if (type >= kAlgoControlCmdCount) {
    VRM_ERROR("unexpted command=%ld", static_cast<long>(type));
    return 0;
  }
  if (type == kAlgoCmdAEPixelThresholdSet || type == kAlgoCmdAFPixelThresholdSet) {
    return 0;
  }
  const auto head = ArgumentsOf<sAlgoControlCmdHead>(length, arguments);
  if (HasChannel(type) && (length < sizeof(uint64_t) || head.channel >= channelCount_)) {
    VRM_ERROR("command=%ld refused: ch=%ld\n", static_cast<long>(type),
              static_cast<long>(head.channel));
    CmdAcknowledge(CmdDeferringRequest(), -1);
    return 0;
  }
  sAlgoControlChDescr& d = descriptors_[HasChannel(type) ? head.channel : 0];
  switch (type) {
    case kAlgoCmdPropertyWrite: {
      const auto command = ArgumentsOf<sAlgoControlPropertyCmd>(length, arguments);
      if (!PropertyKnown(command.property)) {
        break;
      }
      Property(d, command.property, command.value);
      return 0;
    }
    case kAlgoCmdPropertyRead: {
      auto command = ArgumentsOf<sAlgoControlPropertyCmd>(length, arguments);
      if (!PropertyKnown(command.property)) {
        break;
      }
      command.value = PropertyValue(d, command.property);
      if (room >= sizeof(command)) {
        std::memcpy(arguments, &command, sizeof(command));
      }
      return 0;
    }
    case kAlgoCmdReProcessingGo:
      if (ChannelStateGet(d.channel) != CALGOCONTROL_CHSTATE_WAIT_GO) {
        // Nothing waits for the go: answer now, rather than hold the sender until some later
        // reprocessed frame happens to return.
        CmdAcknowledge(CmdDeferringRequest(), -1);
        return 0;
      }
      DeferredRelease(&d.goCmd, -1);
      d.goCmd = CmdDeferringRequest();
      ChannelEvent(d.channel, CALGOCONTROL_CHEV_GO);
      return 0;
    case kAlgoCmdWaitOutputStreamChangeReady:
      if (d.sentQ->Count() == 0) {
        return 0;
      }
      DeferredRelease(&d.waitOutputCmd, -1);
      d.waitOutputChange = 1;
      d.waitOutputCmd = CmdDeferringRequest();
      return 0;
    case kAlgoCmdDownstreamInit: {
      const auto command = ArgumentsOf<sAlgoControlDownstreamCmd>(length, arguments);
      d.videoFlow = command.video;
      d.stillFlow = command.still;
      d.engineClient = command.client;
      CreateHWDriver(d.channel);
      if (vrm::CTimeProfiler::instance != nullptr) {
        vrm::CTimeProfiler::instance->Profiling("HWDriverCreated");
      }
      ProcessingPipeInit(d.channel);
      return 0;
    }
    case kAlgoCmdMSControlEnable:
      GroupSet(ArgumentsOf<sAlgoControlMSControlCmd>(length, arguments).mask);
      return 0;
    case kAlgoCmdTFStopNoSender:
      TemporalFilterStop(d);
      return 0;
    case kAlgoCmdReset:
      ChannelReset(d);
      return 0;
    default:
      break;
  }
  VRM_ERROR("command=%ld has no handler in this filter\n", static_cast<long>(type));
  CmdAcknowledge(CmdDeferringRequest(), -1);
  return 0;
}

void CAlgoControl::GroupSet(uint32_t mask) {
  syncGroupMask_ = mask;
  syncEnabled_ = mask != 0 ? 1 : 0;
  syncGroupCount_ = 0;
  if (mask == 0) {
    masterChannel_ = statsMasterChannel_ = 0;
    masterKnown_ = 0;
  }
  for (uint64_t c = 0; c < channelCount_; ++c) {
    sAlgoControlChDescr& d = descriptors_[c];
    d.msControlled = (mask >> c & 1) != 0 ? 1 : 0;
    d.groupMember = d.msControlled;
    syncGroupCount_ = static_cast<uint8_t>(syncGroupCount_ + d.msControlled);
    if (d.inQ->Count() != 0) {
      VRM_LOG_WARNING("there are frames pending in the preview input queue, ch=%ld",
                      static_cast<long>(c));
    }
    if (d.stillQ->Count() != 0) {
      VRM_LOG_WARNING("there are frames pending in the still input queue,ch=%ld",
                      static_cast<long>(c));
    }
  }
  stillDoneMask_ = 0;
  lastSyncStillChannel_ = lastSyncVideoChannel_ = 255;
}

void CAlgoControl::TemporalFilterStop(sAlgoControlChDescr& d) {
  if (d.ctfStopped != 0 && d.ctfStopPending == 0) {
    return;
  }
  if (d.videoFlow != nullptr) {
    d.videoFlow->StopCTF(d.channel, d.ctfStopPending != 0);
  }
  d.ctfStopPending = 0;
  d.ctfStopped = 1;
  d.tfDisable = 1;
}

void CAlgoControl::ChannelReset(sAlgoControlChDescr& d) {
  if (d.chStarted == 0) {
    ParamReset(d.channel);
    return;
  }
  // A started channel keeps what it has in flight: the engine request, and the pass and step of
  // the frame that holds it. (Only these fields: the descriptor is too large for the task's stack.)
  struct sFlight {
    CIspHWRegConfigWexa* ispReq;
    uint32_t ispReqId, mpMode, mpFrame, dataExp, dataAct, msMode, stepId, msFrame, requestIdCopy;
    uint16_t passId;
    uint8_t mpOnGoing, msOnGoing;
  };
  const sFlight flight = {d.ispReq,  d.ispReqId,  d.mpMode,   d.mpFrame, d.dataExp,
                          d.dataAct, d.msMode,    d.stepId,   d.msFrame, d.requestIdCopy,
                          d.passId,  d.mpOnGoing, d.msOnGoing};
  ParamReset(d.channel);
  d.ispReq = flight.ispReq;
  d.ispReqId = flight.ispReqId;
  d.mpMode = flight.mpMode;
  d.passId = flight.passId;
  d.mpFrame = flight.mpFrame;
  d.dataExp = flight.dataExp;
  d.dataAct = flight.dataAct;
  d.mpOnGoing = flight.mpOnGoing;
  d.msMode = flight.msMode;
  d.stepId = flight.stepId;
  d.msFrame = flight.msFrame;
  d.msOnGoing = flight.msOnGoing;
  d.requestIdCopy = flight.requestIdCopy;
}

bool CAlgoControl::PropertyKnown(uint32_t property) {
  return property == kAlgoPropertyMultiStepGo || property == kAlgoPropertyMultiStepGoClear ||
         property == kAlgoPropertyReprocessAsStill || property == kAlgoPropertyTraceMask;
}

void CAlgoControl::Property(sAlgoControlChDescr& d, uint32_t property, uint32_t value) {
  switch (property) {
    case kAlgoPropertyMultiStepGo:
      if (d.msGoArmed == 0) {
        d.msGoArmed = 1;
        d.msGoCount = static_cast<uint8_t>(value);
      } else if (d.msMode == 0) {
        VRM_ERROR("Not in multi-step processing mode!");
      } else if (ChannelStateGet(d.channel) == CALGOCONTROL_CHSTATE_WAIT_GO) {
        d.msGoCount = 0;
      } else if (ChannelStateGet(d.channel) == CALGOCONTROL_CHSTATE_IDLE) {
        ChannelEvent(d.channel, CALGOCONTROL_CHEV_NEXT_STEP);
        d.msGoCount = static_cast<uint8_t>(value - 1);
      }
      break;
    case kAlgoPropertyMultiStepGoClear:
      d.msGoArmed = 0;
      d.msGoCount = 0;
      break;
    case kAlgoPropertyReprocessAsStill:
      reprocessAsStill_ = value != 0 ? 1 : 0;
      break;
    case kAlgoPropertyTraceMask:
      if (value == 101) {
        vrm::CLogger::Log("debugging tracing control property value for different use cases:\n");
        static const char* const kNames[] = {"stillCap", "multiPass", "cmd",      "io",      "gdc",
                                             "depth",    "awbreflow", "negStats", "hdrScore"};
        for (unsigned i = 0; i < 9; ++i) {
          vrm::CLogger::Log("  0x1%u: %s\n", i, kNames[i]);
        }
      } else if ((value & 0xF0) != 0) {
        traceMask_ |= 1u << (value & 0xF);
      } else {
        traceMask_ &= ~(1u << (value & 0xF));
      }
      break;
    default:
      break;
  }
}

uint32_t CAlgoControl::PropertyValue(const sAlgoControlChDescr& /*d*/,
                                     uint32_t /*property*/) const {
  return 0;  // the frame loop's properties are written only
}

int CAlgoControl::PropertyWrite(uint64_t channel, uint32_t property, uint32_t value) {
  sAlgoControlPropertyCmd command = {
      .channel = channel, .flag = 1, .property = property, .value = value};
  return CmdCall(kAlgoCmdPropertyWrite, &command);
}

int CAlgoControl::PropertyRead(uint64_t channel, uint32_t property, uint32_t* value) {
  sAlgoControlPropertyCmd command = {.channel = channel, .flag = 1, .property = property};
  const int result = CmdCall(kAlgoCmdPropertyRead, &command);
  if (result == 0 && value != nullptr) {
    *value = command.value;
  }
  return result;
}

int CAlgoControl::ReProcessingGo(uint64_t channel) {
  sAlgoControlChannelCmd command = {.channel = channel, .flag = 1};
  return CmdCall(kAlgoCmdReProcessingGo, &command);
}

int CAlgoControl::WaitOutputStreamChangeReady(uint64_t channel) {
  sAlgoControlChannelCmd command = {.channel = channel, .flag = 1};
  return CmdCall(kAlgoCmdWaitOutputStreamChangeReady, &command);
}

int CAlgoControl::DownstreamInit(uint64_t channel, CFlowBase* video, CFlowBase* still,
                                 CIspEngineClient* client) {
  sAlgoControlDownstreamCmd command = {
      .channel = channel, .flag = 1, .video = video, .still = still, .client = client};
  return CmdCall(kAlgoCmdDownstreamInit, &command);
}

int CAlgoControl::MSControlEnable(uint32_t mask) {
  sAlgoControlMSControlCmd command = {.mask = mask};
  return CmdCall(kAlgoCmdMSControlEnable, &command);
}

int CAlgoControl::Reset(uint64_t channel) {
  sAlgoControlChannelCmd command = {.channel = channel, .flag = 1};
  return CmdCall(kAlgoCmdReset, &command);
}

void CAlgoControl::ISPPowerControl() {
  uint32_t bootArg5 = 0;
  if (vrm::CEnvironment::instance != nullptr &&
      vrm::CEnvironment::instance->BootArg(5, &bootArg5) == 0 && bootArg5 != 0) {
    return;
  }
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  if (configurator == nullptr || configurator->SysConfigGet()->ispClockLocked != 0) {
    return;
  }
  if (stillInQ_ != 0) {
    configurator->ENRIKFrequencyRequest(kISPClock533MHz);
  } else {
    configurator->ENRIKFrequencyRequestDefault();
  }
}

void CAlgoControl::FODDataProcess(uint64_t /*channel*/, const void* record, uint64_t length) {
  constexpr uint64_t kRecordBytes = sizeof(uint16_t) + sizeof(float) + 1;
  if (record == nullptr || length < kRecordBytes) {
    return;
  }
  const auto* bytes = static_cast<const uint8_t*>(record);
  uint16_t value = 0;
  std::memcpy(&value, bytes, sizeof(value));
  std::memcpy(&fodScore_, bytes + 2, sizeof(fodScore_));
  fodValue_ = value;
  fodFlag_ = bytes[6];
  for (uint64_t c = 0; c < channelCount_; ++c) {
    if (descriptors_[c].msControlled != 0) {
      descriptors_[c].fodPending = 1;
    }
  }
}

}  // namespace irisk
