// The per-channel state machine: its table, the start and stop of a channel, and what a stop
// resets.
#include <cstring>

#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/CFlowControl.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/vis/CVisCtrlDrv.h"
#include "irisk/engine/blocks/CISPBESProcDrvWexa.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/io/CPipe.h"
#include "vrm/log/report.h"

namespace irisk {

using vrm::FSMBegin;
using vrm::FSMEnd;
using vrm::FSMState;
using vrm::FSMTransition;

// An FSMState row opens a state, and the FSMTransition rows after it belong to that state until
// the next FSMState row, so row order matters. A frame goes from IDLE to PROCESS through
// FSMChGetResource, and ProcessEntry then posts the event that leaves PROCESS: DONE, DONE_WAIT_GO
// or NO_RESOURCE. STOP has rows in IDLE, WAIT_GO and WAIT_RESOURCE, but none in PROCESS. A new
// state needs its own STOP row if a channel is to be stopped from it.
const vrm::sCFSMElem CAlgoControl::channelFSMDefinition[] = {
    FSMBegin("FSMCh"),
    FSMState(CALGOCONTROL_CHSTATE_STOPPED, "STOPPED"),
    FSMTransition(CALGOCONTROL_CHEV_START, "START", CALGOCONTROL_CHSTATE_IDLE, "IDLE",
                  &CAlgoControl::FSMChStart),
    FSMState(CALGOCONTROL_CHSTATE_IDLE, "IDLE"),
    FSMTransition(CALGOCONTROL_CHEV_FRAME, "FRAME", CALGOCONTROL_CHSTATE_PROCESS, "PROCESS",
                  &CAlgoControl::FSMChGetResource),
    FSMTransition(CALGOCONTROL_CHEV_NEXT_PASS, "NEXT_PASS", CALGOCONTROL_CHSTATE_PROCESS, "PROCESS",
                  &CAlgoControl::FSMChStartOfPass),
    FSMTransition(CALGOCONTROL_CHEV_NEXT_STEP, "NEXT_STEP", CALGOCONTROL_CHSTATE_PROCESS, "PROCESS",
                  &CAlgoControl::FSMChStartOfStep),
    FSMTransition(CALGOCONTROL_CHEV_STOP, "STOP", CALGOCONTROL_CHSTATE_STOPPED, "STOPPED",
                  &CAlgoControl::FSMChStop),
    FSMState(CALGOCONTROL_CHSTATE_PROCESS, "PROCESS", &CAlgoControl::FSMChProcess),
    FSMTransition(CALGOCONTROL_CHEV_DONE, "DONE", CALGOCONTROL_CHSTATE_IDLE, "IDLE",
                  &CAlgoControl::FSMChOutput),
    FSMTransition(CALGOCONTROL_CHEV_NO_RESOURCE, "NO_RESOURCE", CALGOCONTROL_CHSTATE_WAIT_RESOURCE,
                  "WAIT_RESOURCE"),
    FSMTransition(CALGOCONTROL_CHEV_DONE_WAIT_GO, "DONE_WAIT_GO", CALGOCONTROL_CHSTATE_WAIT_GO,
                  "WAIT_GO"),
    FSMState(CALGOCONTROL_CHSTATE_WAIT_GO, "WAIT_GO"),
    FSMTransition(CALGOCONTROL_CHEV_GO, "GO", CALGOCONTROL_CHSTATE_IDLE, "IDLE",
                  &CAlgoControl::FSMChOutput),
    FSMTransition(CALGOCONTROL_CHEV_STOP, "STOP", CALGOCONTROL_CHSTATE_STOPPED, "STOPPED",
                  &CAlgoControl::FSMChStop),
    FSMState(CALGOCONTROL_CHSTATE_WAIT_RESOURCE, "WAIT_RESOURCE"),
    FSMTransition(CALGOCONTROL_CHEV_RESOURCE_RETRY, "RESOURCE_RETRY", CALGOCONTROL_CHSTATE_PROCESS,
                  "PROCESS", &CAlgoControl::FSMChGetResource),
    FSMTransition(CALGOCONTROL_CHEV_STOP, "STOP", CALGOCONTROL_CHSTATE_STOPPED, "STOPPED",
                  &CAlgoControl::FSMChStop),
    FSMEnd(),
};

namespace {

// The cast is unchecked, so a channel's machine must be set up with that channel's
// sAlgoControlChDescr as its context, and the descriptor's owner must point to the controller.
sAlgoControlChDescr& Descriptor(void* context) {
  return *static_cast<sAlgoControlChDescr*>(context);
}

}  // namespace

// An index at or past channelCount_ is dropped without a log or an error, so the poster cannot
// tell that the event was lost.
void CAlgoControl::ChannelEvent(uint64_t channel, eCAlgoControlChEvent event) {
  if (channel < channelCount_) {
    vrm::CFSM::PostCallback(descriptors_[channel].fsm, event);
  }
}

// The callbacks are static and reach the controller through d.owner. They return 0 whatever the
// action did; an action that has to steer the machine posts an event instead, as ProcessEntry
// does.
int CAlgoControl::FSMChStart(void* context) {
  sAlgoControlChDescr& d = Descriptor(context);
  d.owner->ChannelStartAction(d);
  return 0;
}

// FRAME and RESOURCE_RETRY share this action, so a retry repeats the same request. The outcome is
// not reported here: ProcessEntry tests ispReq and sends the channel to WAIT_RESOURCE if it is
// null.
int CAlgoControl::FSMChGetResource(void* context) {
  sAlgoControlChDescr& d = Descriptor(context);
  d.owner->GetResource(d.channel);
  return 0;
}

int CAlgoControl::FSMChStartOfPass(void* context) {
  sAlgoControlChDescr& d = Descriptor(context);
  d.owner->StartOfPass(d);
  return 0;
}

int CAlgoControl::FSMChStartOfStep(void* context) {
  sAlgoControlChDescr& d = Descriptor(context);
  d.owner->StartOfStep(d);
  return 0;
}

int CAlgoControl::FSMChProcess(void* context, int /*repeat*/) {
  sAlgoControlChDescr& d = Descriptor(context);
  d.owner->ProcessEntry(d);
  return 0;
}

// DONE and GO share this action. DONE_WAIT_GO has none, so a frame that ends that way stays in
// curEntry until GO runs the output action or a stop frees it.
int CAlgoControl::FSMChOutput(void* context) {
  sAlgoControlChDescr& d = Descriptor(context);
  d.owner->OutputAction(d);
  return 0;
}

int CAlgoControl::FSMChStop(void* context) {
  sAlgoControlChDescr& d = Descriptor(context);
  d.owner->ChannelStopAction(d);
  return 0;
}

int CAlgoControl::ChannelStart(uint64_t channel) {
  // The check has to be made here, since ChannelStarted and ChannelStopped index descriptors_ with
  // the channel number unchecked.
  if (channel >= channelCount_) {
    return -1;
  }
  return CMultiFilter::ChannelStart(channel);
}

int CAlgoControl::ChannelStop(uint64_t channel, int timeout) {
  if (channel >= channelCount_) {
    return -1;
  }
  return CMultiFilter::ChannelStop(channel, timeout);
}

void CAlgoControl::ChannelStarted(uint64_t channel) {
  sAlgoControlChDescr& d = descriptors_[channel];
  d.videoFramesSent = d.stillFramesSent = 0;
  if (d.visCtrlDrv != nullptr) {
    d.visCtrlDrv->ChannelStarted();
  }
  ChannelEvent(channel, CALGOCONTROL_CHEV_START);
  d.chStarted = 1;
}

void CAlgoControl::ChannelStopped(uint64_t channel) {
  sAlgoControlChDescr& d = descriptors_[channel];
  for (sBesOutput& output : d.bes) {
    output.outEn = output.recorded = 0;
  }
  // Pending values go together with the current ones, so that no earlier request is left to take
  // effect after the stop.
  d.bes[0].pendingOutEn = d.bes[1].pendingOutEn = 0;
  d.YCCEn = d.yccEnRequest = 0;
  // The stop still goes ahead after the warning, because WAIT_RESOURCE has a STOP row for the
  // event posted below.
  if (ChannelStateGet(channel) == CALGOCONTROL_CHSTATE_WAIT_RESOURCE) {
    VRM_LOG_WARNING("ch %zu Unexpected stop invoked while waiting for resource",
                    static_cast<size_t>(channel));
  }
  ChannelEvent(channel, CALGOCONTROL_CHEV_STOP);
  d.chStarted = 0;
  StatsParamReset(channel);
}

void CAlgoControl::ChannelStartAction(sAlgoControlChDescr& d) {
  d.orderSync = 0;
  const CSystemConfigurator* configurator = CSystemConfigurator::instance;
  // A channel takes part in the ordering if pdeEnPreview is set, or if it is channel 2 or 3 and
  // the board sets frontPairSync. Channel 2 with frontPairSync 1 gets orderSync 1; channel 0 with
  // pdeEnPreview 0 keeps 0. StreamStopParamReset reads the flag to decide whether to clear the
  // order queues.
  if (d.pdeEnPreview != 0 || ((d.channel == 2 || d.channel == 3) && configurator != nullptr &&
                              configurator->SysConfigGet()->frontPairSync != 0)) {
    d.orderSync = 1;
  }
  ChannelInit(d.channel);
}

void CAlgoControl::DrainStatPipe(uint64_t channel, uint64_t type) {
  vrm::CPipe* pipe = Input(PinIndexGet(channel, kAlgoControlStatPort, type));
  vrm::vrmMsg message;
  // Pend does not wait, so the loop ends as soon as the pipe is empty. A null pipe means there is
  // nothing to drain.
  while (pipe != nullptr && pipe->Pend(&message, vrm::kNoWait) == 0) {
    // A message of another kind carries no buffers to free; it is taken off the pipe and dropped.
    if (message.header.Kind() != vrm::eMsgKind::kBuffers) {
      continue;
    }
    const uint64_t count = std::min<uint64_t>(message.buffers.count, vrm::vrmMsg::kMaxBuffers);
    // The table is zeroed for each message, so slots that this message does not fill stay null and
    // no pointer from the previous message is freed again.
    vrm::CBuffer* table[kStatTableSlots] = {};
    StatsTableUnpack(count, message.buffers.list, table);
    StatsBuffFree(kStatTableSlots, table);
    // The listed buffers are released last, so they are still held while the table made from them
    // is unpacked and freed.
    for (uint64_t i = 0; i < count; ++i) {
      if (message.buffers.list[i] != nullptr) {
        message.buffers.list[i]->Release();
      }
    }
  }
}

void CAlgoControl::ChannelStopAction(sAlgoControlChDescr& d) {
  const uint64_t channel = d.channel;
  // StopCTF runs if CTF is still on or a stop is pending, and its second argument tells which.
  // With ctfStopped 1 and ctfStopPending 1 it is called with true; with 1 and 0 it is skipped.
  if ((d.ctfStopped == 0 || d.ctfStopPending != 0) && d.videoFlow != nullptr) {
    d.videoFlow->StopCTF(channel, d.ctfStopPending != 0);
  }
  d.ctfStopPending = 0;
  d.ctfStopped = 1;
  // The flow is stopped and left before the queues and held buffers below are emptied. The started
  // flag makes a second stop skip this part.
  if (d.videoFlowStarted != 0 && d.videoFlow != nullptr) {
    d.videoFlow->StopFlow(channel);
    d.videoFlow->ExitFlow(channel, true);
  }
  d.videoFlowStarted = 0;
  if (d.stillFlowStarted != 0 && d.stillFlow != nullptr) {
    d.stillFlow->StopFlow(channel);
    d.stillFlow->ExitFlow(channel, true);
  }
  d.stillFlowStarted = 0;
  for (vrm::CMsgQueue* queue : {d.inQ, d.stillQ}) {
    while (sEntry* entry = queue->GetBuffRef()) {
      BuffRefFree(entry);
    }
  }
  // The outgoing queues are the filter's: each entry's request goes back to its own channel.
  for (vrm::CMsgQueue* queue : outGoingQ_) {
    while (sEntry* entry = queue->GetBuffRef()) {
      const sMetaData* metadata = EntryMeta(entry);
      // An entry without metadata, or with a channel number out of range, is charged to the
      // channel that is stopping, so its request is still returned.
      const uint64_t owner =
          metadata != nullptr && metadata->channel < channelCount_ ? metadata->channel : channel;
      ReturnIspClientReq(owner,
                         static_cast<sAlgoControlProcessedFrame*>(entry->Payload())->requestId);
      BuffRefFree(entry);
    }
  }
  // The request number lies in the entry's payload, so it has to be read and returned before the
  // entry is freed.
  while (sEntry* entry = d.sentQ->GetBuffRef()) {
    ReturnIspClientReq(channel,
                       static_cast<sAlgoControlProcessedFrame*>(entry->Payload())->requestId);
    BuffRefFree(entry);
  }
  for (vrm::CBuffer** held :
       {&d.feAuxBuf, &d.statHoldBuf, &d.ltmLatest, &d.ltmOlder, &d.ltmEngineBuf, &d.toneCurveBuf}) {
    HeldRelease(held);
  }
  for (unsigned i = 0; i < 4; ++i) {
    HeldRelease(&d.generationHeld[i]);
  }
  // A request that was obtained but not yet used goes back here. Null and UINT32_MAX mark the
  // channel as holding none, which is what ProcessEntry tests for.
  if (d.ispReq != nullptr) {
    ReturnIspClientReq(channel, d.ispReqId);
    d.ispReq = nullptr;
    d.ispReqId = UINT32_MAX;
  }
  // The held entries, and the frame that waits for go, which only curEntry holds.
  sEntry* heldStill = d.heldStillEntry;
  sEntry* heldVideo = d.heldVideoEntry;
  sEntry* current = d.curEntry;
  // In a multi-pass or multi-step frame ProcessEntry puts the same entry in curEntry and in one of
  // the held fields. The comparisons below therefore free it once: if heldStill and current are
  // both E, E is freed as heldStill and the last test skips it. BuffRefFree has to accept null, as
  // heldStill is passed unchecked.
  d.heldStillEntry = d.heldVideoEntry = d.curEntry = nullptr;
  BuffRefFree(heldStill);
  if (heldVideo != heldStill) {
    BuffRefFree(heldVideo);
  }
  if (current != heldStill && current != heldVideo) {
    BuffRefFree(current);
  }
  HeldRelease(&d.heldLtmBuf);
  HeldRelease(&syncBuffer_);
  for (unsigned i = 4; i < 6; ++i) {
    HeldRelease(&d.generationHeld[i]);
  }
  DrainStatPipe(channel, CALGOCONTROL_INPUT_STAT);
  DrainStatPipe(channel, CALGOCONTROL_INPUT_STAT_STILL);
  // The frames that the commands wait for will not come back now.
  DeferredRelease(&d.goCmd, -1);
  DeferredRelease(&d.waitOutputCmd, -1);
  d.waitDrain = 0;
  StreamStopParamReset(channel);
}

void CAlgoControl::StreamStopParamReset(uint64_t channel) {
  if (channel >= channelCount_) {
    return;
  }
  sAlgoControlChDescr& d = descriptors_[channel];
  FrameStateReset(d);
  d.multiPassActive = d.multiStepActive = 0;
  d.params.ltmFreeze = 0;
  d.params.vioEn = 0;
  const uint8_t enables[8] = {1, 1, 1, 1, 1, 1, 1, 0};
  std::memcpy(d.decimationEnables, enables, sizeof(enables));
  d.camProcMode = 0;
  d.perFrameHr = 0;
  d.bufRecvd = 0;
  d.stillReq = 0;
  d.frameDropped = 0;
  HeldRelease(&d.generationHeld[6]);
  HeldRelease(&d.generationHeld[7]);
  // 1024 is the end value of the ramp in SyncAndMasterSwitch, so no ramp is running after the
  // reset.
  d.masterSwitchRamp = 1024;
  d.rampStartFrame = 0;
  d.windowRecord = {};
  imageSizeValues_[0] = imageSizeValues_[1] = 0;
  NoiseAndBracketReset(d);
  d.dualRsclActive = d.sbsActive = 0;
  d.fscl = 0;
  d.toneCurveUpdated = d.toneCurveFreeze = d.ltmUpdated = 0;
  d.toneCurveFirst = 0;
  std::memset(d.toneCurveWord, 0, sizeof(d.toneCurveWord));
  d.bUseLtmRgbGTC = 0;
  d.ctfStopped = 1;
  // Clears just the bit that StartOfFrameInit sets for a camera that is not the preview master;
  // the other bits are kept.
  d.tfConfigBits &= ~0x2;
  d.stats0En = d.stats1En = 0;
  for (sAlgoControlStatCfg& cfg : d.statCfg) {
    std::memset(cfg.outputEnables, 0, sizeof(cfg.outputEnables));
    cfg.colorHistCaptureRequest = 0;
  }
  d.fdConfigValid = 0;
  d.faceCount = 0;
  d.masterSwitched = d.switchedMark = 0;
  d.previewMaster = 1;
  // These fields belong to the whole camera group, so a channel outside the group must leave them
  // alone when it stops.
  if (d.groupMember != 0) {
    std::memset(toneCompanion_, 0, sizeof(toneCompanion_));
    HeldRelease(&syncBuffer_);
    masterKnown_ = 0;
    masterChannel_ = statsMasterChannel_ = 0;
  }
  d.waitDrain = 0;
  d.outputChangeFrameNumber = UINT32_MAX;
  // 255 stands for no camera yet, so the turn test in SyncDecision does not hold back the first
  // frame after the stop.
  lastSyncVideoChannel_ = lastSyncStillChannel_ = 255;
  stillDoneMask_ = 0;
  for (sBesOutput& output : d.bes) {
    output.outEn = output.pendingOutEn = 0;
  }
  d.YCCEn = d.yccEnRequest = 0;
  d.tileGdc[0][0] = 0;
  d.bVIOReplay = 0;
  d.gdc = d.gdc2 = 0;
  if (d.besDrv != nullptr) {
    d.besDrv->Reset();
  }
  // The order queues are shared by the channels, so once they are cleared the other channels must
  // leave the ordering as well.
  if (d.orderSync != 0) {
    for (vrm::CFifo* fifo : orderFifo_) {
      fifo->Clear();
    }
    for (uint64_t c = 0; c < channelCount_; ++c) {
      descriptors_[c].orderSync = 0;
    }
  }
  d.auxPyrEn = 0;
  // UINT32_MAX means that no white balance is kept, and StartOfFrameInit then skips its reflow
  // copy.
  d.awbFrame = UINT32_MAX;
  d.decimationSwitch = 0;
}

// Clears the enables of one flow type and leaves those of the other types as they are. An index
// out of range changes nothing.
void CAlgoControl::ResetDMAEnableState(uint64_t channel, uint64_t flowType) {
  if (channel >= channelCount_ || flowType >= kFlowTypes) {
    return;
  }
  sAlgoControlChDescr& d = descriptors_[channel];
  std::memset(d.dmaEnables[flowType], 0, kDmaEnableBytes);
  std::memset(d.outputEnables[flowType], 0, kOutputEnableBytes);
  for (sAlgoControlStatCfg& cfg : d.statCfg) {
    std::memset(cfg.outputEnables[flowType], 0, kOutputEnableBytes);
  }
}

}  // namespace irisk
