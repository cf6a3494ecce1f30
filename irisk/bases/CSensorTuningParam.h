// One camera module's tuning answers: default tables, limits, knob mappings and small decision
// rules that the exposure, white-balance, noise, defect, shading, sharpening, focus-statistics and
// cropping code asks for. This generic set answers for a sensor without a class of its own; a
// sensor's class overrides what differs and falls back to these for the rest.
//
// The host may load a black-level curve through the channel properties 0xC00-0xC02, which the
// capture controller passes to PropertyWrite and PropertyRead: write 0xC01 = n, then 2n values of
// 0xC02 (x0, y0, x1, y1, ...), then 0xC00 = 1 to use it; read it back the same way.

#pragma once

#include <cstdint>

#include "irisk/abi/rect.h"
#include "irisk/bases/sensor_tuning_records.h"
#include "vrm/core/CObject.h"

namespace irisk {

class CImageSensor;
struct sMetaData;
struct sAntiFlickerTuningParamters;
struct sIspNrSharpeningTuning;
struct MasterSlaveAFEstimatorConfigParams;
enum eLuxScale : uint32_t;
enum eImageFlowConnectionType : uint32_t;

/// The generic focus-statistics configuration: the BT.709 luma weights in 1/16384, and neutral
/// values of ours for the focus search, until a sensor's tuning brings its own (a step of 20
/// micrometres in a linear model for every statistics configuration, and the tensor search's
/// threshold, limit and default position).
inline constexpr sAfStatsConfig DefaultAfStatsConfig() {
  sAfStatsConfig c{};
  c.bayer2Y[0] = 3483;
  c.bayer2Y[1] = 11718;
  c.bayer2Y[2] = 1183;
  c.tensorStepScale = 1000.0f;
  c.tensorWeight = 50;
  c.defaultMatrixPosition = 42;
  for (sAfBandPassBand& band : c.bandPass[0]) {
    band.searchStepBase = 20;
    band.searchSlope = 1.0f;
    band.searchStepScale = 1.0f;
  }
  return c;
}

class CSensorTuningParam : public vrm::CObject {
 public:
  static constexpr uint32_t kPropertyCurveEnable = 0xC00;
  static constexpr uint32_t kPropertyCurveCount = 0xC01;
  static constexpr uint32_t kPropertyCurvePoint = 0xC02;
  static constexpr int kNFCurvePoints = 65;

  CSensorTuningParam(const char* name, vrm::CObject* parent) : CObject(name, parent) {}
  ~CSensorTuningParam() override;

  /// A plain tuning object, every answer at its default.
  static CSensorTuningParam* Create(const char* name, vrm::CObject* parent);
  void SetImageSensorHandle(CImageSensor* sensor) { sensor_ = sensor; }

  virtual int MaxDG(int, uint32_t* out);
  virtual int MaxGainCap(int, uint32_t* out);
  virtual const sLuxCalcParams* LuxCalcParams();
  /// None by default.
  virtual const sAntiFlickerTuningParamters* FlickerParameters() { return nullptr; }
  virtual const sLSCModulationTable* LSCModulationTable();
  virtual const sLSCLuxModulationTable* LSCLuxModulationTable();
  virtual const sToneCurveLuxAdaptationTable* ToneCurveLuxAdapationTable();
  virtual const sToneCurveLuxAdaptationBias* ToneCurveLuxAdaptationTableBias();
  virtual const sAWBParameters* AWBParameters();
  /// Non-zero: no limit.
  /// 0 with the pair where the sensor has one; 0xFFFFFFFF and nothing written otherwise.
  virtual uint32_t ExposureLimit(int* low, int* high);
  virtual const sSNFSettings* SNFSettings();
  virtual const sTuningTable* RNFSettings();
  virtual const sTuningTable* SNFRadialGains();
  virtual int16_t BLCOffsetAdjustmentGet(const sMetaData*) { return 0; }
  virtual const sDPCSettings* DPCH6Settings();
  virtual const sDPCSettings* DPCH7Settings();
  /// 1 when the frame is small and short enough for the first defect mode, else 2.
  virtual void DPCSettings(uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint32_t e,
                           uint8_t* mode);
  /// `second` false selects the first table.
  virtual const sTuningTable* DPCLux2KnobTable(bool second);
  virtual const sTuningTable* DPCKnob2SettingsTable(bool second);
  virtual const sDemosaicParam* DemosaicParam();
  virtual const sTuningTable* YSharpeningParam();
  virtual const sTuningTable* CSParam();
  virtual const sTuningTable* CNRParam();
  virtual const sLuxAdaptationTable* LuxAdaptationTable(eLuxScale scale);
  virtual void ZeroBiasGet(uint16_t* bias, uint32_t* range);
  virtual const sTNRCoreParam* TNRCoreParam(uint32_t, bool);
  /// `first` true selects the first setting.
  virtual const sHRDConfig* HRDSetting(bool first);
  virtual const sRVFConfig* RVFSetting();
  virtual void NFSetting(uint32_t, uint16_t, bool computed, bool, bool strong, uint16_t gain,
                         sCLRProcNFConfig* config, uint8_t*, uint16_t* curve);
  virtual void NFSettingUlve(bool strong, sCLRProcNFConfigUlve* config);
  virtual const sTuningTable* FSCLSetting(uint32_t, uint16_t);
  /// The black-level curve properties; others are ignored.
  virtual void PropertyWrite(uint32_t property, uint32_t value);
  /// Leaves `value` alone for a property it does not answer.
  virtual void PropertyRead(uint32_t property, uint32_t* value);
  /// The tuning identifier, which names the sensor whose tuning this is.
  virtual uint32_t IDGet() const { return tuningId_; }
  virtual uint32_t SNFDefaultKnobGet() { return 128; }
  virtual void SNFKnobAdjust(const sMetaData* frame, bool flag, uint8_t& knob);
  virtual void CTFScaleFactorGet(bool, uint16_t gain, uint8_t* a, uint8_t* b, uint8_t* c,
                                 uint8_t* d);
  virtual uint32_t NoiseModelScaleFactorGet(bool first, bool, uint16_t);
  virtual void DynamicBLCSettingGet(uint16_t, bool* on);
  virtual int IsStaticDPCRequireForGeneralProcessing(uint16_t) { return 0; }
  /// Non-zero when the sensor's noise curve is merged from two curves.
  virtual uint8_t NoiseModelNonMonotonicGet() const { return 0; }
  /// How far the processing width is shifted down from the sensor's in a configuration.
  virtual uint8_t BinningShiftGet(uint32_t /*config*/) const { return 0; }
  /// The sensor-interface binning of a configuration: horizontal and vertical shifts and the
  /// binning mode word (none by default).
  virtual void SifBinParamGet(uint32_t /*config*/, uint32_t* hShift, uint32_t* vShift,
                              uint32_t* mode) const {
    *hShift = *vShift = *mode = 0;
  }
  /// Whether the sensor clamps black in a configuration (then no black level is measured).
  virtual bool BlackLevelClampGet(uint32_t /*config*/) const { return true; }
  /// The extra pedestal, 16-bit domain, that the tuning adds for a frame.
  virtual uint16_t PedestalGet(const sMetaData* /*frame*/) const { return 0; }
  /// Frames the measured black level is averaged over in a configuration, 1 to 64.
  virtual uint32_t BlackLevelHistoryGet(uint32_t /*config*/) const { return 1; }
  virtual void CCMLuxClipAdjust(uint16_t*) {}
  virtual int UseSecondaryStatAF(uint16_t) { return 0; }
  virtual void StatDecimationGet(uint16_t, uint16_t, uint8_t* x, uint8_t* y, bool);
  virtual int EnableSBS(uint16_t mode);
  virtual int EnableFHS(uint16_t mode);
  virtual const sCTFTuningParam* CTFTuningParamGet();
  virtual uint32_t EVMinusGet(eImageFlowConnectionType connection);
  virtual void CropOptionGet(uint16_t, bool* a, bool* b, uint16_t* c, uint16_t* d, uint16_t* e,
                             uint16_t* f);
  /// The configuration-parameter fields.
  virtual const uint32_t* IspConfigurationParamGet(uint16_t mode);
  virtual const sLSCPolynomialCoeff* LSCPolynomialCoeffGet(uint16_t);
  virtual void SensorCropLimitGet(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t* x, uint16_t* y);
  virtual void FusionPaddingRequirementGet(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t* x,
                                           uint16_t* y);
  virtual void SensorCropUseCaseGet(bool* on);
  virtual int AFFrameSkippingOverrideSupported(uint16_t mode);
  virtual int UseAlgoCtrlDecimation(uint16_t mode);
  virtual int EnableStaticCLUT();
  virtual const sBCFPurpleFringeCoeff* BCFPurpleFringeCoeffGet();
  virtual const sFocusPeakTrackingSpeedTable* PeakTrackingSpeedTable();
  /// One record shared by every object: SetAfStatsConfigBayer2YCoeff changes it for all.
  virtual sAfStatsConfig* GetAfStatsConfig();
  virtual void SetAfStatsConfigBayer2YCoeff(const int16_t* r, const int16_t* g, const int16_t* b);
  /// 1 after filling where the sensor has a focus estimator's defaults; 0 and nothing otherwise.
  virtual int MSEstimatorDefaultSlopeGet(float* slope);
  virtual int MSEstimatorDefaultOffsetGet(float* offset);
  virtual int MSEstimatorConfigGet(MasterSlaveAFEstimatorConfigParams* config);
  virtual void IspNrSharpeningGet(sIspNrSharpeningTuning* record, bool firstFlag, bool secondFlag,
                                  uint32_t firstValue, uint32_t secondValue, float ratio);
  /// Whether slow sync applies to this frame: only for some projects, when both exposure switches
  /// agree.
  virtual int IsSlowSyncEnabled(const sMetaData* metadata);
  virtual int SuperFrameCropGet(uint64_t, uint16_t, sBTRect*) { return 0; }
  virtual int EnableUltraWideGDC();
  virtual int GetHighQualitySensorRawRegion(uint16_t, sBTRect* region);

  /// The black-level offset at the frame's sensor gain, from the loaded curve when it is in use,
  /// else from `defaultCurve`.
  int16_t BLCOffsetAdjustmentGet(const sMetaData* metadata,
                                 const sBLCTuningCurvePoint* defaultCurve) const;

  bool CurveOverrideGet() const { return curveOverride_ != 0; }
  uint16_t CurvePointCountGet() const { return curveCount_; }

 protected:
  uint32_t tuningId_ = 0;

 private:
  void CurveCountWrite(uint32_t value);
  void CurveRelease();

  // The black-level curve that the host loads.
  uint16_t curveCount_ = 0;  // the arrays hold at least so many points
  uint16_t curveWrite_ = 0;
  uint16_t curveRead_ = 0;
  uint16_t* curveX_ = nullptr;
  int16_t* curveY_ = nullptr;
  uint8_t curveOverride_ = 0;

  // What IspConfigurationParamGet gives: the first three words; the tuning ID; a 16-bit value.
  uint32_t configParams_[3] = {0, 0, 1};
  uint16_t configValue_ = 0;

  CImageSensor* sensor_ = nullptr;
};

}  // namespace irisk
