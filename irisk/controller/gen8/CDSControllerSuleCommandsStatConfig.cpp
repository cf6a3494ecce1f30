// The generation-8 layer's statistics-configuration and processing-mode commands: the statistics
// filter's colour-space conversions, colour histogram and gamma (each also told to the white
// balance), its pixel output and focus filters, the flash shading table, and the slave camera's
// and the capture's processing modes.

#include <cstring>

#include "irisk/abi/channel_commands.h"
#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/CAlgoControlProc.h"
#include "irisk/controller/gen8/CDSControllerSule.h"
#include "irisk/controller/gen8/command_bytes.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/flow/history/CTimeMachine.h"
#include "irisk/stats/CFEStat.h"
#include "irisk/whitebalance/CAWBOrvak.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

using namespace command_bytes;

constexpr uint32_t kHeader = 0x0C;
constexpr uint32_t kCscWords = 27;
constexpr uint32_t kCscClearedByte = 58;
constexpr uint32_t kCsc2Bytes = 40;
constexpr uint32_t kCsc2FlagAt = 0x34;
constexpr uint32_t kGammaEntries = 257;

uint32_t ChannelOf(const sCommandCall& call) { return ChannelIndex(WordOf(call)); }

}  // namespace

CAWBOrvak* CDSControllerSule::WhiteBalanceOf(const sCommandCall& call) const {
  const sDSCChannelInfo* info = Record(WordOf(call));
  CAWBBase* awb = info != nullptr ? info->awbFilter : nullptr;
  if (awb == nullptr) {
    VRM_ERROR("%s [ch %u]: no white balance for the statistics configuration\n", Name(),
              ChannelOf(call));
  }
  return static_cast<CAWBOrvak*>(awb);
}

int CDSControllerSule::CscConfigSetCmd(const sCommandCall& call) {
  CAWBOrvak* awb = WhiteBalanceOf(call);
  if (awb == nullptr) {
    return -1;
  }
  sDSCChannelInfoSule& sule = suleInfo[ChannelOf(call)];
  auto* config = reinterpret_cast<uint8_t*>(&sule.cscConfig);
  std::memcpy(config, MessageBytes(call) + kHeader, kCscWords * sizeof(uint16_t));
  config[kCscClearedByte] = 0;
  sule.bSetfileCsc = 1;
  return awb->CSCConfigUpdate(ChannelOf(call), &sule.cscConfig);
}

int CDSControllerSule::CscConfigGetCmd(const sCommandCall& call) {
  sFEStatCSCConfig config{};
  const int result = suleInfo[ChannelOf(call)].primaryStatFilter->CSCConfigGet(&config);
  std::memcpy(MessageBytes(call) + kHeader, &config, kCscWords * sizeof(uint16_t));
  return result;
}

int CDSControllerSule::Csc2ConfigSetCmd(const sCommandCall& call) {
  CAWBOrvak* awb = WhiteBalanceOf(call);
  if (awb == nullptr) {
    return -1;
  }
  sDSCChannelInfoSule& sule = suleInfo[ChannelOf(call)];
  std::memcpy(sule.csc2Config, MessageBytes(call) + kHeader, kCsc2Bytes);
  sule.csc2Config[kCsc2Bytes] = At<uint8_t>(call, kCsc2FlagAt);
  sFEStatCSC2Config config{};
  std::memcpy(&config, sule.csc2Config, std::min(sizeof config, sizeof sule.csc2Config));
  sule.primaryStatFilter->CSC2ConfigSet(&config);
  return awb->CSC2ConfigUpdate(ChannelOf(call), sule.csc2Config);
}

int CDSControllerSule::Csc2ConfigGetCmd(const sCommandCall& call) {
  sFEStatCSC2Config config{};
  const int result = suleInfo[ChannelOf(call)].primaryStatFilter->CSC2ConfigGet(&config);
  uint8_t bytes[sizeof config];
  std::memcpy(bytes, &config, sizeof config);
  std::memcpy(MessageBytes(call) + kHeader, bytes, kCsc2Bytes);
  Put<uint8_t>(call, kCsc2FlagAt, bytes[kCsc2Bytes]);
  return result;
}

int CDSControllerSule::ColorHistConfigSetCmd(const sCommandCall& call) {
  CAWBOrvak* awb = WhiteBalanceOf(call);
  if (awb == nullptr) {
    return -1;
  }
  sDSCChannelInfoSule& sule = suleInfo[ChannelOf(call)];
  sFEStatColorHistConfig& config = sule.colorHistConfig;
  std::memcpy(config.table, MessageBytes(call) + 0x18, sizeof config.table);
  std::memcpy(config.codes, MessageBytes(call) + 0x36, sizeof config.codes);
  config.zoomPanA = At<uint16_t>(call, 0x14);
  config.xScale = At<uint32_t>(call, 0x0C);
  config.zoomPanC = At<uint16_t>(call, 0x16);
  config.yScale = At<uint32_t>(call, 0x10);
  sule.bSetfileColorHist = 1;
  sule.primaryStatFilter->ColorHistConfigSet(&config);
  return awb->ColorHistConfigUpdate(ChannelOf(call), &config);
}

int CDSControllerSule::ColorHistConfigGetCmd(const sCommandCall& call) {
  sFEStatColorHistConfig config{};
  const int result = suleInfo[ChannelOf(call)].primaryStatFilter->ColorHistConfigGet(&config);
  std::memcpy(MessageBytes(call) + 0x18, config.table, sizeof config.table);
  std::memcpy(MessageBytes(call) + 0x36, config.codes, sizeof config.codes);
  Put<uint16_t>(call, 0x14, config.zoomPanA);
  Put<uint32_t>(call, 0x0C, config.xScale);
  Put<uint16_t>(call, 0x16, config.zoomPanC);
  Put<uint32_t>(call, 0x10, config.yScale);
  return result;
}

int CDSControllerSule::CscGammaSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(WordOf(call));
  sDSCChannelInfoSule& sule = suleInfo[ChannelOf(call)];
  // The curve is kept in the channel record, laid out as the host's message, so that a later
  // start or reset reads this curve and not whatever the host's buffer holds by then.
  std::memcpy(info->setfileGammaBlock, MessageBytes(call), sizeof info->setfileGammaBlock);
  const auto* curve = reinterpret_cast<const uint16_t*>(info->setfileGammaBlock + kHeader);
  const int result = sule.primaryStatFilter->CSCGammaSet(curve, kGammaEntries);
  sule.bSetfileGamma = 1;
  sule.setfileGamma = info->setfileGammaBlock;
  return result;
}

int CDSControllerSule::StatPixelOutputSourceSetCmd(const sCommandCall& call) {
  const int32_t source = StatPixelOutputSrcConvert(At<uint32_t>(call, 0x0C));
  sDSCChannelInfoSule& sule = suleInfo[ChannelOf(call)];
  sule.statPixelSource = source;
  return sule.primaryStatFilter->StatPixelOutputConfig(eFEStatsPixelOutputDest{0},
                                                       eFEStatsPixelOutputSrc{source});
}

int CDSControllerSule::AfFilterCoeffCmd(const sCommandCall& call) {
  auto& m = call.Message<sCIspCmdChAfFilterCoeff>();
  if (m.filter > 1) {
    return 0;
  }
  CFEStat* stat = suleInfo[ChannelOf(call)].primaryStatFilter;
  const auto space = eFEAF2DFitlerColorSpace{m.filter};
  return call.Id() == CISP_CMD_ORVAK_CH_AFFILTER_COEFF_SET
             ? stat->AF2DFilterCoefSet(space, m.value, m.coefficients)
             : stat->AF2DFilterCoefGet(space, m.value, m.coefficients);
}

int CDSControllerSule::FlashLscTableSetCmd(const sCommandCall& call) {
  return BayerProc()->FlashLsParamsFullImageSet(ChannelOf(call), call.message);
}

int CDSControllerSule::SlaveCameraProcessingConfigCmd(const sCommandCall& call) {
  const uint32_t mode = At<uint32_t>(call, 0x0C);
  algoControl->SlaveCameraProcessingConfig(ChannelOf(call), mode);
  const int result = timeMachine->SlaveCameraProcessingConfig(
      ChannelOf(call), static_cast<eTimeMachineSlaveCamProcMode>(mode));
  Print("[%s] CH = 0x%x Slave Processing Config [%d]\n", Name(), WordOf(call), mode);
  return result;
}

int CDSControllerSule::CaptureConfigCmd(const sCommandCall& call) {
  const uint32_t channel = ChannelOf(call);
  return timeMachine->CaptureConfig(
             channel, static_cast<eTimeMachineCaptureMode>(At<uint32_t>(call, 0x0C))) |
         algoControl->PDCRawEnable(channel, false, At<uint8_t>(call, 0x10) != 0) |
         algoControl->FPCDataEnable(channel, false, At<uint8_t>(call, 0x11) != 0);
}

}  // namespace irisk
