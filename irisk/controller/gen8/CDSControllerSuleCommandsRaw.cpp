// The generation-8 layer's raw-domain commands: the hardware blocks of the Bayer and noise/colour
// pipelines, the temporal filter and its averaging, the spatial noise filter, defect-pixel
// correction and the focus pixels.

#include <cstring>

#include "irisk/abi/channel_commands.h"
#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/CAlgoControlProc.h"
#include "irisk/controller/gen8/CDSControllerSule.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/stats/CDPCOrvak.h"
#include "irisk/stats/CVisionResize.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kVisionResizeBlock = 300;
constexpr uint32_t kRadialGainsAt = 0x0E;
constexpr uint32_t kRadialGains = 257;  // u16 entries of the radial gain table

template <typename T>
T At(const sCommandCall& call, uint32_t offset) {
  T value{};
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(call.message) + offset, sizeof value);
  return value;
}

uint8_t* PayloadAt(const sCommandCall& call, uint32_t offset) {
  return reinterpret_cast<uint8_t*>(call.message) + offset;
}

uint32_t WordOf(const sCommandCall& call) { return call.Message<sCIspCmdChHeader>().channel; }
uint32_t ChannelOf(const sCommandCall& call) { return ChannelIndex(WordOf(call)); }

/// Where a hardware block is switched: in the Bayer processing, the noise/colour processing or
/// the algorithm control, as one of its components.
struct sBlock {
  uint32_t block;
  eCommandTarget target;
  int32_t component;
};
constexpr sBlock kBlocks[] = {
    {0, eCommandTarget::kBayerProcessing, 0},
    {1, eCommandTarget::kBayerProcessing, 1},
    {3, eCommandTarget::kBayerProcessing, 3},
    {5, eCommandTarget::kBayerProcessing, 5},
    {6, eCommandTarget::kBayerProcessing, 6},
    {8, eCommandTarget::kBayerProcessing, 8},
    {11, eCommandTarget::kBayerProcessing, 13},
    {12, eCommandTarget::kBayerProcessing, 14},
    {13, eCommandTarget::kBayerProcessing, 11},
    {14, eCommandTarget::kBayerProcessing, 12},
    {15, eCommandTarget::kAlgoControl, 44},
    {103, eCommandTarget::kNoiseColourProcessing, 10},
    {106, eCommandTarget::kNoiseColourProcessing, 14},
};

}  // namespace

int CDSControllerSule::HardwareBlockCmd(const sCommandCall& call) {
  const uint32_t block = At<uint32_t>(call, 0x0C);
  const bool enable = call.Id() == CISP_CMD_ORVAK_CH_HARDWARE_BLOCK_ENABLE;
  const uint32_t channel = ChannelOf(call);
  if (block == kVisionResizeBlock) {
    CVisionResize* resize = suleInfo[channel].visionResize;
    if (resize == nullptr) {
      CommandTargetMissing(*this, eCommandTarget::kVisionResize, call);
      return -1;
    }
    return resize->PDPEnable(enable);
  }
  for (const sBlock& b : kBlocks) {
    if (b.block != block) {
      continue;
    }
    if (!CommandTargetPresent(b.target, call)) {
      CommandTargetMissing(*this, b.target, call);
      return -1;
    }
    switch (b.target) {
      case eCommandTarget::kBayerProcessing:
        return imageFlow->AlgoBayerProcGet()->ComponentEnable(channel, b.component, enable, true);
      case eCommandTarget::kNoiseColourProcessing:
        return imageFlow->AlgoNoiClrProcGet()->ComponentEnable(channel, b.component, enable, true);
      default:
        return algoControl->ComponentEnable(channel, b.component, enable, true);
    }
  }
  VRM_ERROR("%s: Unsupported command request; CMD id = 0x%x\n", Name(), call.Id());
  return 0;
}

int CDSControllerSule::TemporalFilterStopCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(WordOf(call));
  if (!TemporalFilterHeld(suleInfo[ChannelOf(call)])) {
    return 0;
  }
  return TemporalFilterStop(ChannelOf(call), info->procWidth, info->procHeight);
}

int CDSControllerSule::MotionHistoryCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = Record(WordOf(call));
  const uint32_t channel = ChannelOf(call);
  if (call.Id() == CISP_CMD_ORVAK_CH_MOTION_HISTORY_STOP) {
    return TemporalFilterMotionHistoryStop(channel, info->procWidth, info->procHeight);
  }
  if (suleInfo[channel].temporalFilterFlag != 0) {
    *call.status = kCIspCmdStatusNotAccepted;
    return 0;
  }
  return TemporalFilterMotionHistoryStart(channel, info->procWidth, info->procHeight);
}

int CDSControllerSule::TnrAverageCmd(const sCommandCall& call) {
  CAlgoControlNoiClrProc* proc = imageFlow->AlgoNoiClrProcGet();
  const uint32_t channel = ChannelOf(call);
  switch (call.Id()) {
    case CISP_CMD_ORVAK_CH_TNR_AVERAGE_START:
      if (At<uint32_t>(call, 0x0C) != 1) {
        return -1;
      }
      return proc->TFTNRAverageEnable(channel, 1, 1);
    case CISP_CMD_ORVAK_CH_TNR_AVERAGE_STOP: {
      const sDSCChannelInfoSule& sule = suleInfo[channel];
      proc->TFTNRAverageEnable(channel, 0, 1);
      return proc->TFConfig(channel, sule.temporalFilterParams[0], sule.temporalFilterParams[1],
                            sule.temporalFilterFlag != 0, true);
    }
    default:
      return proc->TFTNRAverageFrameCountSet(channel, At<uint32_t>(call, 0x0C));
  }
}

int CDSControllerSule::TemporalFilterSwitchCmd(const sCommandCall& call) {
  sDSCChannelInfoSule& sule = suleInfo[ChannelOf(call)];
  const bool enable = call.Id() == CISP_CMD_ORVAK_CH_TEMPORAL_FILTER_ENABLE;
  if (enable && !TemporalFilterHeld(sule)) {
    VRM_ERROR("Temporal filtering is not started yet!\n");
    return -1;
  }
  const int result = imageFlow->AlgoNoiClrProcGet()->TFEnable(ChannelOf(call), enable, true);
  if (result == 0) {
    sule.bTemporalFilter = enable ? 1 : 0;
  }
  return result;
}

int CDSControllerSule::SnfSwitchCmd(const sCommandCall& call) {
  const bool enable = call.Id() == CISP_CMD_ORVAK_CH_SNF_START;
  const int result = imageFlow->AlgoBayerProcGet()->RNFEnable(ChannelOf(call), enable, true);
  if (result == 0) {
    suleInfo[ChannelOf(call)].switches[1] = enable ? 1 : 0;
  }
  return result;
}

int CDSControllerSule::SnfSetCmd(const sCommandCall& call) {
  return imageFlow->AlgoBayerProcGet()->RNFKnobSet(ChannelOf(call), At<uint8_t>(call, 0x0C));
}

int CDSControllerSule::SnfGetCmd(const sCommandCall& call) {
  return imageFlow->AlgoBayerProcGet()->RNFKnobGet(ChannelOf(call), PayloadAt(call, 0x0C));
}

int CDSControllerSule::SnfRadialGainSetCmd(const sCommandCall& call) {
  const uint32_t channel = ChannelOf(call);
  const uint16_t scale = At<uint16_t>(call, 0x0C);
  uint16_t gains[kRadialGains];
  std::memcpy(gains, PayloadAt(call, kRadialGainsAt), sizeof gains);
  sDSCChannelInfoSule& sule = suleInfo[channel];
  sule.radialGainScale = scale;
  CAlgoControlBayerProc* bayer = imageFlow->AlgoBayerProcGet();
  int result = bayer->RNFRadiusScaleSet(channel, scale);
  result |= bayer->RNFRadialGainsInit(channel, gains);
  sule.bRadialGainsSet = 1;
  CVisionResize* resize = suleInfo[channel].visionResize;
  if (resize == nullptr) {
    CommandTargetMissing(*this, eCommandTarget::kVisionResize, call);
    return -1;
  }
  result |= resize->RadialGainInit(static_cast<uint8_t>(scale), gains);
  return result;
}

int CDSControllerSule::DpcEnableCmd(const sCommandCall& call) {
  return imageFlow->AlgoBayerProcGet()->DPCEnable(ChannelOf(call), At<uint8_t>(call, 0x0C) != 0,
                                                  true);
}

int CDSControllerSule::DpcOverrideCmd(const sCommandCall& call) {
  CDPCOrvak* dpc = suleInfo[ChannelOf(call)].dpcFilter;
  CDPCOrvak::sThresholdOverride thresholds{};
  CDPCOrvak::sMaximumOverride limits{};
  for (uint32_t c = 0; c < kDpcColourChannels; ++c) {
    thresholds.value[c] = At<uint16_t>(call, 0x0C + 2 * c);
    limits.value[c] = At<uint8_t>(call, 0x0C + c);
  }
  thresholds.channelMask = At<uint8_t>(call, 0x14);
  limits.channelMask = At<uint8_t>(call, 0x10);
  switch (call.Id()) {
    case CISP_CMD_ORVAK_CH_DPC_CTRLVALUE_OVERRIDE:
      return dpc->CtrlValueOverride(static_cast<uint32_t>(At<int32_t>(call, 0x0C)),
                                    At<uint8_t>(call, 0x10) != 0);
    case CISP_CMD_ORVAK_CH_DPC_MAX_DYN_COUNT_OVERRIDE:
      return dpc->MaxDynCountOverride(At<uint32_t>(call, 0x0C), At<uint8_t>(call, 0x10) != 0);
    case CISP_CMD_ORVAK_CH_DPC_DYN_THRESHOLD0_OVERRIDE:
      return dpc->DynThreshold0Override(thresholds);
    case CISP_CMD_ORVAK_CH_DPC_DYN_THRESHOLD1_OVERRIDE:
      return dpc->DynThreshold1Override(thresholds);
    case CISP_CMD_ORVAK_CH_DPC_DESP_THRESHOLD0_OVERRIDE:
      return dpc->DespThreshold0Override(thresholds);
    case CISP_CMD_ORVAK_CH_DPC_DESP_THRESHOLD1_OVERRIDE:
      return dpc->DespThreshold1Override(thresholds);
    case CISP_CMD_ORVAK_CH_DPC_MAX_CORNER_OVERRIDE:
      return dpc->MaxCornerOverride(limits);
    case CISP_CMD_ORVAK_CH_DPC_MAX_EDGE_OVERRIDE:
      return dpc->MaxEdgeOverride(limits);
    case CISP_CMD_ORVAK_CH_DPC_MAX_CENTER_OVERRIDE:
      return dpc->MaxCenterOverride(limits);
    default:
      return dpc->CorrectionModeSet(At<uint8_t>(call, 0x0C));
  }
}

int CDSControllerSule::DpcTaskCmd(const sCommandCall& call) {
  CDPCOrvak* dpc = suleInfo[ChannelOf(call)].dpcFilter;
  return call.Id() == CISP_CMD_ORVAK_CH_DPC_START ? dpc->Start() : dpc->Stop();
}

int CDSControllerSule::TemporalFilterStartCmd(const sCommandCall& call) {
  const uint32_t channel = ChannelOf(call);
  sDSCChannelInfo* info = Record(WordOf(call));
  const sDSCChannelInfoSule& sule = suleInfo[channel];
  if (TemporalFilterHeld(sule)) {
    *call.status = kCIspCmdStatusNotAccepted;
    return 0;
  }
  const uint32_t shift = info->bSbsStill;
  uint32_t w = info->maxFesSize[0];
  uint32_t h = info->maxFesSize[1];
  const bool shared = ShouldEnableSharedCTFPool(info);
  if (shared) {
    GetMaxFESOutputSize(w, h);
  }
  return TemporalFilterStart(channel, (w + 1) >> shift, (h + 1) >> shift, shared);
}

int CDSControllerSule::CtfParamSetCmd(const sCommandCall& call) {
  const auto& m = call.Message<sCIspCmdChCtfParamSet>();
  return algoControl->CTFParamSet(WordOf(call), m.first, m.second, m.third, m.fourth);
}

int CDSControllerSule::FocusPixelEnableCmd(const sCommandCall& call) {
  const uint32_t bits = At<uint32_t>(call, 0x0C);
  const auto bit = [bits](uint32_t k) { return (bits >> k & 1) != 0; };
  return algoControl->FocusPixelEnable(ChannelOf(call), bit(0), bit(1), bit(2), bit(3), bit(4),
                                       bit(5), bit(6));
}

int CDSControllerSule::RawPdpEnableCmd(const sCommandCall& call) {
  return algoControl->RawPDPEnable(ChannelOf(call), At<uint8_t>(call, 0x0C));
}

}  // namespace irisk
