// Start and stop of the whole graph, and the start of one channel's stream: the filters in the
// order in which a frame meets them, the channel's buffers before the filters that fill them, and
// the capture filter last, so that its first frame finds every consumer running.
#include "irisk/algo/CAlgoControl.h"
#include "irisk/bases/proxies/CAEBase.h"
#include "irisk/bases/proxies/CAFBase.h"
#include "irisk/bases/proxies/CAWBBase.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/depthhist/CDepthHistProc.h"
#include "irisk/flow/CImageFlowWexa.h"
#include "irisk/flow/CSyncSink.h"
#include "irisk/flow/flow_run.h"
#include "irisk/pdaf/afeproc/CAFEProc.h"
#include "irisk/resources/CIspRTResourceManager.h"
#include "irisk/services/CROIService.h"
#include "irisk/stats/CFEStat.h"
#include "vrm/log/report.h"

namespace irisk {

int CImageFlowWexa::Start() {
  for (uint64_t channel = 0; channel < channelCount; ++channel) {
    TaskStart(chDescr[channel].hIC);
  }
  vrm::CIOObject* const filters[] = {
      hAE00, hAE02,     hAEIR,      hAWBFRGB,   hAWBBRGB,     hAFDualPrime,      hSink,
      hPDAF, hAlgoCtrl, hVideoFlow, hStillFlow, hTimeMachine, hPCEAlgo,          hPDE,
      hKey,  hFDDcn,    hADDcn,     hZAZud,     hVio,         UserAgentFilter(), hLensController,
      hNcc};
  for (vrm::CIOObject* filter : filters) {
    TaskStart(filter);
  }
  return 0;
}

int CImageFlowWexa::Stop() {
  for (uint64_t channel = 0; channel < channelCount; ++channel) {
    TaskStop(chDescr[channel].hIC);
  }
  // The lens controller keeps running: it serves the lens between sessions.
  vrm::CIOObject* const filters[] = {
      hAE00,      hAE02,     hAEIR,  hAWBBRGB, hAWBFRGB,     hAFDualPrime, hVideoFlow,
      hStillFlow, hAlgoCtrl, hPDAF,  hSink,    hTimeMachine, hPDE,         hPCEAlgo,
      hKey,       hFDDcn,    hADDcn, hZAZud,   hVio,         hNcc,         UserAgentFilter()};
  for (vrm::CIOObject* filter : filters) {
    TaskStop(filter);
  }
  if (clrBeTileChannels != 0 && descrCommon != nullptr && descrCommon->clrBeTileCount != 0) {
    clrBeTileChannels = 0;
    ReleaseClrBeTileBuffers();
  }
  if (CIspRTResourceManager::instance != nullptr) {
    CIspRTResourceManager::instance->DestroySession();
  }
  return 0;
}

int CImageFlowWexa::ChannelStart(uint32_t channel, eStreamingMode mode) {
  if (channel >= channelCount || chDescr[channel].hIC == nullptr) {
    return -1;
  }
  sImageFlowChDescr& entry = chDescr[channel];
  const eStreamingMode captureMode = CaptureStreamingModeMap(entry.streamingMode, mode);
  if (entry.channelStarted != 0) {
    // A second start of a running channel only changes how it streams: starting its filters and
    // counting it again would let one stop free what the stream still uses.
    return entry.hIC->StreamingModeSet(channel, captureMode, true);
  }
  ChannelStartBackEnd(channel);
  const int status = ChannelStartCapture(channel, captureMode);
  entry.channelStarted = 1;
  TraceMark(kTraceChannelStarted);
  vrm::CLogger::Print("[%s]CImageFlow channel %u start done!\n", Name(), channel);
  return status;
}

void CImageFlowWexa::ChannelStartBackEnd(uint32_t channel) {
  sImageFlowChDescr& entry = chDescr[channel];
  sImageFlowChDescrWexa& own = chDescrWexa[channel];
  ++startedChannelCnt;
  if (CROIService::instance != nullptr) {
    CROIService::instance->ResetROIByChannel(channel);
  }
  if (entry.generalProcessActive == 0 && hSink != nullptr) {
    hSink->ChannelStart(channel);
  }
  TraceMark(kTraceFEStatStart);
  ImageCaptureNonImageEnable(channel);
  AFEBufferMalloc(channel);
  StatsBufferMalloc(channel);
  HITHBufferMalloc(channel);
  if (entry.hAF != nullptr) {
    entry.hAF->ChannelStart(channel);
  }
  TaskStart(own.hFEStat);
  // The focus-engine processor takes the sensor's phase-detection description before it starts.
  if (own.hAFEProc != nullptr && entry.hIC != nullptr) {
    PDAF::Sensor sensor{};
    entry.hIC->PDAFInfoGet(channel, -1, &sensor);
    static_cast<CAFEProc*>(own.hAFEProc)->ConfigSensorSet(sensor);
    TaskStart(own.hAFEProc);
  }
  if (own.dualStat != 0) {
    const uint32_t partner = Partner(channel);
    StatsBufferMalloc(partner);
    TaskStart(chDescrWexa[partner].hFEStat);
    if (own.dualStatAF != 0 && chDescr[partner].hAF != nullptr) {
      chDescr[partner].hAF->ChannelStart(partner);
    }
  }
  TraceMark(kTraceFEStatStarted);
  {
    const CTimedStep step(this, kTimedVisionResize);
    TaskStart(own.hVisionResize);
  }
  TaskStart(own.hBlurM);
  TaskStart(entry.hDpc);
  TaskStart(entry.hToneCurve);
  if (entry.generalProcessActive == 0) {
    for (vrm::CMultiFilter* filter :
         {hTimeMachine, hPCEAlgo, hPDE, hKey, hFDDcn, hADDcn, hVio, UserAgentFilter()}) {
      ChannelStartOf(filter, channel);
    }
  }
  if (hZAZud != nullptr) {
    const CTimedStep step(this, kTimedAICamera);
    hZAZud->ChannelStart(channel);
  }
  TraceMark(kTraceAlgoCtrlStart);
  if (hAlgoCtrl != nullptr && !AlgoControlRunsChannel(channel)) {
    const CTimedStep step(this, kTimedAlgoControl);
    hAlgoCtrl->ChannelStart(channel);
  }
  {
    const CTimedStep step(this, kTimedVideoFlow);
    ChannelStartOf(hVideoFlow, channel);
    ChannelStartOf(hStillFlow, channel);
  }
  TraceMark(kTraceAlgoCtrlStarted);
  if (hNcc != nullptr) {
    const CTimedStep step(this, kTimedNcc);
    hNcc->ChannelStart(channel);
  }
  {
    const CTimedStep step(this, kTimedLensShading);
    TaskStart(entry.hLSC);
  }
  ChannelStartOf(hPDAF, channel);
  // The depth histogram, when the channel has one, is also switched on.
  if (entry.hDepthHist != nullptr) {
    TaskStart(entry.hDepthHist);
    static_cast<CDepthHistProc*>(entry.hDepthHist)->EnableSet(true, true);
  }
  TraceMark(kTraceICStart);
}

int CImageFlowWexa::ChannelStartCapture(uint32_t channel, eStreamingMode captureMode) {
  sImageFlowChDescr& entry = chDescr[channel];
  const CTimedStep step(this, kTimedCapture);
  const int status = entry.hIC->StreamingModeSet(channel, captureMode, true);
  StatAlgoControlEnable(
      channel, entry.streamingMode == kFlowModeStatsViaAlgoControl || entry.streamingFlag != 0);
  entry.hIC->StreamingStart(channel);
  entry.hIC->PostStreamingStart(channel);
  return status;
}

}  // namespace irisk
