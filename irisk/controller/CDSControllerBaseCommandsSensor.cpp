// The base layer's sensor, strobe and projector commands. Nearly all are one call of the capture
// filter, which owns the channel's sensor and strobe drivers.

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/abi/channel_commands.h"
#include "irisk/abi/lens_calibration_command.h"
#include "irisk/bases/image_sensor_records.h"
#include "irisk/bases/proxies/CAFBase.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/CDSControllerBase.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/records/capture_params.h"
#include "irisk/records/capture_replies.h"
#include "irisk/services/CLensService.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr eCICManualFrameRateMode kSensorFrameRateMode{2};
constexpr eCICDevice kSensorNvm{0};
constexpr uint32_t kFocusTorchProperty = 0x749;  // tells the focus filter that the torch is on

// The sensor's binning types by the host's modes.
eImageSensorBinningType BinningTypeOf(uint16_t mode) {
  if (mode >= 4 && mode <= 6) {
    return eImageSensorBinningType{1};
  }
  if (mode >= 7 && mode <= 9) {
    return eImageSensorBinningType{4};
  }
  return eImageSensorBinningType{2};
}

// A broken sensor's reading saturates at the field's ends, and one that is no number reads 0.
int32_t Hundredths(float value) { return base::SaturatingCast<int32_t>(value * 100.0F); }

}  // namespace

int CDSControllerBase::SensorFrameRateSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info->configNum == kNoConfiguration) {
    *call.status = kCIspCmdStatusNotAccepted;
    return 0;
  }
  const uint16_t rate = call.Message<sCIspCmdChHalfPair>().first;
  const int result =
      info->icFilter->ManualFrameRateSet(info->channel, rate, kSensorFrameRateMode, true);
  Print("[%s] CH = 0x%x   Sensor Frame rate Set [%u] %s\n", Name(), ChannelWordOf(call), rate,
        TraceOutcome(result));
  return result;
}

int CDSControllerBase::SensorNvmGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  auto& message = call.Message<sCIspCmdChNvmGet>();
  // The data lands in the host's memory: no more than the message holds after the count.
  const uint32_t capacity =
      std::min<uint32_t>(message.length, call.Extent() - offsetof(sCIspCmdChNvmGet, data));
  return info->icFilter->DeviceNVMGet(info->channel, kSensorNvm, message.data, capacity,
                                      &message.count);
}

int CDSControllerBase::SensorNvmReloadCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const auto& message = call.Message<sCIspCmdChWordPair>();
  return info->icFilter->DeviceNVMReload(info->channel, kSensorNvm, message.first, message.second);
}

int CDSControllerBase::TestPatternConfigCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const auto& message = call.Message<sCIspCmdChHalfPair>();
  const int result =
      info->icFilter->TestPatternConfig(info->channel, message.first, message.second, true);
  Print("[%s] CH = 0x%x   Sensor Test Pattern Config [%d] %s\n", Name(), ChannelWordOf(call),
        message.first, TraceOutcome(result));
  return result;
}

int CDSControllerBase::WarmStartupConfigCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  return info->icFilter->WarmStartupSet(info->channel,
                                        call.Message<sCIspCmdChBytes>().value[0] != 0, true);
}

int CDSControllerBase::CustomSettingConfigCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const auto& message = call.Message<sCIspCmdChSensorCustomSettings>();
  if (message.count > kSensorCustomSettings) {
    return -1;
  }
  return info->icFilter->SensorCustomSettingsSet(info->channel, message.count, message.registers,
                                                 message.values);
}

int CDSControllerBase::SensorTemperatureGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  auto& message = call.Message<sCIspCmdChSensorTemperature>();
  sCICSensorTemp temperature{};
  const int result = info->icFilter->SensorTemperatureGet(info->channel, &temperature);
  message.degrees = temperature.degrees;
  message.fraction = temperature.fraction;
  const int hundredths = std::abs(temperature.fraction) * 100 >> 15;
  Print("[%s] CH = 0x%x   Sensor Temperature Get [%d.%d] %s\n", Name(), ChannelWordOf(call),
        static_cast<int>(temperature.degrees), hundredths, TraceOutcome(result));
  return result;
}

int CDSControllerBase::PerModuleLscInfoGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  auto& message = call.Message<sCIspCmdChPerModuleLscInfo>();
  return info->icFilter->SensorPerModuleLSCInfoGet(info->channel, &message.first, &message.second,
                                                   &message.third);
}

// The sensor writes its gains, and for the grid form its grid positions, into the reply; the
// reply has room for the largest grid of any sensor.
int CDSControllerBase::PerModuleLscGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  auto* bytes = reinterpret_cast<uint8_t*>(call.message);
  return info->icFilter->SensorPerModuleLSCGet(info->channel, bytes + kPerModuleLscValidAt,
                                               bytes + kPerModuleLscDataAt, nullptr, nullptr);
}

int CDSControllerBase::PerModuleLscGridGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  auto& message = call.Message<sCIspCmdChPerModuleLscGrid>();
  return info->icFilter->SensorPerModuleLSCGet(info->channel, &message.valid, message.gains,
                                               message.columns, message.rows);
}

int CDSControllerBase::BlcUpdateSuspendCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  return info->icFilter->SensorBLCUpdateSuspend(info->channel);
}

int CDSControllerBase::BlcUpdateResumeCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  return info->icFilter->SensorBLCUpdateResume(info->channel);
}

int CDSControllerBase::SensorInstallCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const uint32_t sensor = call.Message<sCIspCmdChWord>().value;
  const int result = info->icFilter->SensorInstall(info->channel, sensor, nullptr);
  if (result == 0) {
    info->sensorId = static_cast<int32_t>(sensor);
  }
  return result;
}

int CDSControllerBase::HdrRatioSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  return info->icFilter->SensorHdrRatioSet(info->channel, call.Message<sCIspCmdChHalfPair>().first);
}

int CDSControllerBase::BinningModeSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  return info->icFilter->SensorBinningModeSet(
      info->channel, BinningTypeOf(call.Message<sCIspCmdChHalfPair>().first));
}

int CDSControllerBase::SidebandEnableCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  return info->icFilter->SensorEnableSideband(info->channel,
                                              call.Message<sCIspCmdChBytes>().value[0], 1);
}

int CDSControllerBase::LensCalibrationSetCmd(const sCommandCall& call) {
  if (CLensService::instance == nullptr) {
    return -1;
  }
  CLensService::instance->SetLensCalibrationInfo(
      ChannelWordOf(call), &call.Message<sCIspCmdChSensorLensCalibrationDataSet>());
  return 0;
}

int CDSControllerBase::LensCalibrationGetCmd(const sCommandCall& call) {
  if (CLensService::instance == nullptr) {
    return -1;
  }
  CLensService::instance->GetLensCalibrationInfo(
      ChannelWordOf(call), &call.Message<sCIspCmdChSensorLensCalibrationDataGet>());
  return 0;
}

int CDSControllerBase::ConfigurationCreateCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const auto& message = call.Message<sCIspCmdChSensorConfigurationCreate>();
  return info->icFilter->CreateNewConfig(info->channel, message.index, message.values[0],
                                         message.values[1], message.values[2], 0);
}

int CDSControllerBase::DynamicBlcEnableCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  return info->icFilter->DynamicBLCEnable(ChannelWordOf(call),
                                          call.Message<sCIspCmdChBytes>().value[0] != 0);
}

int CDSControllerBase::DynamicBlcConfigCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const auto& message = call.Message<sCIspCmdChBytes>();
  return info->icFilter->DynamicBLCConfig(ChannelWordOf(call), message.value[0] != 0,
                                          message.value[1]);
}

int CDSControllerBase::BlcReadEnableCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  return info->icFilter->SensorBLCReadEnable(ChannelWordOf(call),
                                             call.Message<sCIspCmdChBytes>().value[0] != 0);
}

int CDSControllerBase::SensorPowerOnCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  return info->icFilter->SensorPowerOnCmd(info->channel);
}

int CDSControllerBase::SensorPowerOffCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  return info->icFilter->SensorPowerOffCmd(info->channel);
}

int CDSControllerBase::StaticDpcInfoGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  auto& message = call.Message<sCIspCmdChStaticDpcInfo>();
  return info->icFilter->SensorDefectTableGet(ChannelWordOf(call), message.configuration, nullptr,
                                              &message.result, nullptr, false);
}

// The defect table of a configuration, in the host's message from +0x10: the filter first tells
// how many entries the table has, and writes them only when the message holds them all.
int CDSControllerBase::StaticDpcGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const uint32_t word = ChannelWordOf(call);
  auto& message = call.Message<sCIspCmdChStaticDpcInfo>();
  const uint32_t configuration = message.configuration;
  uint32_t count = 0;
  const int counted =
      info->icFilter->SensorDefectTableGet(word, configuration, nullptr, &count, nullptr, false);
  if (counted != 0) {
    return counted;
  }
  static constexpr uint32_t kTableAt = offsetof(sCIspCmdChStaticDpcInfo, result);
  if (uint64_t{count} * sizeof(sCIspStaticDPCData) > call.Extent() - kTableAt) {
    VRM_ERROR("[%s] CH = 0x%x: %u defects do not fit the message", Name(), word, count);
    return -1;
  }
  sCIspStaticDPCData* table = reinterpret_cast<sCIspStaticDPCData*>(Bytes(call, kTableAt));
  return info->icFilter->SensorDefectTableGet(word, configuration, nullptr, &count, table, false);
}

int CDSControllerBase::HsOutputLevelSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  return info->icFilter->SensorHsOutputLevelSet(info->channel,
                                                call.Message<sCIspCmdChHalfPair>().first);
}

int CDSControllerBase::LpdpHsTuningSetCmd(const sCommandCall& call) {
  CLPDPWexa* lpdp = CSystemConfigurator::instance != nullptr
                        ? CSystemConfigurator::instance->LPDPInstanceGet()
                        : nullptr;
  if (lpdp == nullptr) {
    return -1;
  }
  const auto& message = call.Message<sCIspCmdChLpdpReceiverTuning>();
  // The receiver has one trim for each of its two PHYs.
  return lpdp->ReceiverTuningSet(message.values, std::min<uint32_t>(message.count, 2));
}

int CDSControllerBase::SensorPublicKeyCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  auto& message = call.Message<sCIspCmdChSensorPublicKey>();
  CICBase& ic = *info->icFilter;
  const uint64_t channel = info->channel;
  // The driver writes as many bytes as the length says into the data area.
  message.length = std::min<uint32_t>(message.length, sizeof message.data);
  const uint64_t parameter = uint64_t{message.parameter[1]} << 32 | message.parameter[0];
  int result = 0;
  switch (message.request) {
    case 0: {
      uint8_t random[8] = {};
      result = ic.SensorPublicKey(channel, true, false, message.data, &message.length, 0, random,
                                  sizeof random);
      for (int word = 0; word < 2; ++word) {
        message.random[word] = uint32_t{random[4 * word]} << 24 |
                               uint32_t{random[4 * word + 1]} << 16 |
                               uint32_t{random[4 * word + 2]} << 8 | random[4 * word + 3];
      }
      break;
    }
    case 1:
      result =
          ic.SensorPublicKey(channel, false, false, message.data, &message.length, 0, nullptr, 0);
      break;
    case 2:
      result = ic.SensorPublicKey(channel, false, false, nullptr, nullptr, parameter, nullptr, 0);
      break;
    case 3:
      result = ic.SensorPublicKey(channel, false, false, message.data, &message.length, parameter,
                                  nullptr, 0);
      break;
    case 4:
    case 5:
      result = ic.SensorPublicKey(channel, false, false, message.data, &message.length, parameter,
                                  message.blocks, sizeof message.blocks);
      if (message.request == 5) {
        uint32_t length = sizeof message.extra;
        result |= ic.SensorPublicKey(channel, false, true, message.extra, &length, 0, nullptr, 0);
      }
      break;
    case 6: {
      uint32_t length = sizeof message.second;
      result = ic.SensorPublicKey(channel, true, true, message.second, &length, 0,
                                  message.signature, sizeof message.signature);
      message.length = length;
      break;
    }
    default:
      Print("Unknown Public Key req %u\n", message.request);
      break;
  }
  Print("[%s] CISP_CMD_CH_SENSOR_PUBLIC_KEY CH = 0x%x req %d\n", Name(), ChannelWordOf(call),
        static_cast<int>(message.request));
  return result;
}

int CDSControllerBase::SensorFpdcGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  auto& message = call.Message<sCIspCmdChSensorFPDCGet>();
  const int result = info->icFilter->SensorFPDCGet(info->channel, &message);
  const auto& words = call.Message<sCIspCmdChWordPair>();
  Print("[%s] CISP_CMD_CH_SENSOR_FPDC_GET CH = 0x%x rev %u valid %u %s\n", Name(),
        ChannelWordOf(call), words.first, words.second, TraceOutcome(result));
  return result;
}

int CDSControllerBase::SensorStreamStandbyCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const uint8_t standby = call.Message<sCIspCmdChBytes>().value[0];
  const int result = info->icFilter->SensorStreamingStandby(info->channel, standby != 0);
  Print("[%s] CISP_CMD_CH_SENSOR_STREAM_PAUSE CH = 0x%x enabled %u, %s\n", Name(),
        ChannelWordOf(call), standby, TraceOutcome(result));
  return result;
}

int CDSControllerBase::SensorFrameCountGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  sCICSensorFrameCnt count{};
  const int result = info->icFilter->SensorFrameCntGet(info->channel, &count);
  call.Message<sCIspCmdChWord>().value = count.count;
  Print("[%s] CH = 0x%x   Sensor Frame Count Get [%d] %s\n", Name(), ChannelWordOf(call),
        count.count, TraceOutcome(result));
  return result;
}

// Torch and projector on and off: the focus filter learns of it, but its answer is not the
// command's.
int CDSControllerBase::LedTorchOffCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const int result = info->icFilter->LEDTurnOff(info->channel);
  if (info->afFilter != nullptr) {
    info->afFilter->PropertyWrite(info->channel, kFocusTorchProperty, 0, -1);
  }
  return result;
}

int CDSControllerBase::LedTorchOnCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const int result =
      info->icFilter->LEDTorchSet(info->channel, call.Message<sCIspCmdChWord>().value);
  if (info->afFilter != nullptr) {
    info->afFilter->PropertyWrite(info->channel, kFocusTorchProperty, 1, -1);
  }
  return result;
}

int CDSControllerBase::LedIndicatorCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const auto& bytes = call.Message<sCIspCmdChBytes>().value;
  return info->icFilter->LEDIndicatorSet(info->channel, bytes[0], bytes[1], bytes[2]);
}

int CDSControllerBase::LedTorchManualSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  return info->icFilter->LEDTorchManualSet(info->channel, call.Message<sCIspCmdChHalfPair>().first);
}

int CDSControllerBase::LedColorModeSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const auto& message = call.Message<sCIspCmdChHalfPair>();
  if (message.first > 3) {
    return 0;  // no such mode: nothing changes
  }
  return info->icFilter->LEDTorchColorModeSet(info->channel, static_cast<uint8_t>(message.first),
                                              message.second);
}

int CDSControllerBase::LedTorchCurrentsGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  auto& message = call.Message<sCIspCmdChHalfPair>();
  const int result =
      info->icFilter->LEDTorchCurrentsGet(info->channel, &message.first, &message.second);
  Print("[%s] CH = 0x%x   LED Torch Currents Get [%d, %d] %s\n", Name(), ChannelWordOf(call),
        message.first, message.second, TraceOutcome(result));
  return result;
}

int CDSControllerBase::LedNtcStatusGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  uint8_t& status = call.Message<sCIspCmdChBytes>().value[0];
  const int result = info->icFilter->StrobeNTCStatusGet(info->channel, &status);
  Print("[%s] CH = 0x%x   Strobe NTC status Get [%d] %s\n", Name(), ChannelWordOf(call), status,
        TraceOutcome(result));
  return result;
}

int CDSControllerBase::LedNtcStatusEnableCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const uint8_t enable = call.Message<sCIspCmdChBytes>().value[0];
  const int result = info->icFilter->StrobeNTCStatusGetEnable(info->channel, enable != 0);
  Print("[%s] CH = 0x%x   Strobe NTC status Enabled [%d] %s\n", Name(), ChannelWordOf(call), enable,
        TraceOutcome(result));
  return result;
}

int CDSControllerBase::StatusLedBrightnessSetCmd(const sCommandCall& call) {
  return CommandRecord(call)->icFilter->StatusLEDBrightnessManSet(
      call.Message<sCIspCmdChHalfPair>().first);
}

int CDSControllerBase::StatusLedBrightnessGetCmd(const sCommandCall& call) {
  return CommandRecord(call)->icFilter->StatusLEDBrightnessManGet(
      &call.Message<sCIspCmdChHalfPair>().first);
}

int CDSControllerBase::StatusLedDebugSetCmd(const sCommandCall& call) {
  const auto& message = call.Message<sCIspCmdChStatusLedDebug>();
  return CommandRecord(call)->icFilter->StatusLEDDebugSet(message.mode, message.first,
                                                          message.second);
}

int CDSControllerBase::LedSelectOnCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  return info->icFilter->LEDFlashlightSelectSet(info->channel,
                                                call.Message<sCIspCmdChWord>().value);
}

int CDSControllerBase::ProjectorTemperatureGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  auto& message = call.Message<sCIspCmdChProjectorTemperature>();
  sCICProjectorTemp temperature{};
  const int result = info->icFilter->ProjectorTemperatureGet(info->channel, &temperature);
  // The host's order of the driver's seven sensors.
  static constexpr int kOrder[7] = {1, 2, 0, 4, 5, 3, 6};
  for (int i = 0; i < 7; ++i) {
    message.temperatures[i] = Hundredths(temperature.t[kOrder[i]]);
  }
  const float* t = temperature.t;
  Print("[%s] CH = 0x%x {%f, %f, %f, %f, %f, %f} %f, %s\n", Name(), ChannelWordOf(call),
        double{t[0]}, double{t[1]}, double{t[2]}, double{t[3]}, double{t[4]}, double{t[5]},
        double{t[6]}, TraceOutcome(result));
  return result;
}

// The host's flash colour and luminance tables follow their counts in the message: 14 bytes a
// colour record, 6 a luminance row. A count that the message does not hold is refused here; the
// strobe judges the values and keeps its tables in use when it refuses them.
constexpr uint32_t kLedColourRecordBytes = 14;
constexpr uint32_t kLedLumaRowBytes = 6;

int CDSControllerBase::LedColorConfigParamsSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const auto count = Field<uint16_t>(call, 0x10);
  if (0x12 + uint32_t{count} * kLedColourRecordBytes > call.Extent()) {
    return -1;
  }
  return info->icFilter->LEDColorConfigParamsSet(info->channel, Field<uint16_t>(call, 0x0C),
                                                 Field<uint16_t>(call, 0x0E), count,
                                                 Bytes(call, 0x12));
}

int CDSControllerBase::LedLumaConfigParamsSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const auto count = Field<uint16_t>(call, 0x0E);
  if (0x10 + uint32_t{count} * kLedLumaRowBytes > call.Extent()) {
    return -1;
  }
  return info->icFilter->LEDLumaConfigParamsSet(info->channel, Field<uint16_t>(call, 0x0C), count,
                                                Bytes(call, 0x10));
}

int CDSControllerBase::LedPreFlashCurrentSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const auto& message = call.Message<sCIspCmdChHalfPair>();
  return info->icFilter->LEDPreFlashCurrentSet(info->channel, message.first, message.second);
}

int CDSControllerBase::LedMainFlashCurrentSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const auto& message = call.Message<sCIspCmdChHalfPair>();
  return info->icFilter->LEDMainFlashCurrentSet(info->channel, message.first, message.second);
}

int CDSControllerBase::LedTorchCurrentSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const auto& message = call.Message<sCIspCmdChHalfPair>();
  return info->icFilter->LEDTorchCurrentSet(info->channel, message.first, message.second);
}

int CDSControllerBase::LedFlashlightCurrentSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const auto& message = call.Message<sCIspCmdChHalfPair>();
  return info->icFilter->LEDFlashlightCurrentSet(info->channel, message.first, message.second);
}

int CDSControllerBase::LedStrobeOverrideSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const auto& message = call.Message<sCIspCmdChWordPair>();
  return info->icFilter->LEDTotalStrobeOverrideSet(info->channel, message.first, message.second);
}

int CDSControllerBase::ExternalStrobeSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  sExternalFlashParams params{};
  std::memcpy(&params, call.Message<sCIspCmdChExternalStrobe>().params, sizeof params);
  return info->icFilter->ExternalStrobeParamSet(info->channel, &params);
}

int CDSControllerBase::ExternalStrobeGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  sExternalFlashParams params{};
  const int result = info->icFilter->ExternalStrobeParamGet(info->channel, &params);
  std::memcpy(call.Message<sCIspCmdChExternalStrobe>().params, &params, sizeof params);
  return result;
}

}  // namespace irisk
