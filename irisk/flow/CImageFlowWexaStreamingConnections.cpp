// The connections between the two cameras of a pair, and the back end run for a channel that does
// not stream (the general process): the filters that take the host's frames start without the
// capture side.
#include "irisk/algo/CAlgoControl.h"
#include "irisk/bases/proxies/CAWBBase.h"
#include "irisk/flow/CImageFlowWexa.h"
#include "irisk/flow/CSyncSink.h"
#include "irisk/flow/flow_run.h"
#include "irisk/stats/CFEStat.h"

namespace irisk {

int CImageFlowWexa::MakeFlowConnection(uint32_t channel, eImageFlowConnectionType type,
                                       bool /*flag*/, bool statsViaAlgoControl) {
  if (channel >= channelCount) {
    return -1;
  }
  const uint32_t partner = Partner(channel);
  int status = 0;
  if (type == kImageFlowConnectionPartnerAwb) {
    BindPin(Multi(chDescr[partner].hAWB), partner, ePin::kInput, 0, 0, nullptr);
    status = BindPin(Multi(chDescr[channel].hAWB), channel, ePin::kInput, 0, 1,
                     PipeAt(partner, FILTER_FESTAT, CFESTAT_OUTPUT_AWB));
  } else if (type == kImageFlowConnectionPartnerHdrStats) {
    status = StatsOutputsSwap(partner, channel, channel);
  }
  status = BindPin(Multi(hAlgoCtrl), channel, ePin::kInput,
                   kAlgoControlInputGroup[CALGOCONTROL_INPUT_FRAME], CALGOCONTROL_INPUT_FRAME,
                   PipeAt(channel, FILTER_TIMEMACHINE, CTIMEMACHINE_OUTPUT_FRAME));
  if (statsViaAlgoControl) {
    status = MakeStatsConnection(channel, true);
  }
  // The face-detection network takes its infrared frames from the algorithm control or the frame
  // history, and its depth frames from the depth processor. It hands both on to the attention
  // network, whose host metadata then goes to the exposure filter; without the attention network
  // its outputs reach nobody and stay clear.
  if (hFDDcn != nullptr) {
    const sBindee fd = BindeeOf(kTargetFDDcn, channel);
    vrm::CPipe* source =
        statsViaAlgoControl
            ? PipeAt(channel, FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_VISION_RESIZE)
            : PipeAt(channel, FILTER_TIMEMACHINE, CTIMEMACHINE_OUTPUT_VISION_RESIZE);
    const bool attention = hADDcn != nullptr;
    vrm::CPipe* frames =
        attention ? PipeAt(channel, FILTER_FDDCN, CFDDCNPROC_OUTPUT_FRAME) : nullptr;
    vrm::CPipe* depth =
        attention ? PipeAt(channel, FILTER_FDDCN, CFDDCNPROC_OUTPUT_FRAME_D) : nullptr;
    status = BindPin(fd, channel, ePin::kInput, 0, 0, source);
    status = BindPin(fd, channel, ePin::kInput, 0, 1,
                     PipeAt(channel, FILTER_PDEPROC, CPDEPROC_OUTPUT_DEPTH));
    status = BindPin(fd, channel, ePin::kOutput, 0, CFDDCNPROC_OUTPUT_FRAME, frames);
    status = BindPin(fd, channel, ePin::kOutput, 0, CFDDCNPROC_OUTPUT_FRAME_D, depth);
    if (attention) {
      const sBindee ad = BindeeOf(kTargetADDcn, channel);
      vrm::CPipe* toExposure = PipeAt(channel, FILTER_ADDCN, CDCNPROC_OUTPUT_1);
      status = BindPin(ad, channel, ePin::kInput, 0, 0, frames);
      status = BindPin(ad, channel, ePin::kInput, 0, 1, depth);
      status = BindPin(ad, channel, ePin::kOutput, 0, CDCNPROC_OUTPUT_0, nullptr);
      status = BindPin(ad, channel, ePin::kOutput, 0, CDCNPROC_OUTPUT_1, toExposure);
      status = BindPin(BindeeOf(kTargetAE, channel), channel, ePin::kInput, 0, 3, toExposure);
    }
    if (hPDE != nullptr) {
      status = BindPin(BindeeOf(kTargetPDE, channel), channel, ePin::kInput, 0, 2,
                       PipeAt(channel, FILTER_QELTDCN, 0));
    }
  }
  chDescrWexa[channel].flowConnection = type;
  return status;
}

int CImageFlowWexa::RestoreDefautFlowConnection(uint32_t channel, eImageFlowConnectionType type) {
  if (channel >= channelCount) {
    return -1;
  }
  const uint32_t partner = Partner(channel);
  if (type == kImageFlowConnectionPartnerAwb) {
    BindPin(Multi(chDescr[partner].hAWB), partner, ePin::kInput, 0, 0,
            PipeAt(partner, FILTER_FESTAT, CFESTAT_OUTPUT_AWB));
    const sBindee awb = Multi(chDescr[channel].hAWB);
    BindPin(awb, channel, ePin::kInput, 0, 0, PipeAt(channel, FILTER_FESTAT, CFESTAT_OUTPUT_AWB));
    return BindPin(awb, channel, ePin::kInput, 0, 1, nullptr);
  }
  if (type == kImageFlowConnectionPartnerHdrStats) {
    return StatsOutputsSwap(channel, partner, channel);
  }
  return 0;
}

int CImageFlowWexa::StatsOutputsSwap(uint32_t to, uint32_t from, uint32_t pipes) {
  // The HDR statistics outputs (4 and 3) of the statistics filter of `to` take the pipes of
  // channel `pipes`, and those of `from` let them go. Output 4 has no pipe, so it stays unbound.
  const sBindee source = Single(chDescrWexa[to].hFEStat);
  const sBindee previous = Single(chDescrWexa[from].hFEStat);
  int status = 0;
  for (uint32_t output : {4u, static_cast<uint32_t>(CFESTAT_OUTPUT_HDR)}) {
    BindPin(previous, from, ePin::kOutput, 0, output, nullptr);
    status = BindPin(source, to, ePin::kOutput, 0, output, PipeAt(pipes, FILTER_FESTAT, output));
  }
  return status;
}

int CImageFlowWexa::GeneralProcessStart(uint32_t channel) {
  if (channel >= channelCount) {
    return -1;
  }
  sImageFlowChDescr& entry = chDescr[channel];
  if (entry.channelStarted == 0 && entry.generalProcessActive == 0) {
    if (hSink != nullptr) {
      hSink->ChannelStart(channel);
    }
    if (hAlgoCtrl != nullptr && !AlgoControlRunsChannel(channel)) {
      hAlgoCtrl->ChannelStart(channel);
    }
    for (vrm::CMultiFilter* filter :
         {hVideoFlow, hStillFlow, hKey, hFDDcn, hADDcn, hTimeMachine, UserAgentFilter()}) {
      ChannelStartOf(filter, channel);
    }
  }
  entry.generalProcessActive = 1;
  return 0;
}

int CImageFlowWexa::GeneralProcessStop(uint32_t channel) {
  if (channel >= channelCount) {
    return -1;
  }
  sImageFlowChDescr& entry = chDescr[channel];
  if (entry.channelStarted == 0) {
    for (vrm::CMultiFilter* filter : {hPDE, hTimeMachine, UserAgentFilter(), hKey}) {
      ChannelStopOf(filter, channel, kChannelStopTicks);
    }
    if (AlgoControlRunsChannel(channel)) {
      hAlgoCtrl->ChannelStop(channel, vrm::kForever);
    }
    ChannelStopOf(hVideoFlow, channel, vrm::kForever);
    ChannelStopOf(hStillFlow, channel, vrm::kForever);
    if (hSink != nullptr) {
      hSink->ChannelStop(channel);
    }
  }
  entry.generalProcessActive = 0;
  return 0;
}

bool CImageFlowWexa::AlgoControlRunsChannel(uint32_t channel) const {
  return hAlgoCtrl != nullptr && hAlgoCtrl->IsChannelStarted(channel);
}

}  // namespace irisk
