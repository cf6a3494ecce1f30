// A channel's generation-8 defaults: the statistics window and grid, the statistics filter's
// colour records, the processing duty-cycle tables at set-up, the processing pipe at reset, the
// set file's colour records at each start, and the sensor's static defect tables.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "irisk/algo/CAlgoControlProc.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/gen8/CDSControllerSule.h"
#include "irisk/controller/gen8/sule_defaults.h"
#include "irisk/services/CNoiseModel.h"
#include "irisk/stats/CDPCOrvak.h"

namespace irisk {
namespace {

using sDutyCycleEntry = CDSControllerBase::sDutyCycleEntry;
constexpr uint32_t kDutyCycleBlocks = 22;
using DutyCycleTable = std::array<sDutyCycleEntry, kDutyCycleBlocks>;

/// The share of the frame that the statistics window covers without the module's own figures.
constexpr uint32_t kDefaultWindowPercent = 90;
constexpr uint32_t kStatGridCells = 16;
/// The module gives its own window when its hardware word C is 2.
constexpr uint32_t kHwWindowFromModule = 2;
constexpr uint16_t kLowLightLux = 5;
/// The capture types whose defect tables the Bayer processing keeps.
constexpr uint32_t kCaptureTypePreview = 0;
constexpr uint32_t kCaptureTypeStill = 3;
/// The adaptive shading's method word when a set-up switches it off.
constexpr uint32_t kAlsMethodDefault = 2;
constexpr int32_t kSensorIdLowLight = 583;
/// The Bayer processing components that a reset switches, in the controller's numbering.
constexpr int32_t kBayerDefectivePixels = 0;
constexpr int32_t kBayerLocalToneMapping = 5;
constexpr int32_t kBayerComponent8 = 8;
constexpr int32_t kBayerComponent9 = 9;
constexpr int32_t kBayerFrontScaler = 19;
/// The noise/colour processing components: the gamma and two that a reset leaves off.
constexpr int32_t kNoiClrGamma = 12;
constexpr int32_t kNoiClrComponent16 = 16;
constexpr int32_t kNoiClrComponent17 = 17;
/// The noise models that a configuration mode without its own takes from mode 0.
constexpr unsigned kNoiseModelFallbacks[] = {11, 10};

// The duty-cycle tables: {block, first, second} in each table's own order.
constexpr DutyCycleTable kDutyIndex0 = {
    {{5, 1, 1},  {6, 1, 1},  {7, 1, 1},  {8, 1, 1},  {3, 1, 1},  {9, 1, 1},  {10, 1, 1}, {11, 1, 1},
     {12, 1, 1}, {13, 1, 1}, {14, 1, 1}, {15, 1, 1}, {16, 1, 1}, {17, 1, 1}, {18, 1, 1}, {19, 1, 1},
     {20, 1, 1}, {21, 1, 1}, {22, 1, 1}, {23, 1, 1}, {24, 1, 1}, {25, 1, 1}}};
constexpr DutyCycleTable kDutyIndex1 = {
    {{5, 1, 4},    {6, 1, 4},  {7, 1, 8},   {8, 2, 16},  {3, 4, 16},  {12, 8, 16},
     {9, 1, 8},    {10, 1, 8}, {11, 1, 16}, {13, 4, 16}, {14, 8, 16}, {15, 2, 16},
     {16, 16, 16}, {17, 1, 4}, {18, 1, 16}, {19, 1, 16}, {20, 1, 8},  {21, 1, 8},
     {22, 1, 8},   {23, 1, 8}, {24, 1, 8},  {25, 1, 8}}};
constexpr DutyCycleTable kDutyIndex6 = {
    {{5, 1, 4},    {6, 1, 4},  {7, 1, 8},   {8, 2, 8},   {3, 4, 16},  {12, 8, 16},
     {9, 1, 8},    {10, 1, 8}, {11, 1, 16}, {13, 4, 16}, {14, 8, 16}, {15, 2, 16},
     {16, 16, 16}, {17, 1, 4}, {18, 1, 16}, {19, 1, 16}, {20, 1, 8},  {21, 1, 8},
     {22, 1, 8},   {23, 1, 8}, {24, 1, 8},  {25, 1, 4}}};
constexpr DutyCycleTable kDutyIndex2 = {
    {{5, 1, 1},  {6, 1, 1},  {7, 1, 2},  {8, 2, 2},  {3, 3, 4},  {9, 1, 1},  {10, 1, 2}, {11, 1, 2},
     {12, 2, 4}, {13, 3, 4}, {14, 2, 4}, {15, 2, 2}, {16, 1, 2}, {17, 1, 1}, {18, 1, 1}, {19, 1, 4},
     {20, 1, 2}, {21, 1, 2}, {22, 1, 2}, {23, 1, 2}, {24, 1, 2}, {25, 1, 1}}};
constexpr DutyCycleTable kDutyIndex3 = {
    {{5, 1, 2},  {6, 1, 2},  {7, 4, 4},  {8, 2, 4},  {3, 4, 4},  {12, 8, 4}, {9, 1, 2},  {10, 1, 4},
     {11, 1, 2}, {13, 4, 4}, {14, 8, 4}, {15, 2, 4}, {16, 1, 4}, {17, 1, 2}, {18, 1, 2}, {19, 1, 2},
     {20, 4, 4}, {21, 1, 4}, {22, 1, 4}, {23, 1, 4}, {24, 1, 4}, {25, 1, 2}}};
constexpr DutyCycleTable kDutyIndex4 = {
    {{5, 1, 8},  {6, 1, 8},  {7, 4, 8},   {8, 2, 16}, {3, 4, 8},   {12, 8, 8},
     {9, 1, 8},  {10, 1, 8}, {11, 1, 8},  {13, 4, 8}, {14, 8, 8},  {15, 2, 16},
     {16, 1, 8}, {17, 1, 4}, {18, 1, 8},  {19, 1, 8}, {20, 4, 16}, {21, 1, 8},
     {22, 1, 8}, {23, 1, 8}, {24, 1, 16}, {25, 1, 8}}};
constexpr DutyCycleTable kDutyIndex5 = {
    {{5, 1, 1},  {6, 1, 1},  {7, 1, 2},  {8, 1, 1},  {3, 3, 4},  {9, 1, 1},  {10, 1, 2}, {11, 1, 2},
     {12, 2, 4}, {13, 3, 4}, {14, 2, 4}, {15, 2, 2}, {16, 1, 2}, {17, 1, 1}, {18, 1, 1}, {19, 1, 4},
     {20, 1, 2}, {21, 1, 2}, {22, 1, 2}, {23, 1, 2}, {24, 1, 2}, {25, 1, 1}}};
constexpr DutyCycleTable kDutyIndex7 = {
    {{5, 1, 4},   {6, 1, 4},  {7, 1, 8},  {8, 2, 8},   {3, 4, 16},  {12, 8, 16},
     {9, 1, 8},   {10, 1, 8}, {11, 1, 8}, {13, 4, 16}, {14, 8, 16}, {15, 2, 8},
     {16, 16, 8}, {17, 1, 1}, {18, 1, 8}, {19, 1, 16}, {20, 1, 8},  {21, 1, 8},
     {22, 1, 8},  {23, 1, 8}, {24, 1, 8}, {25, 1, 8}}};

/// The tables in the order they are installed, with the rate index of each.
struct sDutyCycleInstall {
  int index;
  const DutyCycleTable* table;
};
constexpr sDutyCycleInstall kDutyCycleOrder[] = {
    {0, &kDutyIndex0}, {1, &kDutyIndex1}, {6, &kDutyIndex6}, {2, &kDutyIndex2}, {3, &kDutyIndex3},
    {4, &kDutyIndex4}, {5, &kDutyIndex5}, {7, &kDutyIndex7}, {8, &kDutyIndex3},
};

}  // namespace

const uint8_t kDefaultStatCsc[kStatCscBytes] = {
    0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0xdd, 0x03, 0xb2, 0x0b, 0x71, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0xa5, 0x08, 0xd1, 0x04, 0x8a, 0xf2,
    0x76, 0x0d, 0xe4, 0xe9, 0xa5, 0x08, 0x00, 0x00, 0xb0, 0x6f, 0x5d, 0x42, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x20, 0x00, 0x20, 0x00, 0x00};

const uint8_t kDefaultStatCsc2[kStatCsc2Bytes] = {
    0x00, 0x04, 0x00, 0x0a, 0x00, 0x02, 0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x20, 0x00, 0x20, 0x00, 0x00};

const uint8_t kDefaultStatColorHist[kStatColorHistBytes] = {
    0xdd, 0x00, 0xdf, 0x00, 0xe2, 0x00, 0xe4, 0x00, 0xe6, 0x00, 0xe8, 0x00, 0xea, 0x00, 0xed,
    0x00, 0xef, 0x00, 0xf2, 0x00, 0xf4, 0x00, 0xf6, 0x00, 0xf8, 0x00, 0xfb, 0x00, 0xfd, 0x00,
    0x00, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03,
    0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00};

const std::array<uint16_t, kStatGammaEntries>& DefaultStatGamma() {
  // A log2 curve: 32 codes an octave from 1 on, clipped at 255.
  static const std::array<uint16_t, kStatGammaEntries> table = [] {
    std::array<uint16_t, kStatGammaEntries> t{};
    t[0] = 0;
    t[1] = 16;
    for (unsigned i = 2; i < kStatGammaEntries; ++i) {
      t[i] = static_cast<uint16_t>(
          std::min(255.0, std::round(32.0 * std::log2(static_cast<double>(i)))));
    }
    return t;
  }();
  return table;
}

const std::array<uint16_t, kStatGammaEntries>& BaseGammaBt709() {
  // The ITU-R BT.709 transfer function over 256 steps, in 1/65280 of full scale.
  static const std::array<uint16_t, kStatGammaEntries> table = [] {
    std::array<uint16_t, kStatGammaEntries> t{};
    for (unsigned i = 0; i < kStatGammaEntries; ++i) {
      const double x = static_cast<double>(i) / 256.0;
      const double y = x < 0.018 ? 4.5 * x : 1.099 * std::pow(x, 0.45) - 0.099;
      t[i] = static_cast<uint16_t>(std::lround(65280.0 * y));
    }
    return t;
  }();
  return table;
}

void StatWindowDefault(const sDSCChannelInfo& info, uint16_t (&window)[4]) {
  uint32_t w = kDefaultWindowPercent;
  uint32_t h = kDefaultWindowPercent;
  if (info.hwInfoC == kHwWindowFromModule) {
    // A share past the whole frame would put the window's origin before the frame's.
    w = std::clamp<uint32_t>(info.hwInfoA, 1, 100);
    h = std::clamp<uint32_t>(info.hwInfoB, 1, 100);
  }
  window[0] = static_cast<uint16_t>((100 - w) * 1000 / 200);
  window[1] = static_cast<uint16_t>((100 - h) * 1000 / 200);
  window[2] = static_cast<uint16_t>(w * 1000 / 100);
  window[3] = static_cast<uint16_t>(h * 1000 / 100);
}

int CDSControllerSule::DefaultConfigurationSetup(sDSCChannelInfo* info) {
  const auto channel = static_cast<uint32_t>(info->channel);
  sDSCChannelInfoSule& sule = suleInfo[channel];
  int result = 0;
  if (info->sensorType != kSensorTypeTimeOfFlight) {
    sule.statGrid[0] = kStatGridCells;
    sule.statGrid[1] = kStatGridCells;
    StatWindowDefault(*info, sule.statWindow);
    DefaultSetupAE(channel);
    DefaultSetupAF(channel);
    DefaultSetupAWB(channel);
    DefaultSetupLSC(channel);
    DefaultSetupToneCurve(channel);
    if (CAlgoControlBayerProc* bayer = BayerProc()) {
      bayer->ALSCOperationModeSet(channel, 0);
      bayer->ALSEnableSet(channel, false, kAlsMethodDefault);
    }
    std::memcpy(&sule.cscConfig, kDefaultStatCsc, sizeof sule.cscConfig);
    std::memcpy(sule.csc2Config, kDefaultStatCsc2, sizeof sule.csc2Config);
    result = StatDefaultsApply(info);
  }
  for (const sDutyCycleInstall& install : kDutyCycleOrder) {
    const int installed = PipelineDutyCyclControlInit(channel, install.table->data(),
                                                      kDutyCycleBlocks, install.index);
    if (info->sensorType == kSensorTypeTimeOfFlight) {
      result = installed;
    }
  }
  return result;
}

int CDSControllerSule::ProcessingPipeInit(uint32_t channel, int /*mode*/) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr) {
    return -1;
  }
  sCICHwInfo hw;
  HwInfoQuery(info, &hw);
  CAlgoControlBayerProc* bayer = BayerProc();
  CAlgoControlNoiClrProc* noiClr = NoiClrProc();
  int result = -1;
  if (bayer != nullptr) {
    bayer->ComponentEnable(channel, kBayerDefectivePixels, true, true);
    bayer->ComponentEnable(channel, kBayerLocalToneMapping, info->bLtmEnable != 0, true);
    bayer->ComponentEnable(channel, kBayerFrontScaler, true, true);
    bayer->ComponentEnable(channel, kBayerComponent9, false, true);
    bayer->ComponentEnable(channel, kBayerComponent8, false, true);
    BayerBlackLevelSet(info, {0, 3, 1, 2});
    bayer->RNFEnable(channel, suleInfo[channel].switches[1] != 0, true);
    bayer->RNFBinningModeSet(channel, static_cast<uint8_t>(info->binningH),
                             static_cast<uint8_t>(info->binningV));
  }
  if (CDPCOrvak* dpc = suleInfo[channel].dpcFilter) {
    dpc->LowLightLuxSet(kLowLightLux, info->sensorId == kSensorIdLowLight);
  }
  if (bayer != nullptr) {
    bayer->SBSEnable(channel, info->bSbsStill != 0, true);
  }
  if (noiClr != nullptr) {
    noiClr->ComponentEnable(channel, kNoiClrGamma, true, true);
    std::array<uint16_t, kStatGammaEntries> gamma = BaseGammaBt709();
    noiClr->GammaMemAccess(channel, gamma.data(), 0, 0, kStatGammaEntries, true, true);
    noiClr->ComponentEnable(channel, kNoiClrComponent16, false, true);
    noiClr->ComponentEnable(channel, kNoiClrComponent17, false, true);
  } else {
    ProcessingAbsent("GammaMemAccess");
  }
  if (bayer != nullptr) {
    result = bayer->PDAFSensorSet(channel, info->pdafSensorInfo);
  } else {
    ProcessingAbsent("ProcessingPipeInit");
  }
  SensorNoiseModelsApply(info);
  return result;
}

void CDSControllerSule::SensorNoiseModelsApply(sDSCChannelInfo* info) {
  sSensorNoiseModel* models = info->sensorNoiseModels;
  if (models == nullptr) {
    return;
  }
  for (unsigned mode : kNoiseModelFallbacks) {
    if (models[mode].words[0] == 0 && models[0].words[0] != 0) {
      models[mode] = models[0];
    }
  }
  CNoiseModel* noise = CNoiseModel::instance;
  if (noise == nullptr) {
    return;
  }
  const auto camera = static_cast<uint8_t>(info->channel);
  const auto sensor = static_cast<uint32_t>(info->sensorId);
  const uint32_t mode = SensorConfigModeOf(info);
  // A mode past the models would read past the array: it takes mode 0's.
  const uint32_t m = mode < kSensorNoiseModels ? mode : 0;
  noise->SensorNoiseModelSet(camera, sensor, &models[0], 0, false);
  noise->SensorNoiseModelSet(camera, sensor, &models[m], m, false);
}

int CDSControllerSule::StaticDPCSetup(sDSCChannelInfo* info) {
  CICBase* capture = info->icFilter;
  if (capture == nullptr) {
    return -1;
  }
  const auto channel = static_cast<uint32_t>(info->channel);
  uint32_t config = info->configNum;
  if (info->quadraMode == 1 ||
      (info->quadraMode != 2 && info->ctxSwitchConfig != kNoConfiguration)) {
    config = info->ctxSwitchConfig;
  }
  sCImageSensorStaticDefecTableInfo table{};
  uint32_t count = 0;
  capture->SensorDefectTableGet(channel, config, &table, &count, nullptr, false);
  CAlgoControlBayerProc* bayer = BayerProc();
  if (bayer != nullptr) {
    bayer->DefectivePixelTableConfig(channel, table.table, table.bytes, kCaptureTypeStill, config);
  }
  sCImageSensorStaticDefecTableInfo current{};
  capture->SensorDefectTableGet(channel, info->configNum, &current, &count, nullptr,
                                info->bQuadraFullRes != 0);
  if (CDPCOrvak* dpc = suleInfo[channel].dpcFilter) {
    dpc->StaticDefectsTableSet(reinterpret_cast<const uint32_t*>(current.table), current.count);
  }
  if (bayer == nullptr) {
    return ProcessingAbsent("StaticDPCSetup");
  }
  return bayer->DefectivePixelTableConfig(channel, current.table, current.bytes,
                                          kCaptureTypePreview, info->configNum);
}

}  // namespace irisk
