// The camera-control filters' start values: the exposure filter's boundaries and frame-length
// limits from the selected configuration, the defaults of each filter from the sensor's tuning,
// the host's switches of the control loops, and the colour calibration of every camera.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/algo/CAlgoControl.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/proxies/CAEBase.h"
#include "irisk/bases/proxies/CAFBase.h"
#include "irisk/bases/proxies/CAWBBase.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/CDSControllerBase.h"
#include "irisk/exposure/CAEOrvak.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/focus/CAFOrvak.h"
#include "irisk/lensshading/CLSC.h"
#include "irisk/services/CPipelineDecimationService.h"
#include "irisk/tone/CAEHdrExposureRatio.h"
#include "irisk/tone/CLTM.h"
#include "irisk/tone/CToneCurve.h"
#include "irisk/whitebalance/CAWBOrvak.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// The image flow's focus filter of the channel, of the generation that the flow makes.
CAFOrvak* FlowFocus(const CImageFlow* flow, uint32_t channel) {
  return flow != nullptr ? static_cast<CAFOrvak*>(flow->AFGet(ChannelIndex(channel))) : nullptr;
}

constexpr uint32_t kContextGainLimit = 0x4000;
constexpr uint32_t kHighFrameRate = 30720;  // 120 frames a second, 8.8
constexpr uint32_t kAEPropertyHighFrameRate = 0x108;
constexpr uint32_t kICPropertyDigitalGainCap = 0x50F;
constexpr uint32_t kBootArgClock = 5;
constexpr unsigned kAeTableTypes = 15;
constexpr unsigned kAeTableOwnType = 4;  // the channel's own table
constexpr uint16_t kUnity = 0x4000;      // 1.0 in 1/16384
constexpr uint32_t kDecimationPreviewSlot = 17;
constexpr eContextSwitchConfiguration kNoContext{~0u};
// The sensor whose exposure switches context at a set point, and that point.
constexpr int32_t kContextSwitchSensor = 0x149;
constexpr uint32_t kContextSwitchPoint = 50;

// Flash white-balance gains, 1/4096.
constexpr sBTRGB16 kFlashGains = {0x1AA0, 0x1000, 0x1940};
// The focus window of a fresh channel, thousandths of the frame.
constexpr sCIspRectNormalized kDefaultFocusWindow = {50, 50, 900, 900};

bool OnBoard9091() {
  const uint32_t board = vrm::CEnvironment::instance->PlatformId();
  return board == 90 || board == 91;
}

uint32_t ClockBootArgument() {
  uint32_t value = 0;
  if (vrm::CEnvironment::instance->BootArg(kBootArgClock, &value) != 0) {
    value = 0;
  }
  return value;
}

/// The exposure filter's boundary record of one context of a configuration.
sEITParams BoundaryRecord(uint32_t config, const sCICConfigurationGet& record, uint32_t gain,
                          uint32_t frameLength, uint32_t maxFrameLength) {
  sEITParams params{};
  params.reserved0 = config;
  params.lineLength = record.cfg1;
  params.frameLength = frameLength;
  params.maxFrameLength = maxFrameLength;
  params.minIntegrationTime = record.eitWord;
  params.reserved1[0] = 4;
  params.reserved1[1] = 3;
  params.maxAGC = 0x800;
  params.maxHighAGC = gain;
  params.pixelClock = record.pixelClock;
  // The configuration's further words, in the order the record takes them.
  static_assert(sizeof record.eitWords == 16);
  std::memcpy(&params.binningFactor, record.eitWords, sizeof record.eitWords);
  return params;
}

}  // namespace

int CDSControllerBase::AEConfigure(sDSCChannelInfo* info, uint32_t config,
                                   const void* configRecord) {
  const auto& record = *static_cast<const sCICConfigurationGet*>(configRecord);
  const uint32_t channel = info->channel;
  CAEBase* ae = info->aeFilter;
  int result = 0;
  auto keep = [&result](int status) { result |= status; };

  info->aeMaxGain = GetAEMaxGain(info, config);
  info->frameLengthMin = record.frameLength;
  info->frameLengthMax = base::WrappingMultiply<uint32_t>(record.frameLength, 2);
  const uint32_t clockArgument = ClockBootArgument();
  if (ae != nullptr) {
    const sEITParams context0 =
        BoundaryRecord(config, record, info->aeMaxGain, record.frameLength, info->frameLengthMax);
    keep(ae->EITBoundariesSet(channel, eContextSwitchConfiguration{0}, &context0, true));
    keep(ae->EITBoundariesUpdate(channel, eContextSwitchConfiguration{0}, true));
    for (unsigned type = 0; type < kAeTableTypes; ++type) {
      if (type != kAeTableOwnType) {
        keep(ae->ExpGainTableSet(channel, eCAETableType{type}, 0, nullptr, 0, true));
      }
    }
    if (info->bAeTable != 0) {
      sCAEExpGainEntry entries[kAeTableEntries] = {};
      const uint16_t count = std::min<uint16_t>(info->aeTableCount, kAeTableEntries);
      for (uint16_t i = 0; i < count; ++i) {
        entries[i] = {info->aeTable[i].integration, info->aeTable[i].gain, 0};
      }
      keep(ae->ExpGainTableSet(channel, eCAETableType{kAeTableOwnType}, count, entries, 0, true));
    } else {
      // Without a table of the sensor's the engine takes its built-in pair; left empty, its
      // lookup would have no knot to walk and the loop no gain to raise.
      keep(ae->ExpGainTableSet(channel, eCAETableType{kAeTableOwnType}, 0, nullptr, 0, true));
    }
    if (info->maxFrameRate > kHighFrameRate) {
      keep(ae->PropertyWrite(channel, kAEPropertyHighFrameRate, 14, -1));
    }
  }

  // Context switching, where the configuration has it.
  if (info->ctxSwitchConfig == kNoConfiguration) {
    info->bContextSwitch = 0;
    if (ae != nullptr) {
      keep(ae->ContextSwitchConfig(channel, kContextSwitchOff, true));
    }
  } else {
    info->bContextSwitch = info->sensorId == 0x164 && config == 0 && clockArgument == 0 ? 1 : 0;
    for (uint32_t context = 1; ae != nullptr && info->icFilter != nullptr && context <= 4;
         ++context) {
      sCICConfigurationGet other{};
      keep(info->icFilter->ConfigurationGet(channel, config, &other,
                                            eContextSwitchConfiguration{context}));
      info->aeGainLimit = std::min<uint64_t>(uint64_t{info->aeMaxGain} * (other.contextGain / 64),
                                             kContextGainLimit);
      uint32_t gain = std::max(info->aeMaxGain, info->aeGainLimit);
      if (context == 2 || context == 3) {
        gain *= 2;
      }
      uint32_t low = record.frameLength;  // contexts 1 and 4 keep context 0's pair
      uint32_t high = info->frameLengthMax;
      if (context == 2) {
        low = other.frameLength;
        high = base::WrappingMultiply<uint32_t>(other.frameLength, 2);
      } else if (context == 3) {
        low = other.frameLength;
        high = other.frameLength;
      }
      info->maxCtxWidth = std::max<uint64_t>(info->maxCtxWidth, other.rawWidth);
      info->maxCtxHeight = std::max<uint64_t>(info->maxCtxHeight, other.rawHeight);
      const sEITParams params = BoundaryRecord(config, other, gain, low, high);
      keep(ae->EITBoundariesSet(channel, eContextSwitchConfiguration{context}, &params, true));
    }
    if (ae != nullptr) {
      keep(ae->ContextSwitchConfig(channel, eContextSwitchMode{info->bContextSwitch}, true));
    }
  }
  if (info->sensorId != kContextSwitchSensor && ae != nullptr) {
    keep(ae->ContextSwitchConfig(channel, kContextSwitchOff, true));
  }
  if (OnBoard9091() && info->icFilter != nullptr) {
    keep(info->icFilter->PropertyWrite(channel, kICPropertyDigitalGainCap, 256));
  }
  return result;
}

int CDSControllerBase::AEMinMaxFrameRateSet(sDSCChannelInfo* info, uint32_t rate, bool isMaxRate) {
  const uint32_t channel = info->channel;
  if (info->aeFilter == nullptr || info->icFilter == nullptr) {
    return -1;
  }
  sCICConfigurationGet record{};
  int result = info->icFilter->ConfigurationGet(channel, info->configNum, &record, kNoContext);
  sAEControlParam control{};
  result |= info->aeFilter->ControlParamGet(channel, &control);
  if (result != 0) {
    return result;
  }
  uint64_t g = base::DivideOrZero<uint64_t>(uint64_t{record.pixelClock} * 256, record.cfg1);
  if ((info->sensorId == 0x303 || info->sensorId == 0x313) && info->configNum == 7) {
    g /= 2;
  }
  uint64_t frame = base::DivideOrZero<uint64_t>(g, rate);
  frame = std::max(frame, base::DivideOrZero<uint64_t>(g, record.maxFrameRate));
  frame = std::min(frame, base::DivideOrZero<uint64_t>(g, record.minFrameRate));
  if (info->sensorId == 0x1190) {
    frame = record.frameLength;
  }
  const auto f = static_cast<uint32_t>(std::min<uint64_t>(frame, UINT32_MAX));
  if (isMaxRate) {
    info->frameLengthMin = f;
    info->frameLengthMax = std::max(info->frameLengthMax, f);
  } else {
    info->frameLengthMax = f;
    info->frameLengthMin = std::min(f, info->frameLengthMin);
  }
  return info->aeFilter->VirtualFrameSizeSet(channel, control.virtFrmWidth, info->frameLengthMin,
                                             info->frameLengthMax, record.pixelClock, true);
}

int CDSControllerBase::DefaultSetupAE(uint32_t channel) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr || info->aeFilter == nullptr) {
    return -1;
  }
  CAEBase* ae = info->aeFilter;
  const uint32_t c = info->channel;
  int result = ae->StabilityToUnstableSet(c, 8, true);
  result |= ae->EVMinusMinMaxSet(c, 2083, 7692, true);
  result |= ae->ConvergenceSpeedSet(c, 128, 128, true);
  if (auto* tuning = const_cast<CSensorTuningParam*>(ChannelTuning(info)); tuning != nullptr) {
    if (const sLuxCalcParams* lux = tuning->LuxCalcParams(); lux != nullptr) {
      result |= ae->LuxCalcParamsSet(c, lux, true);
    }
    if (const sAntiFlickerTuningParamters* flicker = tuning->FlickerParameters();
        flicker != nullptr) {
      result |= OrvakExposure(info)->FlickerDetectionTuningParamsConfigure(c, flicker);
    }
  }
  if (info->sensorId == kContextSwitchSensor) {
    result |= OrvakExposure(info)->ContextSwitchTransitionPointSet(c, kContextSwitchPoint);
  }
  return result;
}

int CDSControllerBase::DefaultSetupAF(uint32_t channel) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr) {
    return -1;
  }
  // The sensor's tuning gives the focus filter its peak-tracking speeds.
  CAFOrvak* af = FlowFocus(imageFlow, channel);
  auto* tuning = const_cast<CSensorTuningParam*>(ChannelTuning(info));
  if (af != nullptr && tuning != nullptr && tuning->PeakTrackingSpeedTable() != nullptr) {
    af->FocusPeakTrackingSpeedTableSet(info->channel, tuning->PeakTrackingSpeedTable());
  }
  if (info->afWindow != nullptr) {
    *info->afWindow = kDefaultFocusWindow;
  }
  if (info->afFocusFlag != nullptr) {
    *info->afFocusFlag = 1;
  }
  return 0;
}

int CDSControllerBase::DefaultSetupAWB(uint32_t channel) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr || info->awbFilter == nullptr) {
    return 0;
  }
  // The image flow makes every white-balance filter of this generation.
  auto* awb = static_cast<CAWBOrvak*>(info->awbFilter);
  const uint32_t c = info->channel;

  // The sensor's own calibration, unless it has an absolute one (which the colour calibration
  // hand-over gives later); a sensor that reports nothing is taken as calibrated.
  uint16_t bias[4] = {kUnity, kUnity, kUnity, kUnity};
  sCICHwInfo hw{};
  if (info->icFilter != nullptr && info->icFilter->HwInfoGet(c, &hw, false) == 0 &&
      hw.absColorCalValid == 0) {
    std::copy(std::begin(hw.colorCal), std::end(hw.colorCal), bias);
  }
  int result = awb->SensorCalBiasSet(c, bias);
  for (uint32_t i = 0; i < channelCount; ++i) {
    if (awb->ChannelInMF(i)) {
      result |= awb->SensorCalBiasChannelSet(i, bias);
    }
  }

  auto* tuning = const_cast<CSensorTuningParam*>(ChannelTuning(info));
  if (const sAWBParameters* p = tuning != nullptr ? tuning->AWBParameters() : nullptr;
      p != nullptr) {
    result |= awb->CCMDesatThresholdSet(c, p->threshold[2], p->threshold[0], p->threshold[1]);
    result |= awb->PFMixThresholdSet(c, p->threshold[2], p->threshold[3]);
    result |= awb->FDAWBEnableSet(c, p->fdAWBEnable != 0);
    result |= awb->SpatialCCMEnableSet(c, p->spatialCCMEnable != 0);
    result |= awb->FlickerAWBEnableSet(c, p->flickerAWBEnable != 0);
    result |= awb->UnlockWPEnableSet(c, p->unlockWPEnable != 0);
    if (const sTuningCurvePoint* curve = p->lowLightWPBlending; curve != nullptr) {
      result |= awb->LowLightWPBlendingSet(c, curve->count, curve->x, curve->y);
    }
    if (const sTuningCurvePoint* curve = p->ccmStrength; curve != nullptr) {
      result |= awb->CCMStrengthTuningTableSet(c, curve->count, curve->x, curve->y);
    }
    result |= awb->CCMDesatForSkinEnableSet(c, p->skinDesatEnable != 0, p->skinDesatValue);
  }
  result |= awb->PreflashRunCntSet(c, 1, 1, true);
  result |= awb->GainsUnderFlashSet(c, &kFlashGains, true);
  return result;
}

int CDSControllerBase::DefaultSetupLSC(uint32_t channel) {
  const sDSCChannelInfo* info = Record(channel);
  if (info == nullptr || info->lscFilter == nullptr) {
    return 0;  // only a channel with a lens-shading filter has its defaults
  }
  CLSC* lsc = info->lscFilter;
  int result = lsc->LensShadingEnableSet(true, true);
  // A tuning without a modulation table still gets every adaptive-shading default.
  if (auto* tuning = const_cast<CSensorTuningParam*>(ChannelTuning(info));
      tuning != nullptr && tuning->LSCModulationTable() != nullptr) {
    result |= lsc->LensShadingModulationTableSet(tuning->LSCModulationTable(),
                                                 tuning->LSCLuxModulationTable(), true);
  }
  result |= lsc->ALSCOperationModeSet(kALSCAllTemperatures, true);
  result |= lsc->ALSCCTFilterSet(kALSCCTConverge, true);
  result |= lsc->ALSCCTThresholdSet(50, true);
  result |= lsc->ALSCCTConvSpeedSet(64, 256, true);
  result |= lsc->ALSEnableSet(false, kALSMethodPolynomial, true);
  if (result != 0) {
    VRM_LOG_WARNING("channel %u: a lens-shading default was refused\n", channel);
  }
  return 0;
}

int CDSControllerBase::DefaultSetupToneCurve(uint32_t channel) {
  const sDSCChannelInfo* info = Record(channel);
  if (info == nullptr || info->toneCurveFilter == nullptr) {
    return 0;
  }
  auto* tuning = const_cast<CSensorTuningParam*>(ChannelTuning(info));
  if (tuning == nullptr) {
    return 0;
  }
  CToneCurve* tone = info->toneCurveFilter;
  int result = 0;
  const sToneCurveLuxAdaptationTable* tables = tuning->ToneCurveLuxAdapationTable();
  const sToneCurveLuxAdaptationBias* biases = tuning->ToneCurveLuxAdaptationTableBias();
  if (tables != nullptr && biases != nullptr) {
    // The tuning's records are the host's layout; they are copied here, so alignment is ours.
    for (uint32_t i = 0; i < kToneCurveParams; ++i) {
      sToneCurveLuxAdapationTable table;
      sToneCurveLuxAdapationTableBias bias;
      std::memcpy(&table, tables->reserved[i], sizeof table);
      std::memcpy(&bias, biases->reserved[i], sizeof bias);
      result |= tone->LuxAdaptationTableSet(static_cast<eToneCurveParam>(i), &table, &bias);
    }
  }
  int low = 0;
  int high = 0;
  if (tuning->ExposureLimit(&low, &high) == 0) {
    result |= tone->PropertyWrite(kHdrPropertyMinRatio, static_cast<uint32_t>(low), vrm::kForever);
    result |= tone->PropertyWrite(kHdrPropertyMaxRatio, static_cast<uint32_t>(high), vrm::kForever);
  }
  return result;
}

int CDSControllerBase::AEEnable(uint32_t channel, bool on) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr || info->aeFilter == nullptr) {
    return -1;
  }
  info->aeEnabled = on ? 1 : 0;
  return on ? info->aeFilter->ChannelStart(info->channel)
            : info->aeFilter->ChannelStop(info->channel, -1);
}

int CDSControllerBase::AWBEnable(uint32_t channel, bool on) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr) {
    return -1;
  }
  info->awbEnabled = on ? 1 : 0;
  if (info->awbFilter == nullptr) {
    return 0;
  }
  return on ? info->awbFilter->ChannelStart(info->channel)
            : info->awbFilter->ChannelStop(info->channel, -1);
}

int CDSControllerBase::ToneCurveEnable(uint32_t channel, bool on) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr) {
    return -1;
  }
  info->toneCurveEnabled = on ? 1 : 0;
  if (info->bToneCurveViaLtm != 0) {
    if (info->ltmFilter == nullptr) {
      return -1;
    }
    return on ? info->ltmFilter->StartRGBToneCurve() : info->ltmFilter->StopRGBToneCurve();
  }
  if (info->toneCurveFilter == nullptr) {
    return -1;
  }
  return on ? info->toneCurveFilter->UpdateResume(true)
            : info->toneCurveFilter->UpdateSuspend(true);
}

int CDSControllerBase::LTMRGBToneCurveEnable(uint32_t channel, bool on) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr || info->ltmFilter == nullptr || algoControl == nullptr) {
    return -1;
  }
  int result = info->ltmFilter->EnableRGBToneCurve(on);
  result |= algoControl->LTMRGBToneCurveEnable(info->channel, on);
  const bool free = info->toneCurveEnabled != 0 && info->toneCurveLock == 0;
  if (on) {
    if (free) {
      if (info->toneCurveFilter != nullptr) {
        result |= info->toneCurveFilter->UpdateSuspend(true);
      }
      result |= info->ltmFilter->StartRGBToneCurve();
    }
  } else {
    if (free && info->toneCurveFilter != nullptr) {
      result |= info->toneCurveFilter->UpdateResume(true);
    }
    result |= info->ltmFilter->StopRGBToneCurve();
  }
  return result;
}

int CDSControllerBase::AFOneShot(uint32_t channel) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr || info->afFilter == nullptr || info->icFilter == nullptr) {
    return -1;
  }
  info->icFilter->HighFPSAFRestoreAEEnable(info->channel,
                                           info->aeEnabled == 0 || info->aeRestore != 0);
  return info->afFilter->OneShot(info->channel, true);
}

// The generation's focus operations, on the focus filter that the image flow holds for the
// channel (it makes only that generation's); without one, -1.
int CDSControllerBase::AFPeakTrackingEnable(uint32_t channel, bool on) {
  CAFOrvak* af = FlowFocus(imageFlow, channel);
  return af != nullptr ? af->PeakTrackingEnable(ChannelIndex(channel), on, true) : -1;
}
int CDSControllerBase::AFPeakTrackingStart(uint32_t channel, uint32_t a, uint32_t b) {
  CAFOrvak* af = FlowFocus(imageFlow, channel);
  return af != nullptr ? af->PeakTrackingStart(ChannelIndex(channel), a, b, true) : -1;
}
int CDSControllerBase::AFFocusModeSet(uint32_t channel, uint16_t mode) {
  CAFOrvak* af = FlowFocus(imageFlow, channel);
  return af != nullptr ? af->FocusModeSet(ChannelIndex(channel), mode, true) : -1;
}
int CDSControllerBase::AFFocusModeGet(uint32_t channel, uint16_t* mode) {
  CAFOrvak* af = FlowFocus(imageFlow, channel);
  return af != nullptr ? af->FocusModeGet(ChannelIndex(channel), mode, true) : -1;
}
int CDSControllerBase::AFMatrixModeConfigSet(uint32_t channel,
                                             const sCIspCmdOrvakChAFMatrixModeConfigSet* payload) {
  CAFOrvak* af = FlowFocus(imageFlow, channel);
  return af != nullptr ? af->MatrixModeConfigSet(ChannelIndex(channel), payload, true) : -1;
}
int CDSControllerBase::AFMatrixModeConfigGet(uint32_t channel,
                                             sCIspCmdOrvakChAFMatrixModeConfigGet* payload) {
  CAFOrvak* af = FlowFocus(imageFlow, channel);
  return af != nullptr ? af->MatrixModeConfigGet(ChannelIndex(channel), payload, true) : -1;
}
int CDSControllerBase::AFMatrixModeDebugGet(uint32_t channel,
                                            sCIspCmdOrvakChAFMatrixModeDebugGet* payload) {
  CAFOrvak* af = FlowFocus(imageFlow, channel);
  return af != nullptr ? af->MatrixModeDebugGet(ChannelIndex(channel), payload, true) : -1;
}
int CDSControllerBase::AFOverrideFocusPos(uint32_t channel, uint16_t position) {
  CAFOrvak* af = FlowFocus(imageFlow, channel);
  return af != nullptr ? af->FocusPosOverride(ChannelIndex(channel), position, true) : -1;
}

int CDSControllerBase::GetAbsColorCalBias(const sDSCChannelInfo* info, const sCICHwInfo* hw,
                                          uint16_t* lowRg, uint16_t* lowBg, uint16_t* highRg,
                                          uint16_t* highBg) {
  const uint16_t* source = nullptr;
  const bool overridden = info->bAbsColorCalOverride != 0;
  if (overridden) {
    source = info->absColorCalOverride;
  } else if (hw->absColorCalValid != 0) {
    source = hw->absColorCal;
  } else {
    return 0;
  }
  uint16_t* const out[4] = {lowRg, lowBg, highRg, highBg};
  static constexpr const char* kDefaulted[4] = {
      "WARNING: lowCCTrgBias defaulted to 1.0\n", "WARNING: lowCCTbgBias defaulted to 1.0\n",
      "WARNING: hiCCTrgBias defaulted to 1.0\n", "WARNING: hiCCTbgBias defaulted to 1.0\n"};
  for (unsigned i = 0; i < 4; ++i) {
    *out[i] = kUnity;
    if (info->bIdealColorCal == 0) {
      continue;
    }
    // The host sets the ideal values and may set one to 0: that bias defaults as for a zero
    // source instead of dividing by it.
    if (source[i] == 0 || info->idealColorCal[i] == 0) {
      Print("%s", kDefaulted[i]);
      continue;
    }
    const uint32_t bias = uint32_t{source[i]} * kUnity / info->idealColorCal[i];
    *out[i] = static_cast<uint16_t>(std::min<uint32_t>(bias, 0xFFFF));
  }
  if (overridden) {
    const uint16_t* abs = hw->absColorCal;
    const uint16_t* over = info->absColorCalOverride;
    const uint16_t* ideal = info->idealColorCal;
    Print("WARNING: Overriding absolute color cal from NVM\n");
    Print("abs nvm:   %04x  %04x  %04x  %04x  %04x\n", abs[0], abs[1], abs[2], abs[3],
          hw->absColorCalValid);
    Print("abs over:  %04x  %04x  %04x  %04x  %04x\n", over[0], over[1], over[2], over[3],
          info->bAbsColorCalOverride);
    Print("ideal:     %04x  %04x  %04x  %04x  %04x\n", ideal[0], ideal[1], ideal[2], ideal[3],
          info->bIdealColorCal);
    Print("biases:    %04x  %04x  %04x  %04x\n", *lowRg, *lowBg, *highRg, *highBg);
  }
  return 1;
}

// The three calibration hand-overs go to the white-balance filter, for every camera of its
// multi-camera frame: the channels that it serves. A channel without the filter has nothing to
// receive them.
template <typename Function>
int CDSControllerBase::ForEachColorCalPeer(const sDSCChannelInfo* info, Function function) const {
  int result = 0;
  for (uint32_t c = 0; c < channelCount; ++c) {
    const sDSCChannelInfo* peer = Record(c);
    if (peer != nullptr && peer->awbFilter == info->awbFilter) {
      const int status = function(c, *peer);
      if (result == 0) {
        result = status;
      }
    }
  }
  return result;
}

int CDSControllerBase::ConfigABSColorCal(sDSCChannelInfo* info) {
  if (info->awbFilter == nullptr) {
    return 0;
  }
  // The image flow makes every white-balance filter of this generation.
  auto* awb = static_cast<CAWBOrvak*>(info->awbFilter);
  return ForEachColorCalPeer(info, [&](uint32_t c, const sDSCChannelInfo& peer) {
    sCICHwInfo hw{};
    uint16_t bias[4] = {};
    if (peer.icFilter == nullptr || peer.bSensorPresent == 0 ||
        peer.icFilter->HwInfoGet(c, &hw, false) != 0 ||
        GetAbsColorCalBias(&peer, &hw, &bias[0], &bias[1], &bias[2], &bias[3]) != 1) {
      return 0;
    }
    int status = 0;
    if (c == info->channel) {
      status = awb->SensorCalBiasSet(c, bias);
    }
    const int channelStatus = awb->SensorCalBiasChannelSet(c, bias);
    return status != 0 ? status : channelStatus;
  });
}

int CDSControllerBase::ConfigDualColorReCalData(sDSCChannelInfo* info) {
  if (info->awbFilter == nullptr) {
    return 0;
  }
  auto* awb = static_cast<CAWBOrvak*>(info->awbFilter);
  return ForEachColorCalPeer(info, [&](uint32_t c, const sDSCChannelInfo& peer) {
    sCICHwInfo hw{};
    if (peer.icFilter == nullptr || peer.bSensorPresent == 0 ||
        peer.icFilter->HwInfoGet(c, &hw, false) != 0 || hw.reCalMode == 0) {
      return 0;
    }
    const uint16_t* first = hw.reCalMode == 2 ? hw.reCal : hw.absColorCal;
    const uint16_t values[4] = {first[0], first[1], hw.reCal[2], hw.reCal[3]};
    return awb->MultiSensorColorCalAbsSet(c, values);
  });
}

int CDSControllerBase::GetIdealColorCalData(sDSCChannelInfo* info) {
  if (info->awbFilter == nullptr) {
    return 0;
  }
  auto* awb = static_cast<CAWBOrvak*>(info->awbFilter);
  int lastHadIdeal = 0;
  ForEachColorCalPeer(info, [&](uint32_t c, const sDSCChannelInfo& peer) {
    const uint16_t none[4] = {};
    lastHadIdeal = peer.bIdealColorCal != 0;
    return awb->SensorCalIdealChannelSet(c, lastHadIdeal != 0 ? peer.idealColorCal : none);
  });
  return lastHadIdeal;
}

int CDSControllerBase::PipelineDutyCyclControlInit(uint32_t channel, const sDutyCycleEntry* entries,
                                                   uint32_t count, int rateSelector) {
  CPipelineDecimationService* service = CPipelineDecimationService::instance;
  if (service == nullptr) {
    return -1;
  }
  int result = 0;
  int selector = rateSelector;  // the service may update it
  for (uint32_t i = 0; i < count; ++i) {
    int unused = -1;
    if (service->AddOrModifyOneConfig(entries[i].slot, channel, entries[i].run, entries[i].cycle,
                                      unused, selector) == -1) {
      VRM_ERROR("Duty cycle control configuration failed!\n");
      result = -1;
    }
  }
  if (previewFrameRate != noPreviewFrameRate && selector != 0) {
    static constexpr uint32_t kBase[4] = {1, 240, 60, 120};
    const uint32_t fps = previewFrameRate >> 8;
    const uint32_t base = selector >= 1 && selector <= 3 ? kBase[selector] : 1;
    int unused = -1;
    if (service->AddOrModifyOneConfig(kDecimationPreviewSlot, channel, 1,
                                      base::DivideOrZero(base, fps), unused, selector) == -1) {
      VRM_ERROR("Duty cycle control configuration failed!\n");
      result = -1;
    }
  }
  return result;
}

}  // namespace irisk
