// The state machine over the pipeline's two stream slots: its table, and the handlers that tell
// the capture filters and the image flow how the pipeline is shared: one stream alone, two
// together, a stream parked in standby, or a raw frame reprocessed. Channels 0 and 3 stream in
// slot 0, the others in slot 1; every handler works on the current channel, and the dual handlers
// take the channel that last started in the other slot as the other channel.

#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/gen8/CDSControllerSule.h"
#include "irisk/flow/CImageFlow.h"

namespace irisk {
namespace {

// Each handler answers the machine with the status of its last call.

// The capture filter's streaming modes that the handlers set.
constexpr eStreamingMode kParked = static_cast<eStreamingMode>(0);  // standby
constexpr eStreamingMode kShared = static_cast<eStreamingMode>(1);  // two streams, or the DMA path
constexpr eStreamingMode kSingle = static_cast<eStreamingMode>(4);  // back to one stream alone
constexpr eStreamingMode kRaw = static_cast<eStreamingMode>(5);     // raw reprocessing
// The flow's modes of a channel start.
constexpr eStreamingMode kFlowShared = static_cast<eStreamingMode>(1);
constexpr eStreamingMode kFlowSingle = static_cast<eStreamingMode>(2);
constexpr eStreamingMode kFlowRaw = static_cast<eStreamingMode>(5);

// The flow types that keep the other stream's mode as it is.
constexpr uint32_t kFlowTypeM2M = 3;
bool DmaFlowType(uint32_t type) { return type == 1 || type == 3; }

}  // namespace

// clang-format off
const vrm::sCFSMElem CDSControllerSule::fsmDSCTable[] = {
    vrm::FSMBegin("fsmDSC"),
    vrm::FSMState(kDSCIdle),
    vrm::FSMTransition(kDSCSlot0Start, kDSCSlot0Streaming, Ch0StartEvent),
    vrm::FSMTransition(kDSCSlot1Start, kDSCSlot1Streaming, Ch1StartEvent),
    vrm::FSMTransition(kDSCSlot0StartDma, kDSCSlot0Dma, Ch0StartEventDMA),
    vrm::FSMTransition(kDSCSlot1StartDma, kDSCSlot1Dma, Ch1StartEventDMA),
    vrm::FSMTransition(kDSCSlot0RawOn, kDSCSlot0Raw, Ch0RawStartEvent),
    vrm::FSMTransition(kDSCSlot1RawOn, kDSCSlot1Raw, Ch1RawStartEvent),
    vrm::FSMState(kDSCSlot0Raw),
    vrm::FSMTransition(kDSCSlot0Stop, kDSCIdle, Ch0StopEvent),
    vrm::FSMTransition(kDSCSlot0RawOff, kDSCIdle, Ch0StopEvent),
    vrm::FSMTransition(kDSCSlot1Start, kDSCRaw0Streaming1, Ch1StartEventInRawCh0Event),
    vrm::FSMTransition(kDSCSlot1RawOn, kDSCBothRaw, Ch1RawStartEvent),
    vrm::FSMState(kDSCSlot1Raw),
    vrm::FSMTransition(kDSCSlot1Stop, kDSCIdle, Ch1StopEvent),
    vrm::FSMTransition(kDSCSlot1RawOff, kDSCIdle, Ch1StopEvent),
    vrm::FSMTransition(kDSCSlot0Start, kDSCStreaming0Raw1, Ch0StartEventInRawCh1Event),
    vrm::FSMTransition(kDSCSlot0RawOn, kDSCBothRaw, Ch0RawStartEvent),
    vrm::FSMState(kDSCSlot0Streaming),
    vrm::FSMTransition(kDSCSlot0Stop, kDSCIdle, Ch0StopEvent),
    vrm::FSMTransition(kDSCSlot0ToStandby, kDSCSlot0Standby, Ch0StopEvent),
    vrm::FSMTransition(kDSCSlot1Start, kDSCBothStreaming, Ch1StartEventDual),
    vrm::FSMTransition(kDSCSlot1StartDma, kDSCBothStreaming, Ch1StartEventDual),
    vrm::FSMTransition(kDSCSlot0ContextSwitch, kDSCSlot0Streaming, Ch0ContextSwitchEvent),
    vrm::FSMTransition(kDSCSlot1RawOn, kDSCStreaming0Raw1, Ch1RawStartInCh0Event),
    vrm::FSMState(kDSCSlot1Streaming),
    vrm::FSMTransition(kDSCSlot1Stop, kDSCIdle, Ch1StopEvent),
    vrm::FSMTransition(kDSCSlot1ToStandby, kDSCSlot1Standby, Ch1StopEvent),
    vrm::FSMTransition(kDSCSlot0Start, kDSCBothStreaming, Ch0StartEventDual),
    vrm::FSMTransition(kDSCSlot0StartDma, kDSCBothStreaming, Ch0StartEventDual),
    vrm::FSMTransition(kDSCSlot1ContextSwitch, kDSCSlot1Streaming, Ch1ContextSwitchEvent),
    vrm::FSMTransition(kDSCSlot0RawOn, kDSCRaw0Streaming1, Ch0RawStartInCh1Event),
    vrm::FSMState(kDSCSlot0Dma),
    vrm::FSMTransition(kDSCSlot0Stop, kDSCIdle, Ch0StopEvent),
    vrm::FSMTransition(kDSCSlot0ToStandby, kDSCSlot0Standby, Ch0StopEvent),
    vrm::FSMTransition(kDSCSlot1Start, kDSCBothStreaming, Ch1StartEventDual),
    vrm::FSMTransition(kDSCSlot1StartDma, kDSCBothStreaming, Ch1StartEventDual),
    vrm::FSMTransition(kDSCSlot0ContextSwitch, kDSCSlot0Dma, Ch0ContextSwitchEvent),
    vrm::FSMTransition(kDSCSlot1RawOn, kDSCStreaming0Raw1, Ch1RawStartInCh0Event),
    vrm::FSMState(kDSCSlot1Dma),
    vrm::FSMTransition(kDSCSlot1Stop, kDSCIdle, Ch1StopEvent),
    vrm::FSMTransition(kDSCSlot1ToStandby, kDSCSlot1Standby, Ch1StopEvent),
    vrm::FSMTransition(kDSCSlot0Start, kDSCBothStreaming, Ch0StartEventDual),
    vrm::FSMTransition(kDSCSlot0StartDma, kDSCBothStreaming, Ch0StartEventDual),
    vrm::FSMTransition(kDSCSlot1ContextSwitch, kDSCSlot1Dma, Ch1ContextSwitchEvent),
    vrm::FSMTransition(kDSCSlot0RawOn, kDSCRaw0Streaming1, Ch0RawStartInCh1Event),
    vrm::FSMState(kDSCSlot0Standby),
    vrm::FSMTransition(kDSCSlot0Stop, kDSCIdle, Ch0StopEvent),
    vrm::FSMTransition(kDSCSlot0Start, kDSCSlot0Streaming, Ch0StartEvent),
    vrm::FSMTransition(kDSCSlot1Start, kDSCStandby0Streaming1, Ch1StartEvent),
    vrm::FSMTransition(kDSCSlot0RawOn, kDSCSlot0Raw, Ch0Standby2RawEvent),
    vrm::FSMTransition(kDSCSlot1RawOn, kDSCStandby0Raw1, Ch1RawStartInS0Event),
    vrm::FSMState(kDSCSlot1Standby),
    vrm::FSMTransition(kDSCSlot1Stop, kDSCIdle, Ch1StopEvent),
    vrm::FSMTransition(kDSCSlot1Start, kDSCSlot1Streaming, Ch1StartEvent),
    vrm::FSMTransition(kDSCSlot0Start, kDSCStreaming0Standby1, Ch0StartEvent),
    vrm::FSMTransition(kDSCSlot1RawOn, kDSCSlot1Raw, Ch1Standby2RawEvent),
    vrm::FSMTransition(kDSCSlot0RawOn, kDSCRaw0Standby1, Ch0RawStartInS1Event),
    vrm::FSMState(kDSCBothStreaming),
    vrm::FSMTransition(kDSCSlot0Stop, kDSCSlot1Streaming, Ch0StopEventDual),
    vrm::FSMTransition(kDSCSlot1Stop, kDSCSlot0Streaming, Ch1StopEventDual),
    vrm::FSMTransition(kDSCSlot0ContextSwitch, kDSCBothStreaming, Ch0ContextSwitchEvent),
    vrm::FSMTransition(kDSCSlot1ContextSwitch, kDSCBothStreaming, Ch1ContextSwitchEvent),
    vrm::FSMTransition(kDSCSlot0ToStandby, kDSCStandby0Streaming1, Ch0StopEventDual),
    vrm::FSMTransition(kDSCSlot1ToStandby, kDSCStreaming0Standby1, Ch1StopEventDual),
    vrm::FSMState(kDSCStandby0Streaming1),
    vrm::FSMTransition(kDSCSlot0Stop, kDSCSlot1Streaming, Ch0StopEvent),
    vrm::FSMTransition(kDSCSlot0Start, kDSCBothStreaming, Ch0StartEventDual),
    vrm::FSMTransition(kDSCSlot0RawOn, kDSCRaw0Streaming1, Ch0RawStartInS0R1Event),
    vrm::FSMTransition(kDSCSlot1ToStandby, kDSCBothStandby, Ch1StopEvent),
    vrm::FSMTransition(kDSCSlot1Stop, kDSCSlot1Streaming, Ch1StopEvent),
    vrm::FSMState(kDSCStreaming0Standby1),
    vrm::FSMTransition(kDSCSlot1Stop, kDSCSlot0Streaming, Ch1StopEvent),
    vrm::FSMTransition(kDSCSlot1Start, kDSCBothStreaming, Ch1StartEventDual),
    vrm::FSMTransition(kDSCSlot1RawOn, kDSCStreaming0Raw1, Ch1RawStartInS1R0Event),
    vrm::FSMTransition(kDSCSlot0ToStandby, kDSCBothStandby, Ch0StopEvent),
    vrm::FSMTransition(kDSCSlot0Stop, kDSCSlot0Standby, Ch0StopEvent),
    vrm::FSMState(kDSCBothStandby),
    vrm::FSMTransition(kDSCSlot0Stop, kDSCSlot0Standby, Ch0StopEvent),
    vrm::FSMTransition(kDSCSlot1Stop, kDSCSlot1Streaming, Ch1StopEvent),
    vrm::FSMTransition(kDSCSlot0Start, kDSCStreaming0Standby1, Ch0StartEvent),
    vrm::FSMTransition(kDSCSlot1Start, kDSCStandby0Streaming1, Ch1StartEvent),
    vrm::FSMTransition(kDSCSlot0RawOn, kDSCRaw0Standby1, Ch0Standby2RawEvent),
    vrm::FSMTransition(kDSCSlot1RawOn, kDSCStandby0Raw1, Ch1Standby2RawEvent),
    vrm::FSMState(kDSCRaw0Streaming1),
    vrm::FSMTransition(kDSCSlot0Stop, kDSCSlot1Streaming, Ch0StopEventDual),
    vrm::FSMTransition(kDSCSlot0RawOff, kDSCSlot1Streaming, Ch0StopEventDual),
    vrm::FSMTransition(kDSCSlot1Stop, kDSCSlot0Raw, Ch1StopEvent),
    vrm::FSMTransition(kDSCSlot1ToStandby, kDSCRaw0Standby1, Ch1StopEvent),
    vrm::FSMState(kDSCStreaming0Raw1),
    vrm::FSMTransition(kDSCSlot1Stop, kDSCSlot0Streaming, Ch1StopEventDual),
    vrm::FSMTransition(kDSCSlot1RawOff, kDSCSlot0Streaming, Ch1StopEventDual),
    vrm::FSMTransition(kDSCSlot0Stop, kDSCSlot1Raw, Ch0StopEvent),
    vrm::FSMTransition(kDSCSlot0ToStandby, kDSCStandby0Raw1, Ch0StopEvent),
    vrm::FSMState(kDSCRaw0Standby1),
    vrm::FSMTransition(kDSCSlot0Stop, kDSCSlot1Standby, Ch0StopEvent),
    vrm::FSMTransition(kDSCSlot0RawOff, kDSCSlot1Standby, Ch0StopEvent),
    vrm::FSMTransition(kDSCSlot1Start, kDSCRaw0Streaming1, Ch1StartEventInRawCh0Event),
    vrm::FSMTransition(kDSCSlot1Stop, kDSCSlot0Raw, Ch1StopEvent),
    vrm::FSMTransition(kDSCSlot1RawOn, kDSCBothRaw, Ch1RawStartEvent),
    vrm::FSMState(kDSCStandby0Raw1),
    vrm::FSMTransition(kDSCSlot1Stop, kDSCSlot0Standby, Ch1StopEvent),
    vrm::FSMTransition(kDSCSlot1RawOff, kDSCSlot0Standby, Ch1StopEvent),
    vrm::FSMTransition(kDSCSlot0Start, kDSCStreaming0Raw1, Ch0StartEventInRawCh1Event),
    vrm::FSMTransition(kDSCSlot0Stop, kDSCSlot1Raw, Ch0StopEvent),
    vrm::FSMTransition(kDSCSlot0RawOn, kDSCBothRaw, Ch0RawStartEvent),
    vrm::FSMState(kDSCBothRaw),
    vrm::FSMTransition(kDSCSlot0Stop, kDSCSlot1Raw, Ch0StopEvent),
    vrm::FSMTransition(kDSCSlot0RawOff, kDSCSlot1Raw, Ch0StopEvent),
    vrm::FSMTransition(kDSCSlot1Stop, kDSCSlot0Raw, Ch1StopEvent),
    vrm::FSMTransition(kDSCSlot1RawOff, kDSCSlot0Raw, Ch1StopEvent),
    vrm::FSMEnd(),
};
// clang-format on

sDSCChannelInfo* CDSControllerSule::SlotInfo(uint32_t slot) const {
  return Record(slotChannel[slot]);
}

int CDSControllerSule::StreamingModeSet(const sDSCChannelInfo* info, eStreamingMode mode) const {
  if (info == nullptr || info->icFilter == nullptr) {
    return -1;
  }
  return info->icFilter->StreamingModeSet(info->channel, mode, true);
}

int CDSControllerSule::StartOrResume(sDSCChannelInfo* info, eStreamingMode resume,
                                     eStreamingMode flowMode) {
  if (info->bStandby != 0) {
    info->bStandby = 0;
    return StreamingModeSet(info, resume);
  }
  ChannelConfigurationApply(info);
  return imageFlow != nullptr
             ? imageFlow->ChannelStart(static_cast<uint32_t>(info->channel), flowMode)
             : -1;
}

int CDSControllerSule::StartEvent(uint32_t /*slot*/) {
  sDSCChannelInfo* info = CurrentInfo();
  return info != nullptr ? StartOrResume(info, kSingle, kFlowSingle) : -1;
}

int CDSControllerSule::StartEventDMA(uint32_t /*slot*/) {
  sDSCChannelInfo* info = CurrentInfo();
  if (info == nullptr) {
    return -1;
  }
  ChannelConfigurationApply(info);
  return imageFlow != nullptr ? imageFlow->ChannelStart(CurrentChannel(), kFlowShared) : -1;
}

int CDSControllerSule::RawStartEvent(uint32_t /*slot*/) {
  sDSCChannelInfo* info = CurrentInfo();
  if (info == nullptr) {
    return -1;
  }
  RawReprocessConfigurationApply(info);
  return imageFlow != nullptr ? imageFlow->ChannelStart(CurrentChannel(), kFlowRaw) : -1;
}

int CDSControllerSule::StopEvent(uint32_t /*slot*/) {
  sDSCChannelInfo* info = CurrentInfo();
  if (info == nullptr || imageFlow == nullptr) {
    return -1;
  }
  const uint32_t channel = CurrentChannel();
  if (info->bStandbyRequest == 0) {
    imageFlow->ChannelStop(channel);
    info->bStandby = 0;
    if (bMultiCamSession == 0) {
      imageFlow->StatAlgoControlReset(channel);
    }
  } else {
    StreamingModeSet(info, kParked);
    info->bStandby = 1;
  }
  // A temporal filter left running gives its buffers back with the stream.
  const sDSCChannelInfoSule* sule = SuleInfoGet(channel);
  if (sule != nullptr && sule->motionHistoryBuffer != nullptr) {
    TemporalFilterMotionHistoryStop(channel, info->sensorWidth, info->sensorHeight);
  }
  if (sule != nullptr && TemporalFilterHeld(*sule)) {
    TemporalFilterStop(channel, info->sensorWidth, info->sensorHeight);
  }
  return imageFlow->ImageCaptureLocalRawOutDisable(channel);
}

int CDSControllerSule::StartEventInRaw(uint32_t /*slot*/) {
  sDSCChannelInfo* info = CurrentInfo();
  return info != nullptr ? StartOrResume(info, kShared, kFlowShared) : -1;
}

int CDSControllerSule::StartEventDual(uint32_t slot) {
  sDSCChannelInfo* info = CurrentInfo();
  if (info == nullptr) {
    return -1;
  }
  const sDSCChannelInfo* other = SlotInfo(1 - slot);
  if (other != nullptr && other->rawOutMode != kFlowTypeM2M) {
    StreamingModeSet(other, kShared);
  }
  return StartOrResume(info, kShared, kFlowShared);
}

int CDSControllerSule::ContextSwitchEvent(uint32_t /*slot*/) {
  ContextSwitchNotificaitonProcess(contextSwitchChannel_, &contextSwitchParams_);
  return 0;
}

int CDSControllerSule::RawStartInOtherStreaming(uint32_t slot) {
  sDSCChannelInfo* info = CurrentInfo();
  if (info == nullptr) {
    return -1;
  }
  StreamingModeSet(SlotInfo(1 - slot), kShared);
  RawReprocessConfigurationApply(info);
  return imageFlow != nullptr ? imageFlow->ChannelStart(CurrentChannel(), kFlowRaw) : -1;
}

int CDSControllerSule::Standby2RawEvent(uint32_t /*slot*/) {
  sDSCChannelInfo* info = CurrentInfo();
  if (info == nullptr) {
    return -1;
  }
  info->bStandby = 0;
  return 0;
}

int CDSControllerSule::RawStartInOtherStandby(uint32_t /*slot*/) {
  sDSCChannelInfo* info = CurrentInfo();
  if (info == nullptr) {
    return -1;
  }
  RawReprocessConfigurationApply(info);
  return StreamingModeSet(info, kRaw);
}

int CDSControllerSule::StopEventDual(uint32_t slot) {
  const int result = StopEvent(slot);
  const sDSCChannelInfo* other = SlotInfo(1 - slot);
  if (other == nullptr || DmaFlowType(other->rawOutMode)) {
    return result;
  }
  // Through standby back from shared to single streaming.
  StreamingModeSet(other, kParked);
  return StreamingModeSet(other, kSingle);
}

int CDSControllerSule::RawStartInStandbyOtherStreaming(uint32_t slot) {
  sDSCChannelInfo* info = CurrentInfo();
  if (info == nullptr) {
    return -1;
  }
  const int result = StreamingModeSet(SlotInfo(1 - slot), kShared);
  info->bStandby = 0;
  return result;
}

// Context switches.

int CDSControllerSule::ContextSwitchNotificaiton(uint32_t channel, const uint32_t* parameters) {
  if (Record(channel) == nullptr) {
    return -1;
  }
  contextSwitchChannel_ = channel;
  if (parameters != nullptr) {
    contextSwitchParams_.words[0] = parameters[0];
    contextSwitchParams_.words[1] = parameters[1];
  }
  // Past the machine, which then stays idle and would refuse every switch, the notifying
  // channel's capture filter is answered at once.
  if (EventDmaPath()) {
    return ContextSwitchNotificaitonProcess(channel, &contextSwitchParams_);
  }
  return SlotOf(channel) == 0
             ? vrm::CFSM::PostCallback(fsmDSC, kDSCSlot0ContextSwitch, Ch0ContextSwitchRejected)
             : vrm::CFSM::PostCallback(fsmDSC, kDSCSlot1ContextSwitch, Ch1ContextSwitchRejected);
}

int CDSControllerSule::ContextSwitchNotificaitonProcess(uint32_t channel,
                                                        const void* /*parameters*/) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr || info->icFilter == nullptr) {
    return -1;
  }
  return info->icFilter->ISPConfigured(channel, true);
}

void CDSControllerSule::ContextSwitchRejected(void* context, int result, uint32_t /*slot*/) {
  if (result == 0) {
    return;
  }
  auto* self = static_cast<CDSControllerSule*>(context);
  sDSCChannelInfo* info = self->Record(self->contextSwitchChannel_);
  if (info != nullptr && info->icFilter != nullptr) {
    info->icFilter->ISPConfigured(info->channel, false);
  }
}

}  // namespace irisk
