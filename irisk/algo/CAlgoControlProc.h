// The adapters through which the command controller programs a channel's raw processing, noise
// and colour processing and back-end scaler: each maps the controller's channel to an algorithm
// control and its channel, translates component numbers where it has its own numbering, and
// forwards each call to the operation of the same name, whose sender posts it to the algorithm
// control's task. They hold no settings.
//
// Forwarding: a setter goes to the primary and then the secondary handle at the mapped index and
// returns the OR of their statuses (0 with neither); a getter goes to the primary alone (0 without
// it). `PropertyRead` without a primary answers -1.
#pragma once

#include <cstdint>

#include "irisk/algo/CAlgoControl.h"
#include "vrm/core/CObject.h"

namespace irisk {

/// 0: one algorithm control per channel; anything else: one for all channels.
enum eAlgoControlMapping : uint32_t {
  kAlgoControlMappingPerChannel = 0,
  kAlgoControlMappingShared = 1,
};

class CAlgoControlProcBase : public vrm::CObject {
 public:
  CAlgoControlProcBase(const char* name, vrm::CObject* parent, uint64_t handleCount,
                       eAlgoControlMapping mapping);
  ~CAlgoControlProcBase() override;

  virtual int32_t MapComponent(int32_t component) const = 0;
  virtual void MapChannel(uint64_t channel, uint64_t* index, uint64_t* mappedChannel) const;
  /// An index at or above the handle count is ignored.
  virtual void InitHandle(uint64_t index, CAlgoControl* first, CAlgoControl* second);
  virtual int ComponentEnable(uint64_t /*channel*/, int32_t /*component*/, bool /*enable*/,
                              bool /*flag*/) {
    return 0;
  }
  virtual int ComponentRegionSet(uint64_t /*channel*/, int32_t /*component*/,
                                 const sBTRect* /*region*/, bool /*flag*/) {
    return 0;
  }
  virtual int PropertyWrite(uint64_t channel, uint32_t property, uint32_t value);
  virtual int PropertyRead(uint64_t channel, uint32_t property, uint32_t* value);

  uint64_t HandleCountGet() const { return handleCount_; }

 protected:
  /// Both handles, statuses ORed.
  template <typename Operation>
  int Forward(uint64_t channel, Operation&& operation) const {
    uint64_t index = 0;
    uint64_t mapped = 0;
    MapChannel(channel, &index, &mapped);
    if (index >= handleCount_) {
      return 0;
    }
    int result = 0;
    if (CAlgoControl* first = primaryHandles_[index]) {
      result = operation(*first, mapped);
    }
    if (CAlgoControl* second = secondaryHandles_[index]) {
      result |= operation(*second, mapped);
    }
    return result;
  }
  /// The primary handle alone.
  template <typename Operation>
  int ForwardPrimary(uint64_t channel, Operation&& operation) const {
    uint64_t index = 0;
    uint64_t mapped = 0;
    MapChannel(channel, &index, &mapped);
    CAlgoControl* first = index < handleCount_ ? primaryHandles_[index] : nullptr;
    return first != nullptr ? operation(*first, mapped) : 0;
  }

 private:
  CAlgoControl** primaryHandles_;
  CAlgoControl** secondaryHandles_;
  eAlgoControlMapping mapping_;
  uint64_t handleCount_;
};

/// Defective pixels, black level, the raw noise filter, the front scaler, the phase-detection
/// sensor, lens shading and adaptive shading, SBS.
class CAlgoControlBayerProc : public CAlgoControlProcBase {
 public:
  using CAlgoControlProcBase::CAlgoControlProcBase;

  int32_t MapComponent(int32_t component) const override;
  int ComponentEnable(uint64_t channel, int32_t component, bool enable, bool flag) override;
  int ComponentRegionSet(uint64_t channel, int32_t component, const sBTRect* region,
                         bool flag) override;

  int DPCEnable(uint64_t channel, bool enable, bool flag);
  int DefectivePixelTableConfig(uint64_t channel, const void* table, uint32_t size, uint32_t type,
                                uint32_t tag);
  int BLCConfig(uint64_t channel, uint32_t colour, uint16_t gain, uint32_t black0, uint32_t black1,
                uint32_t level3, uint32_t white, uint32_t bits);
  int RNFEnable(uint64_t channel, bool enable, bool flag);
  int RNFOptCenterSet(uint64_t channel, uint16_t x, uint16_t y);
  int RNFRadiusScaleSet(uint64_t channel, uint16_t scale);
  int RNFBinningModeSet(uint64_t channel, uint8_t h, uint8_t v);
  int RNFKnobGainAdaptationEnable(uint64_t channel, bool enable);
  int RNFKnobGainAdaptationTableSet(uint64_t channel, uint16_t count, uint16_t* gains,
                                    uint8_t* knobs);
  int RNFRadialGainsInit(uint64_t channel, uint16_t* gains);
  int RNFKnobSet(uint64_t channel, uint8_t knob);
  int RNFKnobGainAdaptationTableGet(uint64_t channel, uint16_t* count, uint16_t* gains,
                                    uint8_t* knobs);
  int RNFKnobGet(uint64_t channel, uint8_t* knob);
  int FSCLCropSet(uint64_t channel, sBTRect* crop);
  int FSCLOutputSizeSet(uint64_t channel, uint16_t width, uint16_t height);
  int PDAFSensorSet(uint64_t channel, const void* sensor);
  int LsParamsFullImageSet(uint64_t channel, const void* config, uint32_t length);
  int FlashLsParamsFullImageSet(uint64_t channel, const void* config, uint32_t length);
  int LSParamsCroppedImageSet(uint64_t channel, const void* params);
  int LensShadingModeSet(uint64_t channel, uint32_t mode);
  int ALSEnableSet(uint64_t channel, bool enable, uint32_t method);
  int ALSCOperationModeSet(uint64_t channel, uint32_t mode);
  int ALSPolynomialTableSet(uint64_t channel, uint8_t row, uint8_t count, uint32_t value,
                            const int64_t* coefficients);
  int ALSTestPatternSet(uint64_t channel, uint32_t pattern, bool flag);
  int ALS2ProfileSet(uint64_t channel, const void* profile);
  int ALSFastmodeEnable(uint64_t channel, bool enable);
  int FlashLSCEnable(uint64_t channel, bool enable);
  /// Only the first switch goes on; no layer below takes the second.
  int SBSEnable(uint64_t channel, bool enable, bool second);
};

/// The temporal filter and its buffers, noise and chroma-noise filters, lux adaptation, gamma,
/// colour conversion, thumbnails, local tone mapping.
class CAlgoControlNoiClrProc : public CAlgoControlProcBase {
 public:
  using CAlgoControlProcBase::CAlgoControlProcBase;

  int32_t MapComponent(int32_t component) const override;
  int ComponentEnable(uint64_t channel, int32_t component, bool enable, bool flag) override;
  int ComponentRegionSet(uint64_t channel, int32_t component, const sBTRect* region,
                         bool flag) override;

  int TFConfig(uint64_t channel, uint16_t s0, uint16_t s1, bool configSwitch, bool flag);
  int BufConfig(uint64_t channel, void* buffer0, uint32_t size0, void* buffer1, uint32_t size1,
                uint16_t width, uint16_t height, uint16_t stride, uint32_t format, bool flag);
  int TFEnable(uint64_t channel, bool enable, bool flag);
  int TFTNRAverageEnable(uint64_t channel, uint32_t enable, uint32_t mode);
  int TFTNRAverageFrameCountSet(uint64_t channel, uint32_t count);
  int NFKnobSet(uint64_t channel, uint8_t knob);
  int CNFKnobSet(uint64_t channel, uint8_t knob);
  int CNFEnable(uint64_t channel, bool enable, bool alt);
  int NFKnobGet(uint64_t channel, uint8_t* knob);
  int CNFKnobGet(uint64_t channel, uint8_t* knob);
  int LuxAdaptationSuspend(uint64_t channel, eLATableID id);
  int LuxAdaptationResume(uint64_t channel, eLATableID id);
  int LuxAdaptationTableSet(uint64_t channel, eLATableID id, sLATable* table, sLATableBias* bias);
  int LuxAdaptationInputModeSet(uint64_t channel, eLuxScale scale);
  int LuxAdaptationOpModeSet(uint64_t channel, eLATableID id, uint32_t mode);
  int LuxAdaptationTableGet(uint64_t channel, eLATableID id, sLATable* table, sLATableBias* bias);
  int LuxAdaptationInputModeGet(uint64_t channel, eLuxScale* scale);
  int SubBlockLock(uint64_t channel, int32_t component, bool lock, bool flag);
  int GammaMemAccess(uint64_t channel, uint16_t* table, uint16_t start, uint16_t read,
                     uint16_t count, bool select, bool flag);
  int CSCCoefficientsSet(uint64_t channel, const int16_t* coefficients, uint32_t flow, bool flag);
  int CSCConfigSet(uint64_t channel, const void* settings, uint32_t flow, bool flag);
  int ThumbnailConfigSet(uint64_t channel, const sCLRProcHITHThumbnailConfig* config, bool flag);
  int LTMGridConfig(uint64_t channel, int32_t a, int32_t b, uint16_t c, uint16_t d, bool flag);
  int LTMCompGainConfig(uint64_t channel, uint16_t a, uint16_t b, bool flag);
  int HITHBufferSizeGet(uint64_t channel, uint32_t* size);
};

/// The back-end outputs, crops, sharpness and interleave. Components are not its to switch.
class CAlgoControlBESProc : public CAlgoControlProcBase {
 public:
  using CAlgoControlProcBase::CAlgoControlProcBase;

  int32_t MapComponent(int32_t /*component*/) const override { return 0; }
  virtual int InterleaveSet(uint32_t value, uint32_t channel);

  int OutputSizeSet(uint64_t channel, uint16_t width, uint16_t height, uint16_t extra,
                    uint16_t bufferWidth, uint16_t bufferHeight, uint32_t output);
  int OutputFormatSet(uint64_t channel, uint32_t format, uint32_t pack, uint32_t output, bool flag);
  int ScalerCropSet(uint64_t channel, sBTRect* crop, uint32_t output);
  int ChromaSampleOffsetSet(uint64_t channel, uint8_t h, uint8_t v, uint32_t output);
  int Zoom1xCropSet(uint64_t channel, sBTRect* crop, uint8_t index);
  int ScalerSharpnessKnobSet(uint64_t channel, uint8_t knob);
  int ScalerSharpnessKnobGet(uint64_t channel, uint8_t* knob);
  int OutputStreamEnable(uint64_t channel, uint32_t output, bool enable, uint32_t frame);
};

}  // namespace irisk
