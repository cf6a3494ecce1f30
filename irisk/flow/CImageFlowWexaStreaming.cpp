// How a channel streams: the register-bank mode of its filters, where its 3A statistics come from
// and the multi-camera session's status.
#include <cstring>

#include "irisk/abi/multicam_session.h"
#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/CAlgoControlFEStat.h"
#include "irisk/bases/proxies/CAEBase.h"
#include "irisk/bases/proxies/CAFBase.h"
#include "irisk/bases/proxies/CAWBBase.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/capture/CImageCaptureWexaMultiSyncCams.h"
#include "irisk/capture/gen12/CImageCaptureWexaDualFront.h"
#include "irisk/capture/gen12/CImageCaptureWexaDualPrime.h"
#include "irisk/flow/CImageFlowWexa.h"
#include "irisk/flow/flow_run.h"
#include "irisk/flow/history/CTimeMachine.h"
#include "irisk/resources/CIspRTResourceManager.h"
#include "irisk/stats/CFEStatWexa.h"

namespace irisk {
namespace {

// The video flow's pool that takes the statistics buffers when algorithm control processes them.
constexpr uint32_t kVideoFlowStatsPool = 12;

}  // namespace

// Only records the mode and flag and switches the register banks; the stream itself is not
// started. Mode 0 puts the history, capture and statistics in single banks. Mode 1 doubles the
// history and capture but leaves the statistics at 0. Any other mode, such as 2, doubles all
// three. A channel out of range returns -1 before anything is changed.
int CImageFlowWexa::StreamingModeSet(uint32_t channel, eImageFlowStreamingMode mode,
                                     bool partnerStats, bool flag) {
  if (channel >= channelCount) {
    return -1;
  }
  sImageFlowChDescr& entry = chDescr[channel];
  // ChannelStart reads this stored mode later to work out the capture mode, so it has to be set
  // before the channel starts to affect that start.
  entry.streamingMode = mode;
  entry.streamingFlag = flag ? 1 : 0;
  const bool doubleBanks = mode != eImageFlowStreamingMode{0};
  // The statistics banks double only when the flow mode is neither 0 nor 1.
  const uint32_t statsBanks = doubleBanks && mode != eImageFlowStreamingMode{1} ? 1 : 0;
  // The partner's filter gets the same bank value as the channel's own, and a channel without a
  // statistics filter is passed over.
  const auto statsBanksSet = [&](uint32_t which) {
    if (CFEStat* stats = chDescrWexa[which].hFEStat; stats != nullptr) {
      stats->RegisterBankOpModeSet(statsBanks);
    }
  };
  // The frame history switches first; into double banks the capture filter switches before the
  // statistics, back to single banks after them.
  if (CTimeMachine* history = TimeMachineGet()) {
    history->RegisterBankOpModeSet(channel, doubleBanks ? kBankOpModeToggle : kBankOpModeSingle);
  }
  if (doubleBanks && entry.hIC != nullptr) {
    entry.hIC->RegisterBankOpModeSet(channel, eBankOpMode{1});
  }
  statsBanksSet(channel);
  if (partnerStats) {
    statsBanksSet(Partner(channel));
  }
  if (!doubleBanks && entry.hIC != nullptr) {
    entry.hIC->RegisterBankOpModeSet(channel, eBankOpMode{0});
  }
  return 0;
}

// Rewires the channel's 3A filters to one of two sources: the statistics filter fed by the capture
// filter, or algorithm control. Both directions are handled here, so a later call with the other
// value undoes the earlier wiring.
int CImageFlowWexa::MakeStatsConnection(uint32_t channel, bool viaAlgoControl) {
  if (channel >= channelCount) {
    return -1;
  }
  const sImageFlowChDescr& entry = chDescr[channel];
  const uint32_t c = channel;
  const sBindee stats = Single(chDescrWexa[channel].hFEStat);
  const sBindee video = Multi(hVideoFlow);
  vrm::CBufferPool* statsPool = PoolAt(c, FILTER_FESTAT, CFESTAT_POOL_STATS);
  // One statistics pool moves between the statistics filter and the video flow. In both branches
  // the side that gives it up is unbound before the other is bound, so the two never hold it
  // together.
  if (viaAlgoControl) {
    BindPin(stats, c, ePin::kInput, 0, 0, nullptr);
    BindPin(stats, c, ePin::kPool, 0, CFESTAT_POOL_STATS, nullptr);
    BindPin(video, c, ePin::kPool, 0, kVideoFlowStatsPool, statsPool);
  } else {
    BindPin(stats, c, ePin::kInput, 0, 0, PipeAt(c, FILTER_IC, CIC_OUTPUT_STAT0));
    BindPin(video, c, ePin::kPool, 0, kVideoFlowStatsPool, nullptr);
    BindPin(stats, c, ePin::kPool, 0, CFESTAT_POOL_STATS, statsPool);
  }
  const uint32_t source = viaAlgoControl ? FILTER_ALGOCONTROL : FILTER_FESTAT;
  // The pins of the 3A statistics on either source: exposure, focus, white balance, shading.
  const uint32_t pins[2][4] = {
      {CFESTAT_OUTPUT_AE, CFESTAT_OUTPUT_AF, CFESTAT_OUTPUT_AWB, CFESTAT_OUTPUT_LSC},
      {CALGOCONTROL_OUTPUT_AE, CALGOCONTROL_OUTPUT_AF_STAT0, CALGOCONTROL_OUTPUT_AWB,
       CALGOCONTROL_OUTPUT_LSC},
  };
  // The row must agree with the source chosen above, because pin numbers have meaning only on
  // their own filter. With viaAlgoControl true, row 1 is read and exposure takes
  // CALGOCONTROL_OUTPUT_AE from FILTER_ALGOCONTROL.
  const uint32_t* pin = pins[viaAlgoControl ? 1 : 0];
  const uint32_t ae = pin[0];
  const uint32_t af = pin[1];
  const uint32_t awb = pin[2];
  const uint32_t lsc = pin[3];
  int status = BindPin(Multi(entry.hAE), c, ePin::kInput, 0, 0, PipeAt(c, source, ae));
  status = BindPin(Focus(entry.hAF), c, ePin::kInput, 0, 0, PipeAt(c, source, af));
  if (entry.hAWB != nullptr) {
    status = BindPin(Multi(entry.hAWB), c, ePin::kInput, 0, 0, PipeAt(c, source, awb));
  }
  // Shading takes its statistics on input 1, whereas the other three take theirs on input 0.
  status = BindPin(Single(entry.hLSC), c, ePin::kInput, 0, 1, PipeAt(c, source, lsc));
  if (!viaAlgoControl) {
    status = PartnerStatsConnect(channel);
  }
  return status;
}

// Joins the capture filter's second statistics output to the partner channel's statistics filter
// through one pipe, which is looked up under the channel and not the partner. Without dual
// statistics the output is unbound, which also clears a connection left from an earlier setup.
int CImageFlowWexa::PartnerStatsConnect(uint32_t channel) {
  const sBindee capture = Capture(chDescr[channel].hIC);
  if (chDescrWexa[channel].dualStat == 0) {
    return BindPin(capture, channel, ePin::kOutput, 0, CIC_OUTPUT_STAT1, nullptr);
  }
  vrm::CPipe* pipe = PipeAt(channel, FILTER_IC, CIC_OUTPUT_STAT1);
  BindPin(capture, channel, ePin::kOutput, 0, CIC_OUTPUT_STAT1, pipe);
  const uint32_t partner = Partner(channel);
  return BindPin(Single(chDescrWexa[partner].hFEStat), partner, ePin::kInput, 0, 0, pipe);
}

// Chooses the statistics path from the mode the resource manager derives for the capture's current
// configuration: 1 means algorithm control, anything else the statistics filter.
// ChannelStartCapture calls this before StreamingStart, so that the pins are bound before the
// stream begins.
int CImageFlowWexa::StatAlgoControlEnable(uint32_t channel, bool /*flag*/) {
  if (channel >= channelCount || chDescr[channel].hIC == nullptr) {
    return -1;
  }
  CICBase* capture = chDescr[channel].hIC;
  uint32_t config = 0;
  capture->ConfigurationCurrentGet(channel, &config);
  // Without a resource manager both index and mode fall back to 0, which selects the statistics
  // filter's path.
  CIspRTResourceManager* resources = CIspRTResourceManager::instance;
  const auto statsIndex =
      static_cast<uint8_t>(resources != nullptr ? resources->GetStatsIndex(channel) & 0xFF : 0);
  const uint32_t statsMode =
      resources != nullptr ? resources->GenerateStatsModeForConfigIndex(channel, config) : 0;
  // The flow makes every channel's statistics filter as the generation's.
  if (CFEStat* stats = chDescrWexa[channel].hFEStat; stats != nullptr) {
    static_cast<CFEStatWexa*>(stats)->AssignStatDrv(channel);
  }
  int status = 0;
  CAlgoControlFEStat* adapter = chDescrWexa[channel].hAlgoFEStat;
  if (statsMode == 1) {
    // This replaces the capture mode that ChannelStartCapture set just before.
    capture->StreamingModeSet(channel, kStreamingSifDma, true);
    status = MakeStatsConnection(channel, true);
    // The adapter is given algorithm control here and the statistics filter in the other branch,
    // with null for the one not in use.
    if (adapter != nullptr) {
      adapter->InitHandle(hAlgoCtrl, nullptr, nullptr, channel, statsIndex);
    }
  } else {
    status = MakeStatsConnection(channel, false);
    if (adapter != nullptr) {
      adapter->InitHandle(nullptr, nullptr, chDescrWexa[channel].hFEStat, channel, statsIndex);
    }
  }
  // Algorithm control processes the channel's statistics in the slot the resource manager gave
  // it, and in no other.
  if (hAlgoCtrl != nullptr) {
    // With index 1 and mode 1, slot 1 is enabled and slot 0 disabled; with any other mode both end
    // up disabled.
    hAlgoCtrl->StatEnable(channel, statsIndex, statsMode == 1);
    for (uint8_t slot : {uint8_t{0}, uint8_t{1}}) {
      if (statsIndex != slot) {
        hAlgoCtrl->StatEnable(channel, slot, false);
      }
    }
  }
  return status;
}

// Hands the adapter both sources and slot 0. The pins stay as MakeStatsConnection last bound them.
int CImageFlowWexa::StatAlgoControlReset(uint32_t channel) {
  if (channel < channelCount) {
    if (CAlgoControlFEStat* adapter = chDescrWexa[channel].hAlgoFEStat) {
      adapter->InitHandle(hAlgoCtrl, nullptr, chDescrWexa[channel].hFEStat, channel, 0);
    }
  }
  return 0;
}

int CImageFlowWexa::Reset(uint32_t channel) {
  CImageFlow::Reset(channel);
  // With the multi-sync line the wrappers reset the camera's capture line; the dual-prime pairs
  // have no such reset.
  constexpr uint32_t kMultiSyncChannels = 0x33;
  if (multiSync == 0 || channel > 5) {
    return 0;
  }
  // 0x33 has bits 0, 1, 4 and 5 set, so those channels go to the multi-sync wrapper, and 2 and 3
  // to the dual-front one. For channel 2, 0x33 >> 2 is 0xC, whose lowest bit is 0.
  if ((kMultiSyncChannels >> channel & 1) != 0) {
    if (hICMultiSync != nullptr) {
      hICMultiSync->ChannelReset(channel);
    }
  } else if (hICDualFront != nullptr) {
    hICDualFront->ChannelReset(channel);
  }
  return 0;
}

int CImageFlowWexa::MultiCamSesionStatusGet(sCIspCmdMultiCamSessionStatus* status) {
  // All wrappers receive this same record in turn, so it is cleared once, ahead of the first. With
  // no wrapper present the caller gets all zeros.
  std::memset(status, 0, sizeof(*status));
  if (hICMultiSync != nullptr) {
    hICMultiSync->CmdSessionStatusGet(status);
  }
  // The casts give the three pointers one common type, which the braced list needs for the loop.
  for (CImageCaptureWrapper* pair : {static_cast<CImageCaptureWrapper*>(hICDualPrime),
                                     static_cast<CImageCaptureWrapper*>(hICDualPrimeNew),
                                     static_cast<CImageCaptureWrapper*>(hICDualFront)}) {
    if (pair != nullptr) {
      pair->CmdSessionStatusGet(status);
    }
  }
  return 0;
}

}  // namespace irisk
