// The stop of one channel's stream: the capture filter first, so that no new frame enters, then
// the filters in the order of a frame's path, and the channel's buffers only once every filter
// that could hold one has stopped. The buffers that all channels share go with the last stop.
#include "irisk/algo/CAlgoControl.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/proxies/CAEBase.h"
#include "irisk/bases/proxies/CAFBase.h"
#include "irisk/bases/proxies/CAFilterBase.h"
#include "irisk/bases/proxies/CAWBBase.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/flow/CImageFlowWexa.h"
#include "irisk/flow/CSyncSink.h"
#include "irisk/flow/flow_run.h"
#include "irisk/flow/history/CTimeMachine.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/stats/CFEStat.h"
#include "irisk/tone/CLTM.h"
#include "vrm/log/CLogger.h"

namespace irisk {

int CImageFlowWexa::ChannelStop(uint32_t channel) {
  // A channel that never started holds nothing to stop; stopping it would count another
  // channel's start away and free the shared buffers under that channel's stream.
  if (startedChannelCnt == 0 || channel >= channelCount || chDescr[channel].channelStarted == 0) {
    return 0;
  }
  --startedChannelCnt;
  ChannelStopCapture(channel);
  if (hAlgoCtrl != nullptr) {
    hAlgoCtrl->FDSuspend(true);
  }
  ChannelStopControlLoops(channel);
  ChannelStopBackEnd(channel);
  ChannelStopBuffers(channel);
  vrm::CLogger::Print("[%s]CImageFlow channel %u stop done!\n", Name(), channel);
  return 0;
}

void CImageFlowWexa::ChannelStopCapture(uint32_t channel) {
  CICBase* capture = chDescr[channel].hIC;
  const CImageSensor* sensor = capture->ImageSensorGet(channel);
  const int timeout = CaptureStopTimeout(sensor != nullptr ? sensor->FrameTimeGet() : 0.0f);
  const CTimedStep step(this, kTimedStopCapture);
  capture->CaptureStop(channel, timeout);
}

void CImageFlowWexa::ChannelStopControlLoops(uint32_t channel) {
  sImageFlowChDescr& entry = chDescr[channel];
  sImageFlowChDescrWexa& own = chDescrWexa[channel];
  TaskStop(entry.hDepthHist);
  ChannelStopOf(hPDAF, channel, kChannelStopTicks);
  TaskStop(entry.hLSC);
  if (entry.hAE != nullptr) {
    entry.hAE->ChannelStop(channel, kChannelStopTicks);
  }
  if (entry.hAWB != nullptr) {
    entry.hAWB->ChannelStop(channel, kChannelStopTicks);
  }
  if (entry.hAF != nullptr) {
    entry.hAF->ChannelStop(channel, kChannelStopTicks);
  }
  TaskStop(entry.hToneCurve);
  TaskStop(entry.hDpc);
  TaskStop(entry.hLTM);
  if (entry.hLTM != nullptr) {
    entry.hLTM->DeInit();
  }
  TaskStop(own.hFEStat);
  TaskStop(own.hAFEProc);
  if (own.dualStat != 0) {
    const uint32_t partner = Partner(channel);
    TaskStop(chDescrWexa[partner].hFEStat);
    if (own.dualStatAF != 0 && chDescr[partner].hAF != nullptr) {
      chDescr[partner].hAF->ChannelStop(partner, vrm::kForever);
    }
  }
  {
    const CTimedStep step(this, kTimedStopVisionResize);
    TaskStop(own.hVisionResize);
  }
  TaskStop(own.hBlurM);
}

void CImageFlowWexa::ChannelStopBackEnd(uint32_t channel) {
  sImageFlowChDescr& entry = chDescr[channel];
  // The frames the history keeps for stills go first. While a general process runs on the
  // channel the history keeps running for it, and only lets go of what the stream held.
  if (CTimeMachine* history = TimeMachineGet()) {
    history->FlushCapturedFrames(channel);
    if (entry.generalProcessActive != 0) {
      history->FlushMasterSlaveSyncFrames(channel);
      history->CmdReleaseInternalBuffers(channel);
    } else {
      ChannelStopOf(hTimeMachine, channel, kChannelStopTicks);
    }
  }
  {
    const CTimedStep step(this, kTimedStopAlgoControl);
    if (hAlgoCtrl != nullptr) {
      hAlgoCtrl->ChannelStop(channel, kChannelStopTicks);
    }
  }
  {
    const CTimedStep step(this, kTimedStopVideoFlow);
    ChannelStopOf(hVideoFlow, channel, kChannelStopTicks);
    ChannelStopOf(hStillFlow, channel, kChannelStopTicks);
  }
  ChannelStopOf(hFDDcn, channel, kChannelStopTicks);
  ChannelStopOf(hADDcn, channel, kChannelStopTicks);
  {
    const CTimedStep step(this, kTimedStopAICamera);
    ChannelStopOf(hZAZud, channel, kChannelStopTicks);
  }
  vrm::CLogger::Print("[%s]Stop NccProc...\n", Name());
  ChannelStopOf(hNcc, channel, kChannelStopTicks);
  if (entry.generalProcessActive == 0) {
    for (vrm::CMultiFilter* filter : {hPDE, hPCEAlgo, hVio, UserAgentFilter()}) {
      ChannelStopOf(filter, channel, kChannelStopTicks);
    }
    if (hSink != nullptr) {
      hSink->ChannelStop(channel);
    }
  }
}

void CImageFlowWexa::ChannelStopBuffers(uint32_t channel) {
  sImageFlowChDescr& entry = chDescr[channel];
  HITHBufferFree(channel);
  StatsBufferFree(channel);
  if (chDescrWexa[channel].dualStat != 0) {
    StatsBufferFree(Partner(channel));
  }
  ImageCaptureNonImageDisable(channel);
  AFEBufferFree(channel);
  if (hAlgoCtrl != nullptr) {
    hAlgoCtrl->FDSuspend(false);
  }
  entry.channelStarted = 0;
  if (CProcWindowService::instance != nullptr) {
    CProcWindowService::instance->FlushData(static_cast<uint8_t>(channel & 0xFF), false);
  }
  if (startedChannelCnt == 0 && descrCommon != nullptr) {
    if (descrCommon->sbsLowCount != 0 || descrCommon->sbsHighCount != 0) {
      ReleaseMBNRBuffers();
    }
    if (descrCommon->pyrYCount != 0 || descrCommon->pyrUVCount != 0 ||
        descrCommon->pyrScale0Count != 0) {
      ReleaseAuxsclPYRBuffers();
    }
  }
  clrBeTileChannels &= ~(uint64_t{1} << channel);
  if (clrBeTileChannels == 0 && descrCommon != nullptr && descrCommon->clrBeTileCount != 0) {
    ReleaseClrBeTileBuffers();
  }
  ReleaseBufForSifr(channel);
  if (channel == 3) {
    ReleaseBufForIR();
  }
  ReleaseVHDRRegistrationBuffers(channel);
}

int CImageFlowWexa::ImageCaptureNonImageEnable(uint32_t /*channel*/) {
  // This generation's capture filter sends its non-image data without being asked.
  return 1;
}

int CImageFlowWexa::ImageCaptureNonImageDisable(uint32_t /*channel*/) { return 1; }

}  // namespace irisk
