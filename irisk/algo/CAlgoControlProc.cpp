// The component adapters: channel and component mapping, and forwarding to the algorithm control.
#include "irisk/algo/CAlgoControlProc.h"

#include <cstring>

namespace irisk {

namespace {

template <typename T>
T** HandleArray(uint64_t count) {
  T** handles = new T*[count];
  std::memset(handles, 0, count * sizeof(T*));
  return handles;
}

/// Adapter component numbers 1 to 19 of the Bayer adapter, index 0 unused.
constexpr int32_t kBayerComponents[] = {4, 1, 4, 5, 8,  11, 12, 4,  13, 2,
                                        4, 3, 8, 9, 10, 15, 14, 17, 18, 19};
constexpr int32_t kBayerDefault = 4;
/// Numbers 17 to 23 of the noise and colour adapter; 1 to 16 map to 21 to 36.
constexpr int32_t kNoiClrUpper[] = {43, 37, 38, 39, 40, 41, 42};
constexpr int32_t kNoiClrDefault = 20;

}  // namespace

CAlgoControlProcBase::CAlgoControlProcBase(const char* name, vrm::CObject* parent,
                                           uint64_t handleCount, eAlgoControlMapping mapping)
    : CObject(name, parent),
      primaryHandles_(HandleArray<CAlgoControl>(handleCount)),
      secondaryHandles_(HandleArray<CAlgoControl>(handleCount)),
      mapping_(mapping),
      handleCount_(handleCount) {}

CAlgoControlProcBase::~CAlgoControlProcBase() {
  delete[] primaryHandles_;
  delete[] secondaryHandles_;
}

void CAlgoControlProcBase::MapChannel(uint64_t channel, uint64_t* index,
                                      uint64_t* mappedChannel) const {
  const bool perChannel = mapping_ == kAlgoControlMappingPerChannel;
  *index = perChannel ? channel : 0;
  *mappedChannel = perChannel ? 0 : channel;
}

void CAlgoControlProcBase::InitHandle(uint64_t index, CAlgoControl* first, CAlgoControl* second) {
  if (index >= handleCount_) {
    return;
  }
  primaryHandles_[index] = first;
  secondaryHandles_[index] = second;
}

int CAlgoControlProcBase::PropertyWrite(uint64_t channel, uint32_t property, uint32_t value) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.PropertyWrite(m, property, value);
  });
}

int CAlgoControlProcBase::PropertyRead(uint64_t channel, uint32_t property, uint32_t* value) {
  uint64_t index = 0;
  uint64_t mapped = 0;
  MapChannel(channel, &index, &mapped);
  CAlgoControl* first = index < handleCount_ ? primaryHandles_[index] : nullptr;
  return first != nullptr ? first->PropertyRead(mapped, property, value) : -1;
}

int32_t CAlgoControlBayerProc::MapComponent(int32_t component) const {
  return component >= 1 && component <= 19 ? kBayerComponents[component] : kBayerDefault;
}

int CAlgoControlBayerProc::ComponentEnable(uint64_t channel, int32_t component, bool enable,
                                           bool flag) {
  const int32_t mapped = MapComponent(component);
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.ComponentEnable(m, mapped, enable, flag);
  });
}

int CAlgoControlBayerProc::ComponentRegionSet(uint64_t channel, int32_t component,
                                              const sBTRect* region, bool flag) {
  const int32_t mapped = MapComponent(component);
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.ComponentRegionSet(m, mapped, region, flag);
  });
}

int CAlgoControlBayerProc::SBSEnable(uint64_t channel, bool enable, bool /*second*/) {
  return Forward(channel,
                 [&](CAlgoControl& algo, uint64_t m) { return algo.SBSEnable(m, enable); });
}

int CAlgoControlBayerProc::DPCEnable(uint64_t channel, bool enable, bool flag) {
  return Forward(channel,
                 [&](CAlgoControl& algo, uint64_t m) { return algo.DPCEnable(m, enable, flag); });
}

int CAlgoControlBayerProc::DefectivePixelTableConfig(uint64_t channel, const void* table,
                                                     uint32_t size, uint32_t type, uint32_t tag) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.DefectivePixelTableConfig(m, table, size, type, tag);
  });
}

int CAlgoControlBayerProc::BLCConfig(uint64_t channel, uint32_t colour, uint16_t gain,
                                     uint32_t black0, uint32_t black1, uint32_t level3,
                                     uint32_t white, uint32_t bits) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.BLCConfig(m, colour, gain, black0, black1, level3, white,
                          static_cast<uint16_t>(bits));
  });
}

int CAlgoControlBayerProc::RNFEnable(uint64_t channel, bool enable, bool flag) {
  return Forward(channel,
                 [&](CAlgoControl& algo, uint64_t m) { return algo.RNFEnable(m, enable, flag); });
}

int CAlgoControlBayerProc::RNFOptCenterSet(uint64_t channel, uint16_t x, uint16_t y) {
  return Forward(channel,
                 [&](CAlgoControl& algo, uint64_t m) { return algo.RNFOptCenterSet(m, x, y); });
}

int CAlgoControlBayerProc::RNFRadiusScaleSet(uint64_t channel, uint16_t scale) {
  return Forward(channel,
                 [&](CAlgoControl& algo, uint64_t m) { return algo.RNFRadiusScaleSet(m, scale); });
}

int CAlgoControlBayerProc::RNFBinningModeSet(uint64_t channel, uint8_t h, uint8_t v) {
  return Forward(channel,
                 [&](CAlgoControl& algo, uint64_t m) { return algo.RNFBinningModeSet(m, h, v); });
}

int CAlgoControlBayerProc::RNFKnobGainAdaptationEnable(uint64_t channel, bool enable) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.RNFKnobGainAdaptationEnable(m, enable);
  });
}

int CAlgoControlBayerProc::RNFKnobGainAdaptationTableSet(uint64_t channel, uint16_t count,
                                                         uint16_t* gains, uint8_t* knobs) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.RNFKnobGainAdaptationTableSet(m, count, gains, knobs);
  });
}

int CAlgoControlBayerProc::RNFRadialGainsInit(uint64_t channel, uint16_t* gains) {
  return Forward(channel,
                 [&](CAlgoControl& algo, uint64_t m) { return algo.RNFRadialGainsInit(m, gains); });
}

int CAlgoControlBayerProc::RNFKnobSet(uint64_t channel, uint8_t knob) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) { return algo.RNFKnobSet(m, knob); });
}

int CAlgoControlBayerProc::RNFKnobGainAdaptationTableGet(uint64_t channel, uint16_t* count,
                                                         uint16_t* gains, uint8_t* knobs) {
  return ForwardPrimary(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.RNFKnobGainAdaptationTableGet(m, count, gains, knobs);
  });
}

int CAlgoControlBayerProc::RNFKnobGet(uint64_t channel, uint8_t* knob) {
  return ForwardPrimary(channel,
                        [&](CAlgoControl& algo, uint64_t m) { return algo.RNFKnobGet(m, knob); });
}

int CAlgoControlBayerProc::FSCLCropSet(uint64_t channel, sBTRect* crop) {
  return Forward(channel,
                 [&](CAlgoControl& algo, uint64_t m) { return algo.FSCLCropSet(m, crop); });
}

int CAlgoControlBayerProc::FSCLOutputSizeSet(uint64_t channel, uint16_t width, uint16_t height) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.FSCLOutputSizeSet(m, width, height);
  });
}

int CAlgoControlBayerProc::PDAFSensorSet(uint64_t channel, const void* sensor) {
  return Forward(channel,
                 [&](CAlgoControl& algo, uint64_t m) { return algo.PDAFSensorSet(m, sensor); });
}

int CAlgoControlBayerProc::LsParamsFullImageSet(uint64_t channel, const void* config,
                                                uint32_t length) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.LsParamsFullImageSet(m, config, length);
  });
}

int CAlgoControlBayerProc::FlashLsParamsFullImageSet(uint64_t channel, const void* config,
                                                     uint32_t length) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.FlashLsParamsFullImageSet(m, config, length);
  });
}

int CAlgoControlBayerProc::LSParamsCroppedImageSet(uint64_t channel, const void* params) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.LSParamsCroppedImageSet(m, params);
  });
}

int CAlgoControlBayerProc::LensShadingModeSet(uint64_t channel, uint32_t mode) {
  return Forward(channel,
                 [&](CAlgoControl& algo, uint64_t m) { return algo.LensShadingModeSet(m, mode); });
}

int CAlgoControlBayerProc::ALSEnableSet(uint64_t channel, bool enable, uint32_t method) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.ALSEnableSet(m, enable, method);
  });
}

int CAlgoControlBayerProc::ALSCOperationModeSet(uint64_t channel, uint32_t mode) {
  return Forward(
      channel, [&](CAlgoControl& algo, uint64_t m) { return algo.ALSCOperationModeSet(m, mode); });
}

int CAlgoControlBayerProc::ALSPolynomialTableSet(uint64_t channel, uint8_t row, uint8_t count,
                                                 uint32_t value, const int64_t* coefficients) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.ALSPolynomialTableSet(m, row, count, value, coefficients);
  });
}

int CAlgoControlBayerProc::ALSTestPatternSet(uint64_t channel, uint32_t pattern, bool flag) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.ALSTestPatternSet(m, pattern, flag);
  });
}

int CAlgoControlBayerProc::ALS2ProfileSet(uint64_t channel, const void* profile) {
  return Forward(channel,
                 [&](CAlgoControl& algo, uint64_t m) { return algo.ALS2ProfileSet(m, profile); });
}

int CAlgoControlBayerProc::ALSFastmodeEnable(uint64_t channel, bool enable) {
  return Forward(channel,
                 [&](CAlgoControl& algo, uint64_t m) { return algo.ALSFastmodeEnable(m, enable); });
}

int CAlgoControlBayerProc::FlashLSCEnable(uint64_t channel, bool enable) {
  return Forward(channel,
                 [&](CAlgoControl& algo, uint64_t m) { return algo.FlashLSCEnable(m, enable); });
}

int32_t CAlgoControlNoiClrProc::MapComponent(int32_t component) const {
  if (component >= 1 && component <= 16) {
    return component + 20;
  }
  if (component >= 17 && component <= 23) {
    return kNoiClrUpper[component - 17];
  }
  return kNoiClrDefault;
}

int CAlgoControlNoiClrProc::ComponentEnable(uint64_t channel, int32_t component, bool enable,
                                            bool flag) {
  const int32_t mapped = MapComponent(component);
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.ComponentEnable(m, mapped, enable, flag);
  });
}

int CAlgoControlNoiClrProc::ComponentRegionSet(uint64_t channel, int32_t component,
                                               const sBTRect* region, bool flag) {
  const int32_t mapped = MapComponent(component);
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.ComponentRegionSet(m, mapped, region, flag);
  });
}

int CAlgoControlNoiClrProc::SubBlockLock(uint64_t channel, int32_t component, bool lock,
                                         bool flag) {
  const int32_t mapped = MapComponent(component);
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.SubBlockLock(m, mapped, lock, flag);
  });
}

int CAlgoControlNoiClrProc::TFConfig(uint64_t channel, uint16_t s0, uint16_t s1, bool configSwitch,
                                     bool flag) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.TFConfig(m, s0, s1, configSwitch, flag);
  });
}

int CAlgoControlNoiClrProc::BufConfig(uint64_t channel, void* buffer0, uint32_t size0,
                                      void* buffer1, uint32_t size1, uint16_t width,
                                      uint16_t height, uint16_t stride, uint32_t format,
                                      bool flag) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.BufConfig(m, buffer0, size0, buffer1, size1, width, height, stride, format, flag);
  });
}

int CAlgoControlNoiClrProc::TFEnable(uint64_t channel, bool enable, bool flag) {
  return Forward(channel,
                 [&](CAlgoControl& algo, uint64_t m) { return algo.TFEnable(m, enable, flag); });
}

int CAlgoControlNoiClrProc::TFTNRAverageEnable(uint64_t channel, uint32_t enable, uint32_t mode) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.TFTNRAverageEnable(m, enable, mode);
  });
}

int CAlgoControlNoiClrProc::TFTNRAverageFrameCountSet(uint64_t channel, uint32_t count) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.TFTNRAverageFrameCountSet(m, count);
  });
}

int CAlgoControlNoiClrProc::NFKnobSet(uint64_t channel, uint8_t knob) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) { return algo.NFKnobSet(m, knob); });
}

int CAlgoControlNoiClrProc::CNFKnobSet(uint64_t channel, uint8_t knob) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) { return algo.CNFKnobSet(m, knob); });
}

int CAlgoControlNoiClrProc::CNFEnable(uint64_t channel, bool enable, bool alt) {
  return Forward(channel,
                 [&](CAlgoControl& algo, uint64_t m) { return algo.CNFEnable(m, enable, alt); });
}

int CAlgoControlNoiClrProc::NFKnobGet(uint64_t channel, uint8_t* knob) {
  return ForwardPrimary(channel,
                        [&](CAlgoControl& algo, uint64_t m) { return algo.NFKnobGet(m, knob); });
}

int CAlgoControlNoiClrProc::CNFKnobGet(uint64_t channel, uint8_t* knob) {
  return ForwardPrimary(channel,
                        [&](CAlgoControl& algo, uint64_t m) { return algo.CNFKnobGet(m, knob); });
}

int CAlgoControlNoiClrProc::LuxAdaptationSuspend(uint64_t channel, eLATableID id) {
  return Forward(channel,
                 [&](CAlgoControl& algo, uint64_t m) { return algo.LuxAdaptationSuspend(m, id); });
}

int CAlgoControlNoiClrProc::LuxAdaptationResume(uint64_t channel, eLATableID id) {
  return Forward(channel,
                 [&](CAlgoControl& algo, uint64_t m) { return algo.LuxAdaptationResume(m, id); });
}

int CAlgoControlNoiClrProc::LuxAdaptationTableSet(uint64_t channel, eLATableID id, sLATable* table,
                                                  sLATableBias* bias) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.LuxAdaptationTableSet(m, id, table, bias);
  });
}

int CAlgoControlNoiClrProc::LuxAdaptationInputModeSet(uint64_t channel, eLuxScale scale) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.LuxAdaptationInputModeSet(m, scale);
  });
}

int CAlgoControlNoiClrProc::LuxAdaptationOpModeSet(uint64_t channel, eLATableID id, uint32_t mode) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.LuxAdaptationOpModeSet(m, id, mode);
  });
}

int CAlgoControlNoiClrProc::LuxAdaptationTableGet(uint64_t channel, eLATableID id, sLATable* table,
                                                  sLATableBias* bias) {
  return ForwardPrimary(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.LuxAdaptationTableGet(m, id, table, bias);
  });
}

int CAlgoControlNoiClrProc::LuxAdaptationInputModeGet(uint64_t channel, eLuxScale* scale) {
  return ForwardPrimary(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.LuxAdaptationInputModeGet(m, scale);
  });
}

int CAlgoControlNoiClrProc::GammaMemAccess(uint64_t channel, uint16_t* table, uint16_t start,
                                           uint16_t read, uint16_t count, bool select, bool flag) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.GammaMemAccess(m, table, start, read, count, select, flag);
  });
}

int CAlgoControlNoiClrProc::CSCCoefficientsSet(uint64_t channel, const int16_t* coefficients,
                                               uint32_t flow, bool flag) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.CSCCoefficientsSet(m, coefficients, flow, flag);
  });
}

int CAlgoControlNoiClrProc::CSCConfigSet(uint64_t channel, const void* settings, uint32_t flow,
                                         bool flag) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.CSCConfigSet(m, settings, flow, flag);
  });
}

int CAlgoControlNoiClrProc::ThumbnailConfigSet(uint64_t channel,
                                               const sCLRProcHITHThumbnailConfig* config,
                                               bool flag) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.ThumbnailConfigSet(m, config, flag);
  });
}

int CAlgoControlNoiClrProc::LTMGridConfig(uint64_t channel, int32_t a, int32_t b, uint16_t c,
                                          uint16_t d, bool flag) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.LTMGridConfig(m, a, b, c, d, flag);
  });
}

int CAlgoControlNoiClrProc::LTMCompGainConfig(uint64_t channel, uint16_t a, uint16_t b, bool flag) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.LTMCompGainConfig(m, a, b, flag);
  });
}

int CAlgoControlNoiClrProc::HITHBufferSizeGet(uint64_t channel, uint32_t* size) {
  return Forward(channel,
                 [&](CAlgoControl& algo, uint64_t m) { return algo.HITHBufferSizeGet(m, size); });
}

int CAlgoControlBESProc::InterleaveSet(uint32_t value, uint32_t channel) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.InterleaveSet(value, static_cast<uint32_t>(m));
  });
}

int CAlgoControlBESProc::OutputSizeSet(uint64_t channel, uint16_t width, uint16_t height,
                                       uint16_t extra, uint16_t bufferWidth, uint16_t bufferHeight,
                                       uint32_t output) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.OutputSizeSet(m, width, height, extra, bufferWidth, bufferHeight, output);
  });
}

int CAlgoControlBESProc::OutputFormatSet(uint64_t channel, uint32_t format, uint32_t pack,
                                         uint32_t output, bool flag) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.OutputFormatSet(m, format, pack, output, flag);
  });
}

int CAlgoControlBESProc::ScalerCropSet(uint64_t channel, sBTRect* crop, uint32_t output) {
  return Forward(
      channel, [&](CAlgoControl& algo, uint64_t m) { return algo.ScalerCropSet(m, crop, output); });
}

int CAlgoControlBESProc::ChromaSampleOffsetSet(uint64_t channel, uint8_t h, uint8_t v,
                                               uint32_t output) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.ChromaSampleOffsetSet(m, h, v, output);
  });
}

int CAlgoControlBESProc::Zoom1xCropSet(uint64_t channel, sBTRect* crop, uint8_t index) {
  return Forward(
      channel, [&](CAlgoControl& algo, uint64_t m) { return algo.Zoom1xCropSet(m, crop, index); });
}

int CAlgoControlBESProc::ScalerSharpnessKnobSet(uint64_t channel, uint8_t knob) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.ScalerSharpnessKnobSet(m, knob);
  });
}

int CAlgoControlBESProc::ScalerSharpnessKnobGet(uint64_t channel, uint8_t* knob) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.ScalerSharpnessKnobGet(m, knob);
  });
}

int CAlgoControlBESProc::OutputStreamEnable(uint64_t channel, uint32_t output, bool enable,
                                            uint32_t frame) {
  return Forward(channel, [&](CAlgoControl& algo, uint64_t m) {
    return algo.OutputStreamEnable(m, output, enable, frame);
  });
}

}  // namespace irisk
