// What a channel's configuration asks of its statistics filter: its streaming mode, its
// components, its default colour records and those of the set file, and the other slot's
// statistics filter taken over for focus. A channel without a statistics filter answers -1.

#include <cstring>

#include "irisk/algo/CAlgoControl.h"
#include "irisk/bases/image_sensor_records.h"
#include "irisk/controller/gen8/CDSControllerSule.h"
#include "irisk/controller/gen8/sule_defaults.h"
#include "irisk/stats/CFEStat.h"
#include "irisk/whitebalance/CAWBOrvak.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

/// The algorithm control's processing mode of a time-of-flight camera.
constexpr uint32_t kCameraProcessingTimeOfFlight = 2;

constexpr uint32_t kConnectionPartnerStats = 1;
/// Every focus window.
constexpr uint16_t kAllFocusWindows = 0xFFFF;
/// The set file's gamma block holds its entries from this byte on.
constexpr unsigned kSetfileGammaOffset = 12;

sFEStatCSC2Config Csc2Of(const uint8_t (&bytes)[kStatCsc2Bytes]) {
  sFEStatCSC2Config config{};
  static_assert(sizeof config >= kStatCsc2Bytes);
  std::memcpy(&config, bytes, kStatCsc2Bytes);
  return config;
}

}  // namespace

CFEStat* CDSControllerSule::StatOf(const sDSCChannelInfo* info) const {
  const sDSCChannelInfoSule* sule = SuleInfoGet(static_cast<uint32_t>(info->channel));
  return sule != nullptr ? sule->primaryStatFilter : nullptr;
}

int CDSControllerSule::CameraProcessingConfig(uint32_t channel) {
  // A time-of-flight camera's processing is the algorithm control's alone; its answer is not the
  // start's.
  if (algoControl == nullptr) {
    return ProcessingAbsent("CameraProcessingConfig");
  }
  algoControl->CameraProcessingConfig(channel, kCameraProcessingTimeOfFlight);
  return 0;
}

int CDSControllerSule::StatStreamingSet(sDSCChannelInfo* info) {
  CFEStat* stat = StatOf(info);
  return stat != nullptr ? stat->ModeSet(kStreamingOtf, true) : -1;
}

int CDSControllerSule::StatComponentEnable(sDSCChannelInfo* info, uint32_t component, bool on) {
  CFEStat* stat = StatOf(info);
  return stat != nullptr ? stat->ComponentEnable(eCFEStatComponent{component}, on, true) : -1;
}

int CDSControllerSule::StatDefaultsApply(sDSCChannelInfo* info) {
  CFEStat* stat = StatOf(info);
  if (stat == nullptr) {
    return -1;
  }
  const sDSCChannelInfoSule& sule = suleInfo[info->channel];
  // The white-balance engine reads the chroma histogram through the same conversion and
  // histogram set-up that the statistics block measures it with, so it takes both too.
  // The image flow makes every white-balance filter of this generation.
  auto* awb = static_cast<CAWBOrvak*>(info->awbFilter);
  stat->CSCConfigSet(&sule.cscConfig);
  if (awb != nullptr && awb->CSCConfigUpdate(info->channel, &sule.cscConfig) != 0) {
    VRM_WARNING("%s [ch %u]: the white balance refused the default colour conversion\n", Name(),
                static_cast<unsigned>(info->channel));
  }
  const sFEStatCSC2Config csc2 = Csc2Of(kDefaultStatCsc2);
  stat->CSC2ConfigSet(&csc2);
  stat->CSCGammaSet(DefaultStatGamma().data(), kStatGammaEntries);
  sFEStatColorHistConfig histogram{};
  std::memcpy(&histogram, kDefaultStatColorHist, sizeof histogram);
  stat->ColorHistConfigSet(&histogram);
  if (awb != nullptr && awb->ColorHistConfigUpdate(info->channel, &histogram) != 0) {
    VRM_WARNING("%s [ch %u]: the white balance refused the default colour histogram\n", Name(),
                static_cast<unsigned>(info->channel));
  }
  return stat->StatPixelOutputConfig(eFEStatsPixelOutputDest{0},
                                     eFEStatsPixelOutputSrc{sule.statPixelSource});
}

int CDSControllerSule::SecondaryStatPipeSetup(sDSCChannelInfo* info) {
  const uint32_t partner = StatPartnerOf(static_cast<uint32_t>(info->channel));
  CFEStat* stat = partner < channelCount ? suleInfo[partner].primaryStatFilter : nullptr;
  if (stat == nullptr) {
    return -1;
  }
  int result = 0;
  if (info->flowMode == kConnectionPartnerStats) {
    stat->ComponentEnable(kFEStatLinearisation, false, true);
    result = stat->ComponentEnable(kFEStatBlackLevel, true, true);
  }
  if (info->bSecondaryStatAF != 0) {
    stat->ComponentEnable(kFEStatLinearisation, true, true);
    stat->ComponentEnable(kFEStatBlackLevel, false, true);
    stat->ComponentEnable(kFEStatDefectivePixels, false, true);
    stat->ComponentEnable(kFEStatLensShading, false, true);
    stat->ComponentEnable(kFEStatInverseBlackLevel, false, true);
    stat->DecimationClipPreserveSet(false);
    stat->AFBayerYSumModeSet(kAllFocusWindows, 0, 0);
    stat->AFCountValidPixEnableSet(false);
    stat->AFSumEnableSet(true);
    stat->AFSum2EnableSet(true);
    result = stat->AFCamYOutputFunctionSet(0, 0, 0, 0);
  }
  return result;
}

int CDSControllerSule::UpdateSetFileParams(uint32_t channel) {
  const sDSCChannelInfoSule* sule = SuleInfoGet(channel);
  if (sule == nullptr) {
    return 0;
  }
  CFEStat* stat = sule->primaryStatFilter;
  const bool any = sule->bSetfileCsc != 0 || sule->bSetfileColorHist != 0 ||
                   (sule->bSetfileGamma != 0 && sule->setfileGamma != nullptr);
  if (stat == nullptr) {
    if (any) {
      VRM_ERROR("%s [ch %u]: no statistics filter for the set file's colour records\n", Name(),
                channel);
    }
    return 0;
  }
  if (sule->bSetfileCsc != 0) {
    stat->CSCConfigSet(&sule->cscConfig);
  }
  if (sule->bSetfileColorHist != 0) {
    stat->ColorHistConfigSet(&sule->colorHistConfig);
  }
  if (sule->bSetfileGamma != 0 && sule->setfileGamma != nullptr) {
    uint16_t gamma[kStatGammaEntries];
    std::memcpy(gamma, sule->setfileGamma + kSetfileGammaOffset, sizeof gamma);
    stat->CSCGammaSet(gamma, kStatGammaEntries);
  }
  return 0;
}

}  // namespace irisk
