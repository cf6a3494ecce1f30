// The base of the exposure filters: a multi-channel algorithm filter with the exposure command
// set. Every proxy posts one command for one channel to the filter's task and waits for it without
// limit; a setter whose last parameter is `applyNow` lets the filter keep it until the next frame.
// A getter writes its out-parameters only when the command ran. Addresses that a command carries
// (tables, bracketing records) must stay valid until it has run.

#pragma once

#include "irisk/bases/proxies/CAMFBase.h"
#include "irisk/bases/proxies/ae_commands.h"

namespace irisk {

class CAEBase : public CAMFBase {
 public:
  /// Each channel has one input port of 4 inputs and one output port of 1 output and 1 pool.
  CAEBase(const char* name, vrm::CObject* parent, int priority, uint64_t channels);

  bool ChannelInMF(uint64_t channel) const override { return channel < channels_; }
  void Info() const override { vrm::CMultiFilter::Info(); }

  virtual int ConvergenceSpeedSet(uint64_t channel, uint8_t longToShort, uint8_t shortToLong,
                                  bool applyNow);
  virtual int ConvergenceSpeedGet(uint64_t channel, uint8_t* longToShort, uint8_t* shortToLong);
  virtual int StabilityToUnstableSet(uint64_t channel, uint32_t frames, bool applyNow);
  virtual int StabilityToUnstableGet(uint64_t channel, uint32_t* frames);
  virtual int StabilityToStableSet(uint64_t channel, uint32_t frames, bool applyNow);
  virtual int StabilityToStableGet(uint64_t channel, uint32_t* frames);
  virtual int OutlierClipCountSet(uint64_t channel, uint32_t count, bool applyNow);
  virtual int OutlierClipCountGet(uint64_t channel, uint32_t* count);
  virtual int ExposureBiasSet(uint64_t channel, uint16_t bias, uint32_t aux, bool applyNow);
  virtual int ExposureBiasGet(uint64_t channel, uint16_t* bias);
  virtual int PreFrameSet(uint64_t channel, uint32_t frames, bool applyNow);
  virtual int PreFrameGet(uint64_t channel, uint32_t* frames);
  virtual int ManualExposureGainSet(uint64_t channel, uint32_t exposureTime, uint16_t analogGain,
                                    uint16_t digitalGain, uint16_t secondGain, uint32_t frameRate,
                                    uint32_t extra, bool applyNow);
  virtual int MaxIntegrationTimeSet(uint64_t channel, uint32_t time, bool applyNow);
  virtual int MaxIntegrationTimeGet(uint64_t channel, uint32_t* time);
  virtual int GainCapSet(uint64_t channel, uint32_t gain, bool applyNow);
  virtual int GainCapGet(uint64_t channel, uint32_t* gain);
  virtual int GainCapMinSet(uint64_t channel, uint32_t gain, bool applyNow);
  virtual int GainCapMinGet(uint64_t channel, uint32_t* gain);
  virtual int GainCapInIntegrationSet(uint64_t channel, uint32_t gain, bool applyNow);
  virtual int GainCapInIntegrationGet(uint64_t channel, uint32_t* gain);
  virtual int GainCapMinOffExpTimeSet(uint64_t channel, uint32_t time, bool applyNow);
  virtual int GainCapMinOffExpTimeGet(uint64_t channel, uint32_t* time);
  virtual int AGCSet(uint64_t channel, uint32_t gain, bool applyNow);
  virtual int AGCGet(uint64_t channel, uint32_t* gain);
  virtual int InitialEITSet(uint64_t channel, uint32_t eit, bool applyNow);
  virtual int TargetBrightnessSet(uint64_t channel, uint32_t target, bool applyNow);
  virtual int TargetBrightnessGet(uint64_t channel, uint32_t* target);
  virtual int EVMinusMinMaxSet(uint64_t channel, uint16_t minimum, uint16_t maximum, bool applyNow);
  virtual int EVMinusMinMaxGet(uint64_t channel, uint16_t* minimum, uint16_t* maximum);
  virtual int ExpGainTableSet(uint64_t channel, eCAETableType type, uint16_t count,
                              const sCAEExpGainEntry* entries, uint8_t source, bool applyNow);
  virtual int ExpGainTableGet(uint64_t channel, eCAETableType type, uint16_t* count,
                              sCAEExpGainEntry* entries, uint8_t* source);
  virtual int ConvSpeedSet(uint64_t channel, uint32_t first, uint32_t second, uint32_t third,
                           uint32_t fourth, bool applyNow);
  virtual int VirtualFrameSizeSet(uint64_t channel, uint32_t first, uint32_t second, uint32_t third,
                                  uint32_t fourth, bool applyNow);
  virtual int AGCsSet(uint64_t channel, uint32_t first, uint32_t second, bool applyNow);
  virtual int VirtualFrameOffsetsSet(uint64_t channel, uint32_t first, uint32_t second,
                                     bool applyNow);
  virtual int MinimumEITSet(uint64_t channel, uint32_t eit, bool applyNow);
  virtual int FlickerDetectionDataSet(uint64_t channel, uint32_t first, uint32_t second,
                                      bool applyNow);
  virtual int Configure(uint64_t channel, bool applyNow);
  virtual int EITBoundariesSet(uint64_t channel, eContextSwitchConfiguration configuration,
                               const sEITParams* params, bool applyNow);
  virtual int EITBoundariesUpdate(uint64_t channel, eContextSwitchConfiguration configuration,
                                  bool applyNow);
  virtual int ControlParamGet(uint64_t channel, sAEControlParam* params);
  virtual int MainFlashParamsSet(uint64_t channel, const sAEMainFlashParams* params, bool applyNow);
  virtual int MainFlashParamsGet(uint64_t channel, sAEMainFlashParams* params);
  virtual int LuxCalcParamsSet(uint64_t channel, const sLuxCalcParams* params, bool applyNow);
  virtual int BracketingParamsSet(uint64_t channel, const sAEBracketingParams* params,
                                  bool applyNow);
  virtual int UnifiedBracketingParamsSet(uint64_t channel, sAEUnifiedBracketingParams* params,
                                         bool applyNow);
  virtual int MultiChUnifiedBracketingParamsSet(uint64_t channel,
                                                sAEMultiChUnifiedBracketingParams* params,
                                                bool applyNow);
  virtual int ProjectorRepeatParamsSet(uint64_t channel,
                                       const sAEProjectorRepeatSequenceParams* params,
                                       bool applyNow);
  virtual int ManualFlashExposureSet(uint64_t channel, const sAEFlashManualExposure* exposure,
                                     bool applyNow);
  virtual int ContextSwitchConfig(uint64_t channel, eContextSwitchMode mode, bool applyNow);
  virtual int UpdateSuspendAutoResume(uint64_t channel, uint64_t master, uint64_t slave,
                                      bool applyNow);
  virtual int suspendMaskGet(uint64_t channel, uint8_t* mask);
  virtual int ConvergeAndSaveAEParams(uint64_t channel, bool fast, bool applyNow);
  virtual int IntegrationTimeSet(uint64_t channel, uint32_t time, bool applyNow);
  virtual int GainSet(uint64_t channel, uint16_t gain, bool applyNow);
  virtual int ManualModeSet(uint64_t channel, eAEManualMode mode, bool applyNow);
  virtual int OperationModeSet(uint64_t channel, eAEMode mode, bool applyNow);
  virtual int OperationModeGet(uint64_t channel, eAEMode* mode);
  virtual int PanoAELimitSet(uint64_t channel, int16_t high, int16_t low, bool applyNow);
  /// A hook of the derived exposure filters; posts nothing here.
  virtual void CaptureStartInit(uint64_t /*channel*/, uint32_t /*value*/) {}
  virtual int ConfigurationInfoSet(uint64_t channel, uint16_t blanking, bool flag, bool applyNow);

  int FdaeWeightMultiplierSet(uint64_t channel, int32_t multiplier, bool applyNow);
  int SlowSyncFlashSet(uint64_t channel, bool enable, bool applyNow);
  int SlowSyncFlashGet(uint64_t channel, bool* enable);
  int QELTStart(uint64_t channel, uint8_t mode, uint32_t first, uint32_t second, uint32_t third);
  int QELTStop(uint64_t channel);
  int StableGet(uint64_t channel, uint8_t* first, uint8_t* second, uint8_t* third);
  /// Posts 1 for any value but 0.
  int StageDetectEnableSet(uint64_t channel, uint8_t enable);
  int StageDetectEnableGet(uint64_t channel, uint8_t* enable);
  /// The sessions of the first `count` cameras (at most 6) from `list`; the others, or all when
  /// `list` is null, in none.
  int MultiCamSessionSet(uint64_t channel, uint8_t count, const uint8_t* list);

 protected:
  const uint64_t channels_;
};

}  // namespace irisk
