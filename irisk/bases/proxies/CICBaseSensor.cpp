// The image-capture proxies that address the sensor and its module as a device.

#include <cstring>

#include "irisk/bases/proxies/CICBase.h"

namespace irisk {
namespace {

/// The post's status, or the executor's result word when the command ran.
int ResultOf(int status, uint32_t result) {
  return status == 0 ? static_cast<int>(result) : status;
}

}  // namespace

int CICBase::ManualExposureTimeSet(uint64_t channel, uint32_t time, bool applyNow) {
  return postArgs<ic_cmd::ManualExposureTimeSet>(channel, applyNow, time);
}

int CICBase::InitExposureTimeSet(uint64_t channel, uint32_t time, bool applyNow) {
  return postArgs<ic_cmd::InitExposureTimeSet>(channel, applyNow, time);
}

int CICBase::ManualAnalogGainSet(uint64_t channel, uint16_t gain, bool applyNow) {
  return postArgs<ic_cmd::ManualAnalogGainSet>(channel, applyNow, gain);
}

int CICBase::ManualSensorDigitalGainSet(uint64_t channel, uint16_t gain, bool applyNow) {
  return postArgs<ic_cmd::ManualSensorDigitalGainSet>(channel, applyNow, gain);
}

int CICBase::ManualDigitalGainSet(uint64_t channel, uint16_t gain, bool applyNow) {
  return postArgs<ic_cmd::ManualDigitalGainSet>(channel, applyNow, gain);
}

int CICBase::ManualFrameRateSet(uint64_t channel, uint16_t frameRate, eCICManualFrameRateMode mode,
                                bool applyNow) {
  return postArgs<ic_cmd::ManualFrameRateSet>(channel, applyNow, frameRate, mode);
}

int CICBase::ManualExposureGainSet(uint64_t channel, uint32_t exposureTime, uint16_t analogGain,
                                   uint16_t digitalGain, uint16_t secondGain, uint32_t frameRate,
                                   uint32_t extra, bool applyNow) {
  // The fifth parameter travels ahead of the fourth.
  return postArgs<ic_cmd::ManualExposureGainSet>(channel, applyNow, exposureTime, analogGain,
                                                 secondGain, digitalGain, frameRate, extra);
}

int CICBase::ManualExposureGainProjectorSet(uint64_t channel, uint32_t exposureTime,
                                            uint16_t analogGain, uint16_t digitalGain,
                                            uint16_t secondGain, uint32_t frameRate,
                                            ProjectorMode* projector, uint32_t extra,
                                            bool applyNow) {
  // As ManualExposureGainSet, with the projector's mode last.
  return postArgs<ic_cmd::ManualExposureGainProjectorSet>(channel, applyNow, exposureTime,
                                                          analogGain, secondGain, digitalGain,
                                                          frameRate, extra, projector);
}

int CICBase::DeviceNVMGet(uint64_t channel, eCICDevice device, uint8_t* buffer, uint32_t capacity,
                          uint32_t* length) {
  sICDeviceNVMGetArgs args{
      .device = device, .buffer = buffer, .capacity = capacity, .length = *length};
  const int result = post<ic_cmd::DeviceNVMGet>(channel, true, &args);
  *length = static_cast<uint32_t>(args.length);
  return result;
}

int CICBase::DeviceNVMReload(uint64_t channel, eCICDevice device, uint64_t first, uint64_t second) {
  return postArgs<ic_cmd::DeviceNVMReload>(channel, true, device, first, second);
}

int CICBase::WarmStartupSet(uint64_t channel, bool enable, bool applyNow) {
  return postArgs<ic_cmd::WarmStartupSet>(channel, applyNow, enable);
}

int CICBase::SensorCustomSettingsSet(uint64_t channel, uint16_t count, const uint16_t* registers,
                                     const uint8_t* values) {
  return postArgs<ic_cmd::SensorCustomSettingsSet>(channel, true, count, registers, values);
}

int CICBase::SensorTemperatureGet(uint64_t channel, sCICSensorTemp* temperature) {
  return postArgs<ic_cmd::SensorTemperatureGet>(channel, true, temperature);
}

int CICBase::SensorFrameCntGet(uint64_t channel, sCICSensorFrameCnt* count) {
  return postArgs<ic_cmd::SensorFrameCntGet>(channel, true, count);
}

int CICBase::SensorInterfaceConfig(uint64_t channel, eFEPixelFormat pixelFormat,
                                   eFEPixelPackType packType, bool value, bool enable) {
  constexpr uint32_t kOff = 0;
  constexpr uint32_t kFormat1Mode = 1;
  constexpr uint32_t kOtherMode = 2;
  const uint32_t mode = !enable ? kOff : pixelFormat == 1 ? kFormat1Mode : kOtherMode;
  return postArgs<ic_cmd::SensorInterfaceConfig>(channel, true, pixelFormat, packType, mode,
                                                 static_cast<uint8_t>(value));
}

int CICBase::SetfileInfoSet(uint64_t channel, uint32_t first, uint32_t second) {
  return postArgs<ic_cmd::SetfileInfoSet>(channel, true, first, second);
}

int CICBase::ErrorCountGet(uint64_t channel, eCICErrorSource source, uint32_t* count) {
  return postArgs<ic_cmd::ErrorCountGet>(channel, true, source, count);
}

int CICBase::DeviceReset(uint64_t channel, eCICDevice device) {
  return postArgs<ic_cmd::DeviceReset>(channel, true, device);
}

int CICBase::SensorInstall(uint64_t channel, uint32_t index, CImageSensor* sensor) {
  return postArgs<ic_cmd::SensorInstall>(channel, true, index, sensor);
}

int CICBase::SensorPublicKey(uint64_t channel, bool first, bool second, uint8_t* key,
                             uint32_t* keyLength, uint64_t size, uint8_t* signature,
                             uint32_t value) {
  return postArgs<ic_cmd::SensorPublicKey>(channel, true, size, first, second, key, keyLength,
                                           signature, value);
}

int CICBase::SensorFPDCGet(uint64_t channel, sCIspCmdChSensorFPDCGet* fpdc) {
  return postArgs<ic_cmd::SensorFPDCGet>(channel, true, fpdc);
}

int CICBase::SensorHdrRatioSet(uint64_t channel, uint16_t ratio) {
  return postArgs<ic_cmd::SensorHdrRatioSet>(channel, true, ratio);
}

int CICBase::SensorBinningModeSet(uint64_t channel, eImageSensorBinningType mode) {
  return postArgs<ic_cmd::SensorBinningModeSet>(channel, true, mode);
}

int CICBase::SensorBinningModeSupportGet(uint64_t channel, uint32_t mode, uint32_t* supported) {
  return postArgs<ic_cmd::SensorBinningModeSupportGet>(channel, true, mode, supported);
}

int CICBase::SensorSecureBootSequenceSet(uint64_t channel, uint32_t first, uint32_t second) {
  return postArgs<ic_cmd::SensorSecureBootSequenceSet>(channel, true, first, second);
}

int CICBase::SensorEnableSideband(uint64_t channel, uint8_t enable, uint8_t applyNow) {
  return postArgs<ic_cmd::SensorEnableSideband>(channel, applyNow != 0, enable);
}

int CICBase::NVStorageInfoGet(uint64_t channel, sCICNVStorageInfo* info) {
  return postArgs<ic_cmd::NVStorageInfoGet>(channel, true, info);
}

int CICBase::SensorPowerOffCmd(uint64_t channel) {
  return post<ic_cmd::SensorPowerOffCmd>(channel, true);
}

int CICBase::SensorPowerOnCmd(uint64_t channel) {
  return post<ic_cmd::SensorPowerOnCmd>(channel, true);
}

int CICBase::PowerSupplyInfoGet(uint64_t channel, sCICPowerSupplyInfo* info) {
  return postArgs<ic_cmd::PowerSupplyInfoGet>(channel, true, static_cast<uint32_t>(channel), info);
}

int CICBase::SensorValidateConfig(uint64_t channel, uint32_t* result) {
  return postGet<ic_cmd::SensorValidateConfig>(channel, result);
}

int CICBase::PowerSupplyValidateConfig(uint64_t channel, uint32_t* result) {
  return postGet<ic_cmd::PowerSupplyValidateConfig>(channel, result);
}

int CICBase::DevAccessAllowed(uint64_t channel, uint32_t device, bool* allowed) {
  sICAccessArgs args{.device = device, .allowed = false};
  const int result = post<ic_cmd::DevAccessAllowed>(channel, true, &args);
  if (result == 0) {
    *allowed = args.allowed;
  }
  return result;
}

int CICBase::SensorInfoGet(uint64_t channel, sCICSensorInfo* info) {
  return postArgs<ic_cmd::SensorInfoGet>(channel, true, info);
}

int CICBase::SensorStreamingStandby(uint64_t channel, bool standby) {
  return postArgs<ic_cmd::SensorStreamingStandby>(channel, true, standby);
}

int CICBase::WaitDeviceReady(uint64_t channel, eCICDevice device) {
  return postArgs<ic_cmd::WaitDeviceReady>(channel, true, device);
}

int CICBase::ModuleSerialNumReload(uint64_t channel, sCICModSerialNumber* serial) {
  return postArgs<ic_cmd::ModuleSerialNumReload>(channel, true, serial);
}

int CICBase::SensorCurrentMipiFreqGet(uint64_t channel, sCICCurrentMipi* current) {
  return postArgs<ic_cmd::SensorCurrentMipiFreqGet>(channel, true, current);
}

int CICBase::SensorMipiFrequencyGet(uint64_t channel, sCICMipiFreq* frequency, uint32_t index) {
  return postArgs<ic_cmd::SensorMipiFrequencyGet>(channel, true, index, frequency);
}

int CICBase::SensorMipiFreqSet(uint64_t channel, const sCICCmdSensorCurrentMipiFreqSet* command) {
  sICFrequencySelectArgs args{.index = command->index, .result = 0};
  const int status = post<ic_cmd::SensorMipiFreqSet>(channel, true, &args);
  return ResultOf(status, args.result);
}

int CICBase::SensorCurrentMipiFrequencyTotalGet(uint64_t channel, sCICCurrCfgMIPITotal* total) {
  return postArgs<ic_cmd::SensorCurrentMipiFrequencyTotalGet>(channel, true, total);
}

int CICBase::SensorCurrentChargePumpFreqGet(uint64_t channel, sCICCurrentChargePump* current) {
  return postArgs<ic_cmd::SensorCurrentChargePumpFreqGet>(channel, true, current);
}

int CICBase::SensorChargePumpFrequencyGet(uint64_t channel, sCICChargePumpFreq* frequency,
                                          uint32_t index) {
  return postArgs<ic_cmd::SensorChargePumpFrequencyGet>(channel, true, index, frequency);
}

int CICBase::SensorChargePumpFreqSet(uint64_t channel,
                                     const sCICCmdSensorCurrentChargePumpFreqSet* command) {
  sICFrequencySelectArgs args{.index = command->index, .result = 0};
  const int status = post<ic_cmd::SensorChargePumpFreqSet>(channel, true, &args);
  return ResultOf(status, args.result);
}

int CICBase::SensorCurrentChargePumpFrequencyTotalGet(uint64_t channel,
                                                      sCICCurrCfgChargePumpTotal* total) {
  return postArgs<ic_cmd::SensorCurrentChargePumpFrequencyTotalGet>(channel, true, total);
}

int CICBase::SensorCurrentAgileFreqArrayGet(uint64_t channel, sCICCurrentAgileFreqArray* current) {
  return postArgs<ic_cmd::SensorCurrentAgileFreqArrayGet>(channel, true, current);
}

int CICBase::SensorCurrentAgileFreqArraySet(uint64_t channel,
                                            const sCIspCmdChCameraAgileFreqArraySet* command) {
  sICAgileFreqArraySetArgs args{.index = command->index,
                                .count = command->count,
                                .frequencies = command->frequencies,
                                .result = 0};
  const int status = post<ic_cmd::SensorCurrentAgileFreqArraySet>(channel, true, &args);
  return ResultOf(status, args.result);
}

int CICBase::SensorAgileFreqArrayTotalGet(uint64_t channel, sCICAgileFreqArrayTotal* total) {
  return postArgs<ic_cmd::SensorAgileFreqArrayTotalGet>(channel, true, total);
}

int CICBase::SensorCurrentPixFreqGet(uint64_t channel, sCICCurrentPix* current) {
  return postArgs<ic_cmd::SensorCurrentPixFreqGet>(channel, true, current);
}

int CICBase::SensorPixFrequencyGet(uint64_t channel, sCICPixFreq* frequency, uint32_t index) {
  return postArgs<ic_cmd::SensorPixFrequencyGet>(channel, true, index, frequency);
}

int CICBase::SensorPixFreqSet(uint64_t channel, const sCICCmdSensorCurrentPixFreqSet* command) {
  return postArgs<ic_cmd::SensorPixFreqSet>(channel, true, command->index);
}

int CICBase::SensorLpdpFrequencyGet(uint64_t channel, sCICLpdpFreq* frequency, uint32_t index) {
  return postArgs<ic_cmd::SensorLpdpFrequencyGet>(channel, true, index, frequency);
}

int CICBase::SensorChareterizationSet(uint64_t channel, uint8_t index,
                                      const sSensorNoiseModel* model) {
  return postArgs<ic_cmd::SensorChareterizationSet>(channel, true, index, *model);
}

int CICBase::ISOChareterizationSet(uint64_t channel, uint8_t index, uint32_t first,
                                   uint32_t second) {
  return postArgs<ic_cmd::ISOChareterizationSet>(channel, true, index, first, second);
}

int CICBase::ISOBaseGet(uint64_t channel, uint32_t index, uint32_t* base) {
  sICQueryArgs args{.question = index, .answer = 0};
  const int result = post<ic_cmd::ISOBaseGet>(channel, true, &args);
  if (result == 0) {
    *base = args.answer;
  }
  return result;
}

int CICBase::LSCTableSourceSet(uint64_t channel, uint8_t source) {
  return postArgs<ic_cmd::LSCTableSourceSet>(channel, true, source);
}

int CICBase::SensorPerModuleLSCInfoGet(uint64_t channel, uint8_t* first, uint8_t* second,
                                       uint16_t* third) {
  return postArgs<ic_cmd::SensorPerModuleLSCInfoGet>(channel, true, first, second, third);
}

int CICBase::SensorPerModuleLSCGet(uint64_t channel, uint8_t* first, uint8_t* second, float* third,
                                   float* fourth) {
  return postArgs<ic_cmd::SensorPerModuleLSCGet>(channel, true, first, second, third, fourth);
}

int CICBase::SensorDefectTableGet(uint64_t channel, uint32_t index,
                                  sCImageSensorStaticDefecTableInfo* info, uint32_t* result,
                                  sCIspStaticDPCData* data, bool flag) {
  sICDefectTableArgs args{.index = index, .info = info, .result = 0, .data = data, .flag = flag};
  const int status = post<ic_cmd::SensorDefectTableGet>(channel, true, &args);
  if (status == 0) {
    *result = args.result;
  }
  return status;
}

int CICBase::SensorBLCUpdateSuspend(uint64_t channel) {
  return post<ic_cmd::SensorBLCUpdateSuspend>(channel, true);
}

int CICBase::SensorBLCUpdateResume(uint64_t channel) {
  return post<ic_cmd::SensorBLCUpdateResume>(channel, true);
}

int CICBase::DynamicBLCEnable(uint64_t channel, bool enable) {
  return postArgs<ic_cmd::DynamicBLCEnable>(channel, true, enable);
}

int CICBase::DynamicBLCConfig(uint64_t channel, bool enable, uint8_t value) {
  return postArgs<ic_cmd::DynamicBLCConfig>(channel, true, enable, value);
}

int CICBase::SensorBLCReadEnable(uint64_t channel, bool enable) {
  return postArgs<ic_cmd::SensorBLCReadEnable>(channel, true, enable);
}

int CICBase::SensorBlackLevelUpdate(uint64_t channel, uint16_t level) {
  return postArgs<ic_cmd::SensorBlackLevelUpdate>(channel, true, level);
}

int CICBase::SensorHsOutputLevelSet(uint64_t channel, uint16_t level) {
  sICLevelArgs args{.level = level, .result = 0};
  const int status = post<ic_cmd::SensorHsOutputLevelSet>(channel, true, &args);
  return ResultOf(status, args.result);
}

int CICBase::CameraAlignmentCalSet(uint64_t channel, const void* data, uint64_t size) {
  return postArgs<ic_cmd::CameraAlignmentCalSet>(channel, true, data, size);
}

int CICBase::PDAFInfoGet(uint64_t channel, int32_t index, PDAF::Sensor* sensor) {
  sICPDAFInfoArgs args{.index = index, .sensor = {}};
  const int result = post<ic_cmd::PDAFInfoGet>(channel, true, &args);
  // The executor's description is the first kPDAFSensorBytes of a PDAF::Sensor.
  std::memcpy(static_cast<void*>(sensor), args.sensor, sizeof args.sensor);
  return result;
}

int CICBase::DistortionInfoGet(uint64_t channel, sCICCmdDistortionInfo* info, eICDistCalType type) {
  return postArgs<ic_cmd::DistortionInfoGet>(channel, true, info, type);
}

int CICBase::DistortionDataGet(uint64_t channel, sCICCmdDistortionData* data, eICDistCalType type) {
  return postArgs<ic_cmd::DistortionDataGet>(channel, true, data, type);
}

int CICBase::CameraCalibrationDataSet(uint64_t channel, const sCameraCalibrationData* calibration) {
  sCameraCalibrationData args = *calibration;
  return post<ic_cmd::CameraCalibrationDataSet>(channel, true, &args);
}

int CICBase::TofPreloadFrameSet(uint64_t channel, const sCIspTofBankCommandParams* bank,
                                const sCIspTofFrameConfig* frame) {
  return postArgs<ic_cmd::TofPreloadFrameSet>(channel, true, bank, frame);
}

int CICBase::TofFrameSet(uint64_t channel, const sCIspTofBankCommandParams* bank,
                         const sCIspTofFrameConfig* frame, uint32_t index) {
  return postArgs<ic_cmd::TofFrameSet>(channel, true, bank, frame, index);
}

int CICBase::TofOffsetFrameSet(uint64_t channel, const sCIspTofBankCommandParams* bank,
                               const sCIspTofBankXyShiftParams* shift, const uint8_t* offsets,
                               const sCIspTofGlobalConfig* global, uint32_t first,
                               uint32_t second) {
  return postArgs<ic_cmd::TofOffsetFrameSet>(channel, true, bank, shift, offsets, global, first,
                                             second);
}

int CICBase::TofFrameSequenceSet(uint64_t channel, const sCIspTofFrameSequences* sequences) {
  return postArgs<ic_cmd::TofFrameSequenceSet>(channel, true, sequences);
}

int CICBase::TofComplianceModeSet(uint64_t channel, uint32_t mode, bool enable) {
  return postArgs<ic_cmd::TofComplianceModeSet>(channel, true, mode, enable);
}

int CICBase::TofBuiltinSequenceSet(uint64_t channel, uint32_t first, uint32_t second,
                                   uint32_t third, uint32_t fourth, uint32_t fifth) {
  sICTofBuiltinSequenceArgs args{{first, second, third, fourth, fifth}};
  return post<ic_cmd::TofBuiltinSequenceSet>(channel, true, &args);
}

}  // namespace irisk
