// The base of the image-capture filters: the per-camera filters that drive a sensor and its module
// and stream its frames into the ISP. It serves a contiguous range of camera channels, from
// `firstChannel_`. Commands carry the system-wide channel as the caller gives it; the bind and
// channel operations convert it to the filter's own numbering.
//
// Every proxy posts one command to the filter's task and waits without limit (CaptureStop takes
// the caller's time-out, PostStreamingStart does not wait), and returns 0, or -1 when the command
// was refused; a few return the executor's result word, as they say. Addresses that a command
// carries must stay valid until it has run. The capture filter runs every command as it arrives;
// the apply-now flag still travels, from a trailing `applyNow`, else as 1.

#pragma once

#include "irisk/bases/CCommandProxy.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "vrm/io/CMultiFilter.h"

namespace irisk {

class CICBase : public CCommandProxy<vrm::CMultiFilter> {
 public:
  /// Each channel has one input port of 12 inputs and one output port of 14 outputs and
  /// `extraPools` + 1 pools.
  CICBase(const char* name, vrm::CObject* parent, int priority, uint64_t firstChannel,
          uint64_t channels, int extraPools);

  void Info() const override { vrm::CMultiFilter::Info(); }
  /// Starts the task's commands, then every channel in order; the last channel's result.
  int Start() override;
  /// Stops every channel in order, each without limit, then the task's commands.
  int Stop() override;

  /// The capture filter's own processing.
  virtual void Run() = 0;
  virtual int BindInput(uint64_t channel, uint64_t port, uint64_t input, vrm::CPipe* pipe);
  virtual int BindOutput(uint64_t channel, uint64_t port, uint64_t output, vrm::CPipe* pipe);
  virtual int BindBufferPool(uint64_t channel, uint64_t port, uint64_t index,
                             vrm::CBufferPool* pool);
  virtual int ChannelStart(uint64_t channel);
  virtual int ChannelStop(uint64_t channel, int timeout = vrm::kForever);
  virtual int PropertyWrite(uint64_t channel, uint32_t id, uint32_t value);
  /// `*value` goes to the filter and comes back with its answer.
  virtual int PropertyRead(uint64_t channel, uint32_t id, uint32_t* value);
  virtual void DMAInfo(uint64_t /*channel*/) {}
  /// The sensor of the channel; none here.
  virtual CImageSensor* ImageSensorGet(uint64_t /*channel*/) { return nullptr; }
  /// The controller sets it as it starts and stops the capture channel.
  virtual void ChannelActiveSet(bool active) { channelActive_ = active; }
  virtual void ChannelReset(uint64_t /*channel*/) {}

  uint64_t FirstChannel() const { return firstChannel_; }

  // Capture control.
  int Reset(uint64_t channel, bool applyNow);
  int ConfigurationGet(uint64_t channel, uint32_t index, sCICConfigurationGet* configuration,
                       eContextSwitchConfiguration context);
  int ConfigurationCurrentGet(uint64_t channel, uint32_t* index);
  int ConfigurationSet(uint64_t channel, uint32_t index, bool applyNow);
  /// `rect` may be null.
  int CaptureConfig(uint64_t channel, uint16_t width, uint16_t height, const sBTRect* rect,
                    uint16_t captureWidth, uint16_t captureHeight, bool applyNow);
  /// Runs every setting held back by its apply-now flag, in the order they came.
  int Trigger(uint64_t channel);
  int CaptureStart(uint64_t channel);
  /// Marks the start in the time profile and the host's trace first.
  int StreamingStart(uint64_t channel);
  /// `timeout` in ticks, -1 without limit; -1 when it ran out.
  int CaptureStop(uint64_t channel, int timeout);
  int StreamingModeSet(uint64_t channel, eStreamingMode mode, bool applyNow);
  int StreamingModeGet(uint64_t channel, eStreamingMode* mode, bool applyNow);
  int TestPatternConfig(uint64_t channel, uint16_t first, uint16_t second, bool applyNow);
  int HwInfoGet(uint64_t channel, sCICHwInfo* info, bool value);
  int InfoGet(uint64_t channel, sCICInfo* info);
  int ISPConfigured(uint64_t channel, bool configured);
  int HighFPSAFConfig(uint64_t channel, bool enable);
  int HighFPSAFRestoreAEEnable(uint64_t channel, bool enable);
  int MetaDataNVMEnable(uint64_t channel, bool enable);
  /// The size that the filter gives; 0 when it gives none.
  uint64_t MetaDataSizeGet(uint64_t channel);
  int InitFrameRateSet(uint64_t channel, uint32_t frameRate);
  int RegisterBankOpModeSet(uint64_t channel, eBankOpMode mode);
  int Zoom1xFESCropSet(uint64_t channel, const sBTRect* crop);
  int ZoomUpdate(uint64_t channel, sZoomParam* zoom);
  /// Posted on channel 0.
  int MultiCamZoomUpdate(uint8_t count, sMultiCamZoomCmdParam* params);
  int FSCLSizeSet(uint64_t channel, const sBTRect* rect, uint16_t width, uint16_t height);
  int ProcWindowSizeSet(uint64_t channel, eProcWindow window, const sBTRect* rect,
                        const sRectSize* size);
  int SetImageOrientation(uint64_t channel, int32_t orientation);
  int PreviewStreamSet(uint64_t channel, ePreviewStreamSel stream);
  int QudraFullResCaptureEnable(uint64_t channel, eCICQudraFullCaptureMode mode);
  int CaptureNow(uint64_t channel, const sCICCaptureNowOptions* options);
  int CreateNewConfig(uint64_t channel, uint8_t index, uint16_t first, uint16_t second,
                      uint16_t third, uint16_t fourth);
  int StatsUseSlinForBLC(uint64_t channel, bool enable);
  int QuadraFullResCaptureConfig(uint64_t channel, bool enable);
  int CapturePrepare(uint64_t channel, eCICStillCapturePrepareType type);
  int AFStatConfig(uint64_t channel, bool enable);
  int SBSEnable(uint64_t channel, bool enable);
  int VisionRawResizeEnable(uint64_t channel, bool enable);
  int Replay(uint64_t channel, const char* input, uint64_t size, bool enable,
             eReplayInputOption option, const char* metadata, vrm::CBuffer* firstBuffer,
             vrm::CBuffer* secondBuffer, const char* output);
  int ReplayPixelFormatGet(uint64_t channel, eFEPixelFormat* pixelFormat,
                           eFEPixelPackType* packType, bool* compression,
                           eDMACompandExpandType* companding);
  int ReplaySifDMAEn(uint64_t channel, bool enable);
  /// Leaves the command in the filter's mailbox and returns at once; the filter's outcome is not
  /// seen. The one record of these posts must not be reused before the filter has taken it.
  int PostStreamingStart(uint64_t channel);
  int MultiCamFOVDeltaSet(uint64_t channel, uint16_t first, uint16_t second);
  int PreviewScalerSet(uint64_t channel, uint8_t scaler);
  int CameraControlROISet(uint64_t channel, const sBTRect* roi);
  int InitSifrBufferConfig(uint64_t channel);
  /// The properties of the first `count` frames (at most 12); `params` may be null.
  int UBCaptureFramePropertySet(uint64_t channel, const uint8_t* values,
                                const sAWBReflowParam* params, uint8_t count);
  int VHDREnable(uint64_t channel, bool enable);
  /// `slaves` holds kMultiCamSlaves entries.
  int MasterSlaveParamsSet(uint64_t channel, sCICMasterParams master, uint8_t slaveCount,
                           const sCIspMultiCamSlaveConfig* slaves);
  int UseSingleHeightBuffers4SlavesSet(uint64_t channel, uint16_t value);
  int ImageRotationCorrectionGet(uint64_t channel, sImageRotationCorrection* correction);

  // Sensor: manual exposure.
  int ManualExposureTimeSet(uint64_t channel, uint32_t time, bool applyNow);
  int InitExposureTimeSet(uint64_t channel, uint32_t time, bool applyNow);
  int ManualAnalogGainSet(uint64_t channel, uint16_t gain, bool applyNow);
  int ManualSensorDigitalGainSet(uint64_t channel, uint16_t gain, bool applyNow);
  int ManualDigitalGainSet(uint64_t channel, uint16_t gain, bool applyNow);
  int ManualFrameRateSet(uint64_t channel, uint16_t frameRate, eCICManualFrameRateMode mode,
                         bool applyNow);
  int ManualExposureGainSet(uint64_t channel, uint32_t exposureTime, uint16_t analogGain,
                            uint16_t digitalGain, uint16_t secondGain, uint32_t frameRate,
                            uint32_t extra, bool applyNow);
  int ManualExposureGainProjectorSet(uint64_t channel, uint32_t exposureTime, uint16_t analogGain,
                                     uint16_t digitalGain, uint16_t secondGain, uint32_t frameRate,
                                     ProjectorMode* projector, uint32_t extra, bool applyNow);

  // Sensor: device, power and information.
  /// `*length` goes in and comes back as the executor's length.
  int DeviceNVMGet(uint64_t channel, eCICDevice device, uint8_t* buffer, uint32_t capacity,
                   uint32_t* length);
  int DeviceNVMReload(uint64_t channel, eCICDevice device, uint64_t first, uint64_t second);
  int WarmStartupSet(uint64_t channel, bool enable, bool applyNow);
  int SensorCustomSettingsSet(uint64_t channel, uint16_t count, const uint16_t* registers,
                              const uint8_t* values);
  int SensorTemperatureGet(uint64_t channel, sCICSensorTemp* temperature);
  int SensorFrameCntGet(uint64_t channel, sCICSensorFrameCnt* count);
  int SensorInterfaceConfig(uint64_t channel, eFEPixelFormat pixelFormat, eFEPixelPackType packType,
                            bool value, bool enable);
  int SetfileInfoSet(uint64_t channel, uint32_t first, uint32_t second);
  int ErrorCountGet(uint64_t channel, eCICErrorSource source, uint32_t* count);
  int DeviceReset(uint64_t channel, eCICDevice device);
  int SensorInstall(uint64_t channel, uint32_t index, CImageSensor* sensor);
  int SensorPublicKey(uint64_t channel, bool first, bool second, uint8_t* key, uint32_t* keyLength,
                      uint64_t size, uint8_t* signature, uint32_t value);
  int SensorFPDCGet(uint64_t channel, sCIspCmdChSensorFPDCGet* fpdc);
  int SensorHdrRatioSet(uint64_t channel, uint16_t ratio);
  int SensorBinningModeSet(uint64_t channel, eImageSensorBinningType mode);
  int SensorBinningModeSupportGet(uint64_t channel, uint32_t mode, uint32_t* supported);
  int SensorSecureBootSequenceSet(uint64_t channel, uint32_t first, uint32_t second);
  /// `applyNow` is any value but 0.
  int SensorEnableSideband(uint64_t channel, uint8_t enable, uint8_t applyNow);
  int NVStorageInfoGet(uint64_t channel, sCICNVStorageInfo* info);
  int SensorPowerOffCmd(uint64_t channel);
  int SensorPowerOnCmd(uint64_t channel);
  int PowerSupplyInfoGet(uint64_t channel, sCICPowerSupplyInfo* info);
  int SensorValidateConfig(uint64_t channel, uint32_t* result);
  int PowerSupplyValidateConfig(uint64_t channel, uint32_t* result);
  int DevAccessAllowed(uint64_t channel, uint32_t device, bool* allowed);
  int SensorInfoGet(uint64_t channel, sCICSensorInfo* info);
  int SensorStreamingStandby(uint64_t channel, bool standby);
  int WaitDeviceReady(uint64_t channel, eCICDevice device);
  int ModuleSerialNumReload(uint64_t channel, sCICModSerialNumber* serial);

  // Sensor: clocks and link frequencies. The selections return the executor's result word.
  int SensorCurrentMipiFreqGet(uint64_t channel, sCICCurrentMipi* current);
  int SensorMipiFrequencyGet(uint64_t channel, sCICMipiFreq* frequency, uint32_t index);
  int SensorMipiFreqSet(uint64_t channel, const sCICCmdSensorCurrentMipiFreqSet* command);
  int SensorCurrentMipiFrequencyTotalGet(uint64_t channel, sCICCurrCfgMIPITotal* total);
  int SensorCurrentChargePumpFreqGet(uint64_t channel, sCICCurrentChargePump* current);
  int SensorChargePumpFrequencyGet(uint64_t channel, sCICChargePumpFreq* frequency, uint32_t index);
  int SensorChargePumpFreqSet(uint64_t channel,
                              const sCICCmdSensorCurrentChargePumpFreqSet* command);
  int SensorCurrentChargePumpFrequencyTotalGet(uint64_t channel, sCICCurrCfgChargePumpTotal* total);
  int SensorCurrentAgileFreqArrayGet(uint64_t channel, sCICCurrentAgileFreqArray* current);
  int SensorCurrentAgileFreqArraySet(uint64_t channel,
                                     const sCIspCmdChCameraAgileFreqArraySet* command);
  int SensorAgileFreqArrayTotalGet(uint64_t channel, sCICAgileFreqArrayTotal* total);
  int SensorCurrentPixFreqGet(uint64_t channel, sCICCurrentPix* current);
  int SensorPixFrequencyGet(uint64_t channel, sCICPixFreq* frequency, uint32_t index);
  /// Returns the post's result, not the executor's.
  int SensorPixFreqSet(uint64_t channel, const sCICCmdSensorCurrentPixFreqSet* command);
  int SensorLpdpFrequencyGet(uint64_t channel, sCICLpdpFreq* frequency, uint32_t index);

  // Sensor: black level, calibration and characterisation.
  int SensorChareterizationSet(uint64_t channel, uint8_t index, const sSensorNoiseModel* model);
  int ISOChareterizationSet(uint64_t channel, uint8_t index, uint32_t first, uint32_t second);
  int ISOBaseGet(uint64_t channel, uint32_t index, uint32_t* base);
  int LSCTableSourceSet(uint64_t channel, uint8_t source);
  int SensorPerModuleLSCInfoGet(uint64_t channel, uint8_t* first, uint8_t* second, uint16_t* third);
  int SensorPerModuleLSCGet(uint64_t channel, uint8_t* first, uint8_t* second, float* third,
                            float* fourth);
  int SensorDefectTableGet(uint64_t channel, uint32_t index,
                           sCImageSensorStaticDefecTableInfo* info, uint32_t* result,
                           sCIspStaticDPCData* data, bool flag);
  int SensorBLCUpdateSuspend(uint64_t channel);
  int SensorBLCUpdateResume(uint64_t channel);
  int DynamicBLCEnable(uint64_t channel, bool enable);
  int DynamicBLCConfig(uint64_t channel, bool enable, uint8_t value);
  int SensorBLCReadEnable(uint64_t channel, bool enable);
  int SensorBlackLevelUpdate(uint64_t channel, uint16_t level);
  /// Returns the executor's result word.
  int SensorHsOutputLevelSet(uint64_t channel, uint16_t level);
  int CameraAlignmentCalSet(uint64_t channel, const void* data, uint64_t size);
  /// Fills the 40 bytes of `*sensor`.
  int PDAFInfoGet(uint64_t channel, int32_t index, PDAF::Sensor* sensor);
  int DistortionInfoGet(uint64_t channel, sCICCmdDistortionInfo* info, eICDistCalType type);
  int DistortionDataGet(uint64_t channel, sCICCmdDistortionData* data, eICDistCalType type);
  int CameraCalibrationDataSet(uint64_t channel, const sCameraCalibrationData* calibration);

  // Sensor: time-of-flight frames.
  int TofPreloadFrameSet(uint64_t channel, const sCIspTofBankCommandParams* bank,
                         const sCIspTofFrameConfig* frame);
  int TofFrameSet(uint64_t channel, const sCIspTofBankCommandParams* bank,
                  const sCIspTofFrameConfig* frame, uint32_t index);
  int TofOffsetFrameSet(uint64_t channel, const sCIspTofBankCommandParams* bank,
                        const sCIspTofBankXyShiftParams* shift, const uint8_t* offsets,
                        const sCIspTofGlobalConfig* global, uint32_t first, uint32_t second);
  int TofFrameSequenceSet(uint64_t channel, const sCIspTofFrameSequences* sequences);
  int TofComplianceModeSet(uint64_t channel, uint32_t mode, bool enable);
  int TofBuiltinSequenceSet(uint64_t channel, uint32_t first, uint32_t second, uint32_t third,
                            uint32_t fourth, uint32_t fifth);

  // Focus and stabilisation.
  int FocusPositionSet(uint64_t channel, uint32_t position, uint16_t value, bool applyNow);
  int FocusStepSizeSet(uint64_t channel, uint16_t step, bool applyNow);
  int FocusLimitsSet(uint64_t channel, uint16_t minimum, uint16_t maximum, bool applyNow);
  int FocusConfigGet(uint64_t channel, sCICFocusConfig* config);
  int FocusSoftLandingConfigSet(uint64_t channel, const sCICFocusSoftLandingConfig* config);
  int FocusSoftLandingConfigGet(uint64_t channel, sCICFocusSoftLandingConfig* config);
  int OisStatusGet(uint64_t channel, sCICOisStatus* status);
  int FocusDACLimitingEnable(uint64_t channel, bool enable, bool applyNow);
  /// `*result` takes the executor's result word.
  int FocusEnable(uint64_t channel, bool enable, uint16_t position, uint32_t* result,
                  bool applyNow);
  int FocusGravityZOverride(uint64_t channel, bool enable, int16_t gravity, bool applyNow);
  int CameraOisVideoExtendedStroke(uint64_t channel, bool enable);
  int NativeFocusLimitsSet(uint64_t channel, uint16_t minimum, uint16_t maximum, bool applyNow);
  /// The executor writes the three limits through the addresses.
  int NativeFocusLimitsGet(uint64_t channel, uint16_t* minimum, uint16_t* maximum, uint16_t* third,
                           bool applyNow);

  // Flash, torch and strobe.
  int LEDTorchSet(uint64_t channel, uint32_t level);
  int LEDIndicatorSet(uint64_t channel, uint8_t first, uint8_t second, uint8_t third);
  int LEDTurnOff(uint64_t channel);
  /// The post's result OR-ed with the executor's result word.
  int DoFlash(uint64_t channel, const sCICFlashParam* flash);
  int StrobeNTCStatusGet(uint64_t channel, uint8_t* status);
  int StrobeNTCStatusGetEnable(uint64_t channel, bool enable);
  int LEDParmsSet(uint64_t channel, uint16_t first, uint16_t second);
  int LEDTorchManualSet(uint64_t channel, uint16_t current);
  int LEDTorchColorModeSet(uint64_t channel, uint8_t mode, uint16_t current);
  int LEDTorchCurrentsGet(uint64_t channel, uint16_t* first, uint16_t* second);
  int LEDFlashlightSelectSet(uint64_t channel, uint32_t select);
  int LEDPreFlashCurrentSet(uint64_t channel, uint16_t first, uint16_t second);
  int LEDMainFlashCurrentSet(uint64_t channel, uint16_t first, uint16_t second);
  int LEDTorchCurrentSet(uint64_t channel, uint16_t first, uint16_t second);
  int LEDTotalStrobeOverrideSet(uint64_t channel, uint32_t first, uint32_t second);
  int LEDFlashlightCurrentSet(uint64_t channel, uint16_t first, uint16_t second);
  int LEDColorConfigParamsSet(uint64_t channel, uint16_t first, uint16_t second, uint16_t third,
                              void* params);
  int LEDLumaConfigParamsSet(uint64_t channel, uint16_t first, uint16_t second, void* params);
  int LEDPerModuleCalibDataSet(uint64_t channel, const void* data, uint64_t size);
  int ExternalStrobeParamGet(uint64_t channel, sExternalFlashParams* params);
  int ExternalStrobeParamSet(uint64_t channel, const sExternalFlashParams* params);

  // Status LED: no channel.
  int StatusLEDBrightnessManSet(uint16_t brightness);
  int StatusLEDBrightnessManGet(uint16_t* brightness);
  int StatusLEDDebugSet(uint8_t mode, uint16_t first, uint16_t second);

  // Projector.
  int ProjectorScriptSet(uint64_t channel, uint32_t first, uint32_t second);
  int ProjectorWDTSet(uint64_t channel, uint32_t timeout);
  int ProjectorForceOff(uint64_t channel);
  int ProjectorAllowOn(uint64_t channel);
  int ProjectorLUTSet(uint64_t channel, const ProjectorMode* mode, uint32_t index);
  int ProjectorSequenceSet(uint64_t channel, uint16_t* first, uint16_t* second);
  int ProjectorCalCurrentSet(uint64_t channel, uint32_t* current);
  int ProjectorSerialNumSet(uint64_t channel, uint32_t index, const void* serial, uint32_t length);
  int ProjectorTemperatureGet(uint64_t channel, sCICProjectorTemp* temperature);
  int ProjectorSpecGet(uint64_t channel, uint16_t* first, uint16_t* second, uint32_t* third,
                       uint32_t* fourth, uint32_t* fifth, uint16_t* sixth);
  int ProjectorRequest(uint64_t channel, uint32_t request, uint32_t value, uint32_t* first,
                       uint32_t* second, uint32_t* third, uint64_t size);
  int BrimselParamsSet(uint64_t channel, uint8_t* params, uint32_t length);
  int ProjectorUsageGet(uint64_t channel, sProjectorUsage* usage);
  /// These two: the post's result OR-ed with the executor's result word.
  int ProjectorChangeOTPPage(uint64_t channel, uint32_t page);
  int ProjectorEnableTestMode(uint64_t channel, bool enable);
  int ProjectorValidateConfig(uint64_t channel, int32_t index, uint32_t* result);
  int ProjectorHWTypeSet(uint64_t channel, uint32_t type);

 protected:
  const int extraPools_;
  uint8_t captureState_ = 0;  // the derived capture filter's
  const uint64_t firstChannel_;
  const uint64_t channels_;
  bool channelActive_ = false;

 private:
  /// A command whose record stays in the object after a post that does not wait.
  vrm::sCIOObjectCmd asyncCommand_{};
};

}  // namespace irisk
