// The generation-12 binds of a channel's front end: the processing back end around the frame
// history, the statistics and their dual arrangement on two rear cameras, the control loops, the
// tone, local-tone and defective-pixel filters, the lens controller and the flow's inputs.

#include "irisk/algo/CAlgoControl.h"
#include "irisk/bases/proxies/CAEBase.h"
#include "irisk/bases/proxies/CAFBase.h"
#include "irisk/bases/proxies/CAFilterBase.h"
#include "irisk/bases/proxies/CAWBBase.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/engine/agent/CIspEngineAgent.h"
#include "irisk/flow/CSyncSink.h"
#include "irisk/flow/flow_bind_rows.h"
#include "irisk/records/capture_info.h"
#include "irisk/stats/CFEStat.h"
#include "vrm/io/CFilter.h"

namespace irisk {

using namespace bind_rows;  // NOLINT: the tables below read as tables only with it

namespace {

constexpr W::eBindTarget IC = W::kTargetIC, AE = W::kTargetAE, AF = W::kTargetAF,
                         AWB = W::kTargetAWB, LSC = W::kTargetLSC, PDAF = W::kTargetPDAF,
                         TM = W::kTargetTimeMachine, PDE = W::kTargetPDE, PCE = W::kTargetPCEAlgo,
                         ALGO = W::kTargetAlgoCtrl, VF = W::kTargetVideoFlow,
                         SF = W::kTargetStillFlow, AGENT = W::kTargetUserAgent,
                         VISRES = W::kTargetVisionResize, NCC = W::kTargetNcc,
                         FES = W::kTargetFEStat, AFE = W::kTargetAFEProc,
                         TONE = W::kTargetToneCurve, LTM = W::kTargetLTM, DPC = W::kTargetDpc,
                         FDDCN = W::kTargetFDDcn, ADDCN = W::kTargetADDcn;
constexpr When kStill = When::kStillFlow, kAfe = When::kAFEProc, kNoAfe = When::kNoAFEProc,
               kAwb = When::kAWB;

// BindFE, in its order. The frame's path: capture -> frame history -> algorithm control -> video
// flow -> engine; beside it the depth processor, the vision resizer and NCC.
constexpr Row kBindFE[] = {
    // The statistics pools; BindFEStatPrimary follows in code.
    Pools(FES, 0, 0, 2, FILTER_FESTAT, 0),
    // The AFE processor, where the camera has one.
    Out(IC, 0, CIC_OUTPUT_AFEPROC, FILTER_IC, CIC_OUTPUT_AFEPROC, kAfe),
    Out(PDAF, 0, CPDAF_OUTPUT_AFEPROC, FILTER_PDAF, CPDAF_OUTPUT_AFEPROC, kAfe),
    Pools(AFE, 0, 0, 2, FILTER_AFEPROC, 0, kAfe),
    In(AFE, 0, 0, FILTER_IC, CIC_OUTPUT_AFEPROC, kAfe),
    In(AFE, 0, 1, FILTER_PDAF, CPDAF_OUTPUT_AFEPROC, kAfe),
    Out(AFE, 0, 0, FILTER_AFEPROC, CAFEPROC_OUTPUT_PDAF, kAfe),
    Clear(IC, Pin::kOutput, 0, CIC_OUTPUT_AFEPROC, 1, kNoAfe),
    Clear(PDAF, Pin::kOutput, 0, CPDAF_OUTPUT_AFEPROC, 1, kNoAfe),
    // The frame history.
    Pools(TM, 0, 0, 3, FILTER_TIMEMACHINE, 0),
    In(TM, 0, 0, FILTER_IC, CIC_OUTPUT_FRAME),
    In(TM, 0, 4, FILTER_VISRESIZE, CVISIONRESIZE_OUTPUT_0),
    In(TM, 0, 5, FILTER_VISRESIZE, CVISIONRESIZE_OUTPUT_1),
    Out(TM, 0, CTIMEMACHINE_OUTPUT_FRAME, FILTER_TIMEMACHINE, CTIMEMACHINE_OUTPUT_FRAME),
    Out(TM, 0, CTIMEMACHINE_OUTPUT_BES_STRIP_PROCESS, FILTER_TIMEMACHINE,
        CTIMEMACHINE_OUTPUT_BES_STRIP_PROCESS),
    Out(TM, 0, CTIMEMACHINE_OUTPUT_SINK, FILTER_TIMEMACHINE, CTIMEMACHINE_OUTPUT_SINK),
    Out(TM, 0, CTIMEMACHINE_OUTPUT_PDE, FILTER_TIMEMACHINE, CTIMEMACHINE_OUTPUT_PDE),
    Out(TM, 0, CTIMEMACHINE_OUTPUT_VISION_RESIZE, FILTER_TIMEMACHINE,
        CTIMEMACHINE_OUTPUT_VISION_RESIZE),
    Out(TM, 0, CTIMEMACHINE_OUTPUT_SPD, FILTER_TIMEMACHINE, CTIMEMACHINE_OUTPUT_SPD),
    // The depth processor: input 0 is bound twice, the second binding holding.
    Pools(PDE, 0, 0, 12, FILTER_PDEPROC, 0),
    In(PDE, 0, 0, FILTER_TIMEMACHINE, CTIMEMACHINE_OUTPUT_PDE),
    In(PDE, 0, 0, FILTER_VIDEOFLOW, FLOWBASE_OUTPUT_RSCL_PRESCALE),
    Out(PDE, 0, CPDEPROC_OUTPUT_FRAME, FILTER_PDEPROC, CPDEPROC_OUTPUT_FRAME),
    Out(PDE, 0, CPDEPROC_OUTPUT_IC, FILTER_PDEPROC, CPDEPROC_OUTPUT_IC),
    Out(PDE, 0, CPDEPROC_OUTPUT_AEIR, FILTER_PDEPROC, CPDEPROC_OUTPUT_AEIR),
    Out(PDE, 0, CPDEPROC_OUTPUT_PDAF, FILTER_PDEPROC, CPDEPROC_OUTPUT_PDAF),
    In(PDE, 0, 4, FILTER_TIMEMACHINE, CTIMEMACHINE_OUTPUT_SPD),
    In(PDE, 0, 5, FILTER_PCEALGO, CPCEALGOPROC_OUTPUT_PDEPROC),
    Out(PDE, 0, CPDEPROC_OUTPUT_PCE_ALGO, FILTER_PDEPROC, CPDEPROC_OUTPUT_PCE_ALGO),
    // The PCE algorithm.
    In(PCE, 0, 0, FILTER_PDEPROC, CPDEPROC_OUTPUT_PCE_ALGO),
    Out(PCE, 0, CPCEALGOPROC_OUTPUT_PDEPROC, FILTER_PCEALGO, CPCEALGOPROC_OUTPUT_PDEPROC),
    Out(PCE, 0, CPCEALGOPROC_OUTPUT_IC, FILTER_PCEALGO, CPCEALGOPROC_OUTPUT_IC),
    // Algorithm control's inputs.
    In(ALGO, 1, CALGOCONTROL_INPUT_FRAME, FILTER_TIMEMACHINE, CTIMEMACHINE_OUTPUT_FRAME),
    In(ALGO, 0, CALGOCONTROL_INPUT_STAT, FILTER_VIDEOFLOW, FLOWBASE_OUTPUT_ALG_DATA),
    In(ALGO, 0, CALGOCONTROL_INPUT_STAT_STILL, FILTER_STILLFLOW, FLOWBASE_OUTPUT_ALG_DATA, kStill),
    In(PDE, 0, 3, FILTER_STILLFLOW, FLOWBASE_OUTPUT_RSCL_PRESCALE, kStill),
    In(ALGO, 1, CALGOCONTROL_INPUT_LTM, FILTER_VIDEOFLOW, FLOWBASE_OUTPUT_SYNC_BUF),
    In(ALGO, 1, CALGOCONTROL_INPUT_FE_AUX, FILTER_DPC, 0),
    In(ALGO, 1, CALGOCONTROL_INPUT_RELEASE, FILTER_NCC, CNCCPROC_OUTPUT_PIN_0),
    // The capture filter's safety inputs from the depth processor and the PCE algorithm.
    In(IC, 0, CIC_INPUT_PDE_SAFETY, FILTER_PDEPROC, CPDEPROC_OUTPUT_IC),
    In(IC, 0, 10, FILTER_PCEALGO, CPCEALGOPROC_OUTPUT_IC),
    // Algorithm control's outputs and pools.
    Outs(ALGO, 0, 0, 18, FILTER_ALGOCONTROL, 0),
    Pools(ALGO, 0, 0, 5, FILTER_ALGOCONTROL, 0),
    // The video flow.
    Pools(VF, 0, 0, 28, FILTER_VIDEOFLOW, 0),
    In(VF, 0, 0, FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_FLOW),
    In(VF, 0, 1, FILTER_ISPENGINE, ISPENGINE_OUTPUT_VFLOW_ACK),
    In(VF, 0, 2, FILTER_STILLFLOW, FLOWBASE_OUTPUT_SYNC_BUF),
    Outs(VF, 0, 0, 7, FILTER_VIDEOFLOW, 0),
    // The still flow, where there is one; its pool 12 takes the statistics.
    Pools(SF, 0, 0, 28, FILTER_STILLFLOW, 0, kStill),
    Pool(SF, 0, 12, FILTER_FESTAT, CFESTAT_POOL_STATS, kStill),
    In(SF, 0, 0, FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_FLOW_STILL, kStill),
    In(SF, 0, 1, FILTER_ISPENGINE, ISPENGINE_OUTPUT_SFLOW_ACK, kStill),
    Outs(SF, 0, 0, 7, FILTER_STILLFLOW, 0, kStill),
    // The engine agent.
    In(AGENT, 0, 0, FILTER_TIMEMACHINE, CTIMEMACHINE_OUTPUT_BES_STRIP_PROCESS),
    Out(AGENT, 0, 0, FILTER_USERAGENT, CISPENGINEAGENT_OUTPUT_FRAME),
    // The vision resizer and NCC.
    In(VISRES, 0, 0, FILTER_IC, CIC_OUTPUT_VISIONRES),
    Pools(VISRES, 0, 0, 4, FILTER_VISRESIZE, 0),
    Out(VISRES, 0, 0, FILTER_VISRESIZE, CVISIONRESIZE_OUTPUT_0),
    Out(VISRES, 0, 1, FILTER_VISRESIZE, CVISIONRESIZE_OUTPUT_1),
    Out(VISRES, 0, 2, FILTER_VISRESIZE, CVISIONRESIZEWEXA_OUTPUT_VHDR),
    In(NCC, 0, 0, FILTER_VISRESIZE, CVISIONRESIZEWEXA_OUTPUT_VHDR),
    Out(NCC, 0, 0, FILTER_NCC, CNCCPROC_OUTPUT_PIN_0),
};

constexpr Row kUnbindFE[] = {
    Clear(FES, Pin::kInput, 0, 0, 1),
    Clear(FES, Pin::kPool, 0, 0, 2),
    Clear(FES, Pin::kOutput, 0, 0, 7),
    Clear(AFE, Pin::kInput, 0, 0, 2, kAfe),
    Clear(AFE, Pin::kPool, 0, 0, 2, kAfe),
    Clear(AFE, Pin::kOutput, 0, 0, 1, kAfe),
    Clear(PDAF, Pin::kOutput, 0, CPDAF_OUTPUT_AFEPROC, 1, kAfe),
    Clear(TM, Pin::kInput, 0, 0, 6),
    Clear(TM, Pin::kPool, 0, 0, 3),
    Clear(ALGO, Pin::kOutput, 0, 0, 18),
    Clear(ALGO, Pin::kInput, 0, 0, 14),
    Clear(ALGO, Pin::kInput, 1, 0, 14),
    Clear(ALGO, Pin::kPool, 0, 0, 5),
    Clear(VF, Pin::kOutput, 0, 0, 7),
    Clear(VF, Pin::kInput, 0, 0, 3),
    Clear(VF, Pin::kPool, 0, 0, 28),
    Clear(SF, Pin::kOutput, 0, 0, 7, kStill),
    Clear(SF, Pin::kInput, 0, 0, 3, kStill),
    Clear(SF, Pin::kPool, 0, 0, 28, kStill),
    Clear(PDE, Pin::kInput, 0, 0, 6, kStill),
    Clear(PCE, Pin::kInput, 0, 0, 1),
    Clear(AGENT, Pin::kInput, 0, 0, 1),
    Clear(AGENT, Pin::kOutput, 0, 0, 1),
    Clear(TM, Pin::kOutput, 0, CTIMEMACHINE_OUTPUT_VISION_RESIZE, 1),
    Clear(VISRES, Pin::kInput, 0, 0, 1),
    Clear(VISRES, Pin::kPool, 0, 0, 4),
    Clear(VISRES, Pin::kOutput, 0, 0, 3),
    Clear(NCC, Pin::kInput, 0, 0, 1),
    Clear(NCC, Pin::kOutput, 0, 0, 1),
    Clear(FDDCN, Pin::kInput, 0, 0, 2),
    Clear(FDDCN, Pin::kOutput, 0, 0, 2),
    Clear(ADDCN, Pin::kInput, 0, 0, 2),
    Clear(ADDCN, Pin::kOutput, 0, 0, 2),
    // Pins that BindFE and BindLTM bind and that the list above leaves bound, to pipes and pools
    // that the channel's teardown then deletes: the frame history's outputs, the depth
    // processor's inputs (also without a still flow), outputs and pools, the PCE algorithm's
    // outputs.
    Clear(TM, Pin::kOutput, 0, 0, 8),
    Clear(PDE, Pin::kInput, 0, 0, 6),
    Clear(PDE, Pin::kOutput, 0, 0, 7),
    Clear(PDE, Pin::kPool, 0, 0, 12),
    Clear(PCE, Pin::kOutput, 0, 0, 2),
};

constexpr Row kBindFEStatPrimary[] = {
    Out(IC, 0, CIC_OUTPUT_STAT0, FILTER_IC, CIC_OUTPUT_STAT0),
    Pool(IC, 0, CIC_POOL_DYNAMIC_4, FILTER_IC, CIC_POOL_DYNAMIC_4),
    In(FES, 0, 0, FILTER_IC, CIC_OUTPUT_STAT0),
    In(AWB, 0, 0, FILTER_FESTAT, CFESTAT_OUTPUT_AWB, kAwb),
    Out(FES, 0, CFESTAT_OUTPUT_AE, FILTER_FESTAT, CFESTAT_OUTPUT_AE),
    Out(FES, 0, CFESTAT_OUTPUT_AF, FILTER_FESTAT, CFESTAT_OUTPUT_AF),
    Out(FES, 0, CFESTAT_OUTPUT_AWB, FILTER_FESTAT, CFESTAT_OUTPUT_AWB),
    Out(FES, 0, 4, FILTER_FESTAT, 4),  // never made: the slot stays unconnected
    Out(FES, 0, CFESTAT_OUTPUT_LSC, FILTER_FESTAT, CFESTAT_OUTPUT_LSC),
    Out(FES, 0, CFESTAT_OUTPUT_HDR, FILTER_FESTAT, CFESTAT_OUTPUT_HDR),
    Out(FES, 0, CFESTAT_OUTPUT_FOD, FILTER_FESTAT, CFESTAT_OUTPUT_FOD),
    Out(ALGO, 0, CALGOCONTROL_OUTPUT_AE, FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_AE),
    Out(ALGO, 0, CALGOCONTROL_OUTPUT_AF_STAT0, FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_AF_STAT0),
    Out(ALGO, 0, CALGOCONTROL_OUTPUT_AWB, FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_AWB),
    Out(ALGO, 0, CALGOCONTROL_OUTPUT_LSC, FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_LSC),
    Out(ALGO, 0, CALGOCONTROL_OUTPUT_FOD, FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_FOD),
};

// Bind3AControlLoop's generation-12 rows after the base's, but for the exposure's depth input,
// which depends on the capture hardware.
constexpr Row kBind3ALoop[] = {
    In(AE, 0, 0, FILTER_FESTAT, CFESTAT_OUTPUT_AE),
    In(AF, 0, 0, FILTER_FESTAT, CFESTAT_OUTPUT_AF),
    In(AWB, 0, 0, FILTER_FESTAT, CFESTAT_OUTPUT_AWB, kAwb),
    In(PDAF, 0, 1, FILTER_AFEPROC, CAFEPROC_OUTPUT_PDAF),
    In(PDAF, 0, 2, FILTER_PDEPROC, CPDEPROC_OUTPUT_PDAF),
    In(LSC, 0, 1, FILTER_FESTAT, CFESTAT_OUTPUT_LSC),
    In(ALGO, 1, CALGOCONTROL_INPUT_3A_AUX, FILTER_FOD, FOD_OUTPUT_RESULT),
    In(ALGO, 1, CALGOCONTROL_INPUT_AWB, FILTER_AWB, 1),
};

constexpr Row kBindToneCurve[] = {
    Out(ALGO, 0, CALGOCONTROL_OUTPUT_RGBHIST, FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_RGBHIST),
    In(TONE, 0, 0, FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_RGBHIST),
    Out(TONE, 0, 0, FILTER_TONECURVE, 0),
    Out(TONE, 0, 1, FILTER_TONECURVE, 1),
    Pool(TONE, 0, 0, FILTER_TONECURVE, 0),
    In(ALGO, 1, CALGOCONTROL_INPUT_TONECURVE, FILTER_TONECURVE, 0),
};
constexpr Row kUnbindToneCurve[] = {
    Clear(TONE, Pin::kInput, 0, 0, 1),
    Clear(TONE, Pin::kOutput, 0, 0, 2),
    Clear(TONE, Pin::kPool, 0, 0, 1),
};

constexpr Row kBindLTM[] = {
    In(LTM, 0, 0, FILTER_FESTAT, 4),  // never made: the input stays unconnected
    In(LTM, 0, 1, FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_LTM),
    Out(LTM, 0, 0, FILTER_LTM, 0),
    In(TM, 0, 2, FILTER_LTM, 0),
    Out(TM, 0, CTIMEMACHINE_OUTPUT_LTM, FILTER_TIMEMACHINE, CTIMEMACHINE_OUTPUT_LTM),
    In(ALGO, 1, CALGOCONTROL_INPUT_LTM, FILTER_TIMEMACHINE, CTIMEMACHINE_OUTPUT_LTM),
    Pool(LTM, 0, 0, FILTER_LTM, 0),
    In(AE, 0, 1, FILTER_TONECURVE, 1),
};
constexpr Row kUnbindLTM[] = {
    Clear(LTM, Pin::kInput, 0, 0, 2),
    Clear(LTM, Pin::kOutput, 0, 0, 1),
    Clear(LTM, Pin::kPool, 0, 0, 1),
};

constexpr Row kBindDpc[] = {
    In(DPC, 0, 0, FILTER_ALGOCONTROL, CALGOCONTROL_OUTPUT_DPC_STAT),
    Out(DPC, 0, 0, FILTER_DPC, 0),
    Pool(DPC, 0, 0, FILTER_DPC, 0),
};
constexpr Row kUnbindDpc[] = {
    Clear(DPC, Pin::kInput, 0, 0, 1),
    Clear(DPC, Pin::kOutput, 0, 0, 1),
    Clear(DPC, Pin::kPool, 0, 0, 1),
};

}  // namespace

CImageFlow::sBindee CImageFlowWexa::BindeeOf(eBindTarget target, uint32_t channel) const {
  if (channel >= channelCount) {
    return {};
  }
  const sImageFlowChDescrWexa& w = chDescrWexa[channel];
  switch (target) {
    case kTargetPDE:
      return Multi(hPDE);
    case kTargetPCEAlgo:
      return Multi(hPCEAlgo);
    case kTargetUserAgent:
      return Multi(hUserAgent);
    case kTargetVisionResize:
      return Single(w.hVisionResize);
    case kTargetNcc:
      return Multi(hNcc);
    case kTargetFEStat:
      return Single(w.hFEStat);
    case kTargetAFEProc:
      return Single(w.hAFEProc);
    case kTargetKey:
      return Multi(hKey);
    case kTargetVio:
      return Multi(hVio);
    case kTargetZAZud:
      return Multi(hZAZud);
    case kTargetBlurM:
      return Single(w.hBlurM);
    case kTargetLensController:
      return Multi(hLensController);
    case kTargetFDDcn:
      return Multi(hFDDcn);
    case kTargetADDcn:
      return Multi(hADDcn);
    default:
      return CImageFlow::BindeeOf(target, channel);
  }
}

int CImageFlowWexa::BindRows(uint32_t channel, const sBindRow* rows, size_t count) {
  if (channel >= channelCount || chDescr[channel].pipe == nullptr ||
      chDescr[channel].pool == nullptr) {
    return 0;
  }
  const sImageFlowChDescrWexa& w = chDescrWexa[channel];
  const bool hasAWB = BindeeOf(kTargetAWB, channel).Present();
  int result = 0;
  for (size_t r = 0; r < count; ++r) {
    const sBindRow& row = rows[r];
    const bool applies = row.when == eBindWhen::kAlways ||
                         (row.when == eBindWhen::kStillFlow && hStillFlow != nullptr) ||
                         (row.when == eBindWhen::kAFEProc && w.hAFEProc != nullptr) ||
                         (row.when == eBindWhen::kNoAFEProc && w.hAFEProc == nullptr) ||
                         (row.when == eBindWhen::kAWB && hasAWB);
    const sBindee filter = BindeeOf(row.target, channel);
    if (!applies || !filter.Present()) {
      continue;
    }
    for (uint32_t k = 0; k < row.count; ++k) {
      void* object = nullptr;
      if (row.source == eBindSource::kPipe) {
        object = PipeAt(channel, row.filter, row.entry + k);
      } else if (row.source == eBindSource::kPool) {
        object = PoolAt(channel, row.filter, row.entry + k);
      }
      result = BindPin(filter, channel, row.pin, row.group, row.index + k, object);
    }
  }
  return result;
}

int CImageFlowWexa::BindFE(uint32_t channel) {
  BindRows(channel, kBindFE, 1);
  BindFEStatPrimary(channel);
  return BindRows(channel, kBindFE + 1, std::size(kBindFE) - 1);
}

int CImageFlowWexa::UnbindFE(uint32_t channel) { return BindRows(channel, kUnbindFE); }

int CImageFlowWexa::BindFEStatPrimary(uint32_t channel) {
  return BindRows(channel, kBindFEStatPrimary);
}

int CImageFlowWexa::BindFEStatSecondary(uint32_t channel, bool enable, bool focusToo) {
  if (channel >= channelCount) {
    return 0;
  }
  sImageFlowChDescrWexa& w = chDescrWexa[channel];
  const sBindee ic = BindeeOf(kTargetIC, channel);
  int result = 0;
  if (w.dualStat != 0 && !enable) {
    BindPin(ic, channel, ePin::kOutput, 0, CIC_OUTPUT_STAT1, nullptr);
    BindPin(ic, channel, ePin::kPool, 0, 7, nullptr);
    BindPin(BindeeOf(kTargetAWB, channel), channel, ePin::kInput, 0, 1, nullptr);
  }
  w.dualStat = enable ? 1 : 0;
  w.dualStatAF = focusToo ? 1 : 0;
  if (!enable) {
    return BindPin(ic, channel, ePin::kOutput, 0, CIC_OUTPUT_STAT1, nullptr);
  }
  const uint32_t p = Partner(channel);
  if (p >= channelCount) {
    return 0;
  }
  const sBindee partnerIC = BindeeOf(kTargetIC, p);
  const sBindee partnerStats = BindeeOf(kTargetFEStat, p);
  BindPin(partnerIC, p, ePin::kOutput, 0, CIC_OUTPUT_STAT0, nullptr);
  BindPin(partnerIC, p, ePin::kPool, 0, CIC_POOL_DYNAMIC_4, nullptr);
  for (uint32_t output : {0u, 1u, 4u, 3u}) {  // Stat2AE, Stat2AF, pipe 4, Stat2HDR
    BindPin(partnerStats, p, ePin::kOutput, 0, output, nullptr);
  }
  BindPin(BindeeOf(kTargetAWB, p), channel, ePin::kInput, 0, 0, nullptr);
  vrm::CPipe* second = PipeAt(channel, FILTER_IC, CIC_OUTPUT_STAT1);
  BindPin(partnerStats, p, ePin::kInput, 0, 0, second);
  BindPin(ic, channel, ePin::kOutput, 0, CIC_OUTPUT_STAT1, second);
  result = BindPin(ic, channel, ePin::kPool, 0, 7, PoolAt(p, FILTER_IC, CIC_POOL_DYNAMIC_4));
  return result;
}

int CImageFlowWexa::DualStatBindingReset(uint32_t channel) {
  const uint32_t p = Partner(channel);
  if (p >= channelCount) {
    return 0;
  }
  const sBindee partnerIC = BindeeOf(kTargetIC, p);
  BindPin(partnerIC, p, ePin::kOutput, 0, CIC_OUTPUT_STAT1, nullptr);
  BindPin(partnerIC, p, ePin::kPool, 0, 7, nullptr);
  return BindPin(BindeeOf(kTargetAWB, p), channel, ePin::kInput, 0, 1, nullptr);
}

int CImageFlowWexa::Bind3AControlLoop(uint32_t channel) {
  if (channel >= channelCount || chDescr[channel].pipe == nullptr) {
    return 0;
  }
  CImageFlow::Bind3AControlLoop(channel);
  const sImageFlowChDescr& d = chDescr[channel];
  BindRows(channel, kBind3ALoop, 1);
  sCICHwInfo hw{};
  if (d.hIC != nullptr && d.hIC->HwInfoGet(channel, &hw, false) == 0 && hw.hwInfoFlag != 0 &&
      hw.hwInfoKind == 1) {
    BindPin(BindeeOf(kTargetAE, channel), channel, ePin::kInput, 0, 2,
            PipeAt(channel, FILTER_PDEPROC, CPDEPROC_OUTPUT_AEIR));
  }
  return BindRows(channel, kBind3ALoop + 1, std::size(kBind3ALoop) - 1);
}

int CImageFlowWexa::BindLensController(uint32_t channel) {
  // Channels 0 to 3 only. The lens controller's input 1 takes the motion link's pipe of the
  // channel, which exists only with a motion link.
  if (channel > 3 || hLensController == nullptr || channel >= channelCount) {
    return 0;
  }
  const sBindee lc = BindeeOf(kTargetLensController, channel);
  vrm::CPipe* toLens = PipeAt(channel, FILTER_IC, CIC_OUTPUT_LC);
  BindPin(BindeeOf(kTargetIC, channel), channel, ePin::kOutput, 0, CIC_OUTPUT_LC, toLens);
  BindPin(lc, channel, ePin::kInput, 0, 0, toLens);
  int result = BindPin(lc, channel, ePin::kInput, 0, 3, PipeAt(channel, FILTER_AF, 1));
  if (descrCommon != nullptr && descrCommon->motionCaptureOutuPipe != nullptr) {
    result = BindPin(lc, channel, ePin::kInput, 0, kLensControllerMotionInput,
                     descrCommon->motionCaptureOutuPipe[channelCount + channel]);
  }
  return result;
}

int CImageFlowWexa::BindICMotionCapture(uint32_t channel) {
  // Without a motion link there is no motion pipe to give the capture filter.
  if (channel >= channelCount || descrCommon == nullptr ||
      descrCommon->motionCaptureOutuPipe == nullptr) {
    return 0;
  }
  return BindPin(BindeeOf(kTargetIC, channel), channel, ePin::kInput, 0, CIC_INPUT_MOTION,
                 descrCommon->motionCaptureOutuPipe[channel]);
}

int CImageFlowWexa::BindToneCurve(uint32_t channel) { return BindRows(channel, kBindToneCurve); }
int CImageFlowWexa::UnbindToneCurve(uint32_t channel) {
  return BindRows(channel, kUnbindToneCurve);
}
int CImageFlowWexa::BindLTM(uint32_t channel) { return BindRows(channel, kBindLTM); }
int CImageFlowWexa::UnbindLTM(uint32_t channel) { return BindRows(channel, kUnbindLTM); }
int CImageFlowWexa::BindDpc(uint32_t channel) { return BindRows(channel, kBindDpc); }
int CImageFlowWexa::UnbindDpc(uint32_t channel) { return BindRows(channel, kUnbindDpc); }

int CImageFlowWexa::BindInput(uint32_t channel, eCImageFlowInput input, vrm::CPipe* pipe) {
  if (channel >= channelCount) {
    return 0;
  }
  const sBindee agent = BindeeOf(kTargetUserAgent, channel);
  switch (input) {
    case CIMAGEFLOW_INPUT_OFFLINE_FD:
    case CIMAGEFLOW_INPUT_OFFLINE_FD_DCN:
      return 0;
    case CIMAGEFLOW_INPUT_ENGINE_AGENT:
      return BindPin(agent, channel, ePin::kInput, 0, CIspEngineAgentWexa::kPinWarp, pipe);
    case CIMAGEFLOW_INPUT_GENERAL_PROCESS:
      return BindPin(BindeeOf(kTargetTimeMachine, channel), channel, ePin::kInput, 0, 1, pipe);
    case CIMAGEFLOW_INPUT_USER_AGENT:
      return BindPin(agent, channel, ePin::kInput, 0, CIspEngineAgentWexa::kPinGeneralProcess,
                     pipe);
    default:
      return CImageFlow::BindInput(channel, input, pipe);
  }
}

}  // namespace irisk
