// The base layer's capture, multi-camera, sensor-frequency, calibration-key and buffer commands.
// The frame-history, algorithm-control and depth commands of the same group are in the table;
// they fail while the controller has none of those objects.

#include <algorithm>
#include <cstring>

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/abi/channel_commands.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/proxies/CAEBase.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/bases/sensor_tuning_records.h"
#include "irisk/controller/CDSControllerBase.h"
#include "irisk/controller/pool_kinds.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/records/ae_params.h"
#include "irisk/records/capture_info.h"
#include "irisk/records/capture_params.h"
#include "irisk/records/capture_replies.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/buffers/CBufferPoolDynamic.h"
#include "vrm/buffers/CBufferPoolDynamicManagerSynch.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// Capture-filter properties.
constexpr uint32_t kMasterProperty = 0x536;
constexpr uint32_t kSkipRatioProperty = 0x509;
constexpr uint32_t kMinGainPriorityProperty = 0x53D;
constexpr uint32_t kSyncMultiplierProperty = 0x571;
constexpr uint32_t kCameraControl4Property = 0x574;
constexpr uint32_t kMetaDataSectionsProperty = 0x50E;
// Controller properties of the camera-control command.
constexpr uint32_t kCameraControlProperties[3] = {0x50A, 0x1402, 0x53C};
// The exposure filter's EV-minus switch.
constexpr uint32_t kEvMinusProperty = 0x104;

constexpr eContextSwitchConfiguration kFullResolutionContext{4};
constexpr uint32_t kCurrentContext = 0xFFFFFFFF;
constexpr uint16_t kQuadraFullResolution = 1;
constexpr double kLscScale = 72057594037927936.0;  // 2^56

// The pool kinds whose "in use" mark a return clears.
constexpr uint32_t kMarkedPools[] = {1, 6, 7, 9};

// The calibrated-current key: its version and its checksum, which makes the bytes sum to 0.
constexpr uint16_t kCurrentKeyVersion = 0x0200;
constexpr uint32_t kCurrentKeyBytes = 16;

void PutS64(uint32_t (&words)[2], int64_t value) {
  const auto bits = static_cast<uint64_t>(value);
  words[0] = static_cast<uint32_t>(bits);
  words[1] = static_cast<uint32_t>(bits >> 32);
}

}  // namespace

int CDSControllerBase::MultiCamEnableCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  const uint8_t value = call.Message<sCIspCmdChBytes>().value[0];
  info->bMultiCamMember = value != 0 ? 1 : 0;
  Print("[%s] CH = 0x%x  multiCam enable [%u]\n", Name(), ChannelWordOf(call), value);
  return 0;
}

int CDSControllerBase::StreamingModeSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  info->property1Value = call.Message<sCIspCmdChHalfPair>().first;
  return 0;
}

int CDSControllerBase::QuadraFullResEnableCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const uint16_t mode = call.Message<sCIspCmdChHalfPair>().first;
  if (mode <= 2) {
    info->quadraMode = mode;
  }
  const int result =
      info->icFilter->QudraFullResCaptureEnable(info->channel, eCICQudraFullCaptureMode{mode});
  if (info->quadraMode != kQuadraFullResolution) {
    return result;
  }
  return QuadraFlashTimingSet(info);
}

// Full-resolution capture of a quadra sensor: the main flash's frames follow the full-resolution
// configuration's line time.
int CDSControllerBase::QuadraFlashTimingSet(sDSCChannelInfo* info) {
  if (info->aeFilter == nullptr) {
    return -1;
  }
  const uint64_t channel = info->channel;
  int result = info->aeFilter->ContextSwitchConfig(channel, kContextSwitchOff, true);
  sCICHwInfo hw{};
  const int query = info->icFilter->HwInfoGet(channel, &hw, false);
  result |= query;
  if (hw.hw18 == 0) {
    return query;
  }
  sCICConfigurationGet config{};
  result |=
      info->icFilter->ConfigurationGet(channel, info->configNum, &config, kFullResolutionContext);
  sAEMainFlashParams flash{};
  result |= info->aeFilter->MainFlashParamsGet(channel, &flash);
  const uint64_t pixelClock = config.pixelClock;
  const uint64_t half = hw.strobeTiming / 2;
  const uint64_t lines = uint64_t{config.cfg1} * base::DivideOrZero(half + 999, half);
  flash.frameLength = static_cast<uint32_t>(base::DivideOrZero(pixelClock, lines) + 1);
  flash.maxExposure = static_cast<uint32_t>(pixelClock * 8 / 125);
  result |= info->aeFilter->MainFlashParamsSet(channel, &flash, true);
  return result;
}

int CDSControllerBase::CaptureNowCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const sCICCaptureNowOptions options{call.Message<sCIspCmdChWord>().value};
  return info->icFilter->CaptureNow(info->channel, &options);
}

int CDSControllerBase::MipiTotalGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  sCICCurrCfgMIPITotal total{};
  const int result = info->icFilter->SensorCurrentMipiFrequencyTotalGet(info->channel, &total);
  call.Message<sCIspCmdChWord>().value = total.total;
  return result;
}

int CDSControllerBase::EvMinusEnableCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  info->aeFilter->PropertyWrite(info->channel, kEvMinusProperty,
                                call.Message<sCIspCmdChHalfPair>().first, -1);
  return 0;
}

int CDSControllerBase::CapturePrepareCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const uint32_t request = call.Message<sCIspCmdChWord>().value;
  int result = 0;
  if (info->bAeAttached != 0 && info->aeFilter != nullptr && request == 1) {
    result = info->aeFilter->ConvergeAndSaveAEParams(info->channel, false, true);
    result |= info->icFilter->CapturePrepare(info->channel, eCICStillCapturePrepareType{0});
    info->bNoReconverge = 1;
  } else {
    *call.status = kCIspCmdStatusFailed;
  }
  Print("[%s] CH = 0x%x   Command Prepare [%u] %d\n", Name(), ChannelWordOf(call), request,
        static_cast<int>(*call.status));
  return result;
}

int CDSControllerBase::QuadraConfigCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  return info->icFilter->QuadraFullResCaptureConfig(info->channel,
                                                    call.Message<sCIspCmdChWord>().value != 0);
}

int CDSControllerBase::OisExtendedStrokeCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  return info->icFilter->CameraOisVideoExtendedStroke(
      info->channel, call.Message<sCIspCmdChBytes>().value[0] != 0);
}

int CDSControllerBase::SelectMasterCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const auto master = static_cast<int32_t>(call.Message<sCIspCmdChWord>().value);
  // The master names a channel record from here on.
  if (master != -1 && (master < 0 || static_cast<uint64_t>(master) >= channelCount)) {
    return -1;
  }
  const auto channel = static_cast<uint32_t>(info->channel);
  const int result =
      info->icFilter->PropertyWrite(channel, kMasterProperty, static_cast<uint32_t>(master));
  CSystemConfigurator::MasterChannelSet(channel, master);
  const CSystemConfigurator* configurator = CSystemConfigurator::instance;
  const int32_t statsMaster = configurator != nullptr && configurator->StatsMasterModeGet() != 0
                                  ? configurator->StatsMasterGet()
                                  : master;
  CSystemConfigurator::Master3AChannelSet(channel, statsMaster);
  SlaveCameraFrameSkippingControl(info);
  if (result == 0) {
    PipelineFrequencyRequest();
  }
  Print("[%s] CH = 0x%x Select Master [%u] %s\n", Name(), ChannelWordOf(call),
        static_cast<uint32_t>(master), TraceOutcome(result));
  return result;
}

int CDSControllerBase::FrameSkippingRatioCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const uint32_t ratio = call.Message<sCIspCmdChWord>().value;
  int result = 0;
  if (bMultiCamSyncActive != 0 && ratio == 0) {
    info->bFrameSkipSlave = 1;
    SlaveCameraFrameSkippingControl(info);
    PipelineFrequencyRequest();
  } else {
    info->bFrameSkipSlave = 0;
    result = info->icFilter->PropertyWrite(info->channel, kSkipRatioProperty, ratio);
    info->skipRatio = ratio;
    if (result == 0) {
      PipelineFrequencyRequest();
    }
  }
  Print("[%s] CH = 0x%x Frame Skipping Ratio Master [%u] %s\n", Name(), ChannelWordOf(call), ratio,
        TraceOutcome(result));
  return result;
}

int CDSControllerBase::CameraControlCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  const auto& message = call.Message<sCIspCmdChWordPair>();
  const uint32_t control = message.first;
  const uint32_t value = message.second;
  const auto channel = static_cast<uint32_t>(info->channel);
  int result = 0;
  if (control < 3) {
    result = PropertyWrite(channel, kCameraControlProperties[control], value);
  } else if (control == 3 || control == 4) {
    if (info->icFilter == nullptr) {
      result = -1;
    } else if (control == 3) {
      result = info->icFilter->PropertyWrite(channel, kSyncMultiplierProperty, value);
      if (result == 0) {
        info->syncMultiplier = static_cast<uint8_t>(value);
      }
    } else {
      result = info->icFilter->PropertyWrite(channel, kCameraControl4Property, value);
    }
  }
  Print("[%s] CH = 0x%x   Camera Control  [0x%x = 0x%x] %s\n", Name(), ChannelWordOf(call), control,
        value, TraceOutcome(result));
  return result;
}

int CDSControllerBase::LscPolynomialGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  auto& message = call.Message<sCIspCmdChLscPolynomial>();
  CSensorTuningParam* tuning = CTuningParamService::instance != nullptr
                                   ? CTuningParamService::instance->TuningParamsOfChannel(
                                         static_cast<uint32_t>(info->channel))
                                   : nullptr;
  const sLSCPolynomialCoeff* coefficients =
      tuning != nullptr ? tuning->LSCPolynomialCoeffGet(message.index) : nullptr;
  double values[7] = {};
  if (coefficients != nullptr) {
    std::copy(coefficients->coefficient, coefficients->coefficient + 5, values);
    values[5] = coefficients->centreX;
    values[6] = coefficients->centreY;
  }
  for (int i = 0; i < 7; ++i) {
    PutS64(message.values[i], base::SaturatingCast<int64_t>(values[i] * kLscScale));
  }
  return 0;
}

int CDSControllerBase::ChargePumpTotalGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  sCICCurrCfgChargePumpTotal total{};
  const int result =
      info->icFilter->SensorCurrentChargePumpFrequencyTotalGet(info->channel, &total);
  call.Message<sCIspCmdChWord>().value = total.total;
  return result;
}

int CDSControllerBase::ChargePumpCurrentGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  sCICCurrentChargePump current{};
  const int result = info->icFilter->SensorCurrentChargePumpFreqGet(info->channel, &current);
  call.Message<sCIspCmdChWord>().value = current.frequency;
  return result;
}

int CDSControllerBase::ChargePumpFrequencyGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  auto& message = call.Message<sCIspCmdChWordPair>();
  sCICChargePumpFreq frequency{};
  const int result =
      info->icFilter->SensorChargePumpFrequencyGet(info->channel, &frequency, message.first);
  message.second = frequency.frequency;
  return result;
}

int CDSControllerBase::ChargePumpSelectCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const uint32_t index = call.Message<sCIspCmdChWord>().value;
  sCICCmdSensorCurrentChargePumpFreqSet select{};
  select.index = index;
  const int result = info->icFilter->SensorChargePumpFreqSet(info->channel, &select);
  Print("[%s] CH = 0x%x   ChargePump Freq Set [%u] in config [%u/%u] %s\n", Name(),
        ChannelWordOf(call), index, info->prevConfigNum, info->configNum, TraceOutcome(result));
  return result;
}

int CDSControllerBase::MinGainPriorityCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const uint32_t value = call.Message<sCIspCmdChWord>().value;
  const int result = info->icFilter->PropertyWrite(info->channel, kMinGainPriorityProperty, value);
  Print("[%s] CH = 0x%x MS MinGain Priority [%u] %s\n", Name(), ChannelWordOf(call), value,
        TraceOutcome(result));
  return result;
}

int CDSControllerBase::DeviceNvmGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  auto& message = call.Message<sCIspCmdChDeviceNvm>();
  if (message.device != 0 && message.device != 4 && message.device != 10 && message.device != 11) {
    VRM_ERROR("[%s] CMD = %#04x: UNKNOWN COMMAND\n", Name(), call.Id());
    return -1;
  }
  const uint32_t capacity =
      std::min<uint32_t>(message.length, call.Extent() - offsetof(sCIspCmdChDeviceNvm, data));
  return info->icFilter->DeviceNVMGet(info->channel, eCICDevice{message.device}, message.data,
                                      capacity, &message.count);
}

int CDSControllerBase::SysCfgKeySetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  const auto& message = call.Message<sCIspCmdChSysCfgKey>();
  Print("Data Type %x, ch %d, size %d\n", message.type, static_cast<int>(ChannelWordOf(call)),
        static_cast<int>(message.size));
  // The key's bytes follow its size inside the message.
  if (message.size > call.Extent() - offsetof(sCIspCmdChSysCfgKey, data)) {
    return -1;
  }
  const uint8_t* data = message.data;
  const uint64_t channel = info->channel;
  CICBase* ic = info->icFilter;
  if (message.type != 2 && message.type != 3 && message.type <= 6 && ic == nullptr) {
    return -1;
  }
  switch (message.type) {
    case 0:
      return CalibratedCurrentKeySet(info, data, message.size, ChannelWordOf(call));
    case 1:
      return ic->CameraAlignmentCalSet(channel, data, message.size);
    case 2:
      // The lens controller's re-calibration; this image has no lens controller.
      return -1;
    case 3: {
      CLPDPWexa* lpdp = CSystemConfigurator::instance != nullptr
                            ? CSystemConfigurator::instance->LPDPInstanceGet()
                            : nullptr;
      if (lpdp == nullptr) {
        return -1;
      }
      // One word per byte; the receiver has two trims.
      uint32_t words[2] = {};
      const uint32_t count = std::min<uint32_t>(message.size, 2);
      for (uint32_t i = 0; i < count; ++i) {
        words[i] = data[i];
      }
      return lpdp->ReceiverTuningSet(words, count);
    }
    case 4: {
      uint32_t first = 0;
      std::memcpy(&first, data, std::min<uint32_t>(message.size, sizeof first));
      return ic->CameraOisVideoExtendedStroke(channel, first != 0);
    }
    case 5: {
      const int result = ic->ProjectorSerialNumSet(channel, 0, data, message.size);
      Print("[%s] CH = 0x%x   SysCfg Wirrel SN %u %s\n", Name(), ChannelWordOf(call), message.size,
            TraceOutcome(result));
      return result;
    }
    case 6:
      return ic->LEDPerModuleCalibDataSet(channel, data, message.size);
    default:
      VRM_ERROR("[%s]: UNKNOWN SysCfgKey %d\n", Name(), message.type);
      return -1;
  }
}

// The projector's calibrated current: a version, the current and a checksum that makes the
// record's bytes sum to 0 modulo 256.
int CDSControllerBase::CalibratedCurrentKeySet(sDSCChannelInfo* info, const uint8_t* data,
                                               uint32_t size, uint32_t channelWord) {
  if (size != kCurrentKeyBytes) {
    VRM_ERROR("SysCfgKey corrupted. %x %x %x\n", 0u, 0u, 0u);
    return -1;
  }
  uint8_t sum = 0;
  for (uint32_t i = 0; i + 1 < size; ++i) {
    sum = static_cast<uint8_t>(sum + data[i]);
  }
  const auto expected = static_cast<uint8_t>(-sum);
  const uint8_t stored = data[size - 1];
  const auto version = static_cast<uint16_t>(data[0] | data[1] << 8);
  if (expected != stored || version != kCurrentKeyVersion) {
    VRM_ERROR("SysCfgKey corrupted. %x %x %x\n", expected, stored, version);
    return -1;
  }
  const auto current = static_cast<uint16_t>(data[2] | data[3] << 8);
  uint32_t record[5] = {0, 0, current, 0, 0};
  const int result = info->icFilter->ProjectorCalCurrentSet(info->channel, record);
  Print("[%s] CH = 0x%x   SysCfg Wirrel Calibrated Current[2] %u %s\n", Name(), channelWord,
        current, TraceOutcome(result));
  return result;
}

int CDSControllerBase::LpdpEqualizationCmd(const sCommandCall& call) {
  CLPDPWexa* lpdp = CSystemConfigurator::instance != nullptr
                        ? CSystemConfigurator::instance->LPDPInstanceGet()
                        : nullptr;
  if (lpdp == nullptr) {
    return -1;
  }
  const auto& m = call.Message<sCIspCmdChLpdpEqualization>();
  lpdp->PHYAdaptiveEqualization(m.mode, m.valueA, m.valueB, m.dfe[0], m.dfe[1], m.dfe[2],
                                m.adaptiveDfeMode, m.last);
  return 0;
}

int CDSControllerBase::LpdpCoefficientsGetCmd(const sCommandCall& call) {
  CLPDPWexa* lpdp = CSystemConfigurator::instance != nullptr
                        ? CSystemConfigurator::instance->LPDPInstanceGet()
                        : nullptr;
  if (lpdp == nullptr) {
    return -1;
  }
  auto& a = call.Message<sCIspCmdChLpdpCoefficients>().arrays;
  lpdp->GetAdaptiveEqualizationCoefficients(a[0], a[1], a[2], a[3], a[4], a[5]);
  return 0;
}

int CDSControllerBase::DiagnosisCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  return PerformDiagnosis(info, ChannelWordOf(call), call.Message<sCIspCmdChWord>().value);
}

int CDSControllerBase::RawBufferCountGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  auto& reply = call.Message<sCIspCmdChRawBufferCount>();
  reply.sifrWidth = 0;
  reply.sifrHeight = 0;
  reply.sifrCount = 0;
  const auto count =
      static_cast<uint8_t>(LocalStreamingBufferCountGet(info, false, nullptr, nullptr));
  reply.count = count;
  const CSystemConfigurator* configurator = CSystemConfigurator::instance;
  const bool optimised =
      info->channel != 5 && configurator != nullptr && configurator->OptimizationEnableGet();
  if (info->rawOutMode != 3 && info->bSifr == 0) {
    reply.width = info->sensorWidth;
    reply.height = info->sensorHeight;
  } else if (optimised) {
    const uint32_t height = info->bSifr != 0 ? info->rawHeight >> 1 : info->rawHeight;
    reply.width = info->rawWidth;
    reply.height = height;
    reply.sifrWidth = info->rawWidth;
    reply.sifrHeight = height;
    reply.sifrCount = count;
  } else {
    reply.width = info->rawWidth;
    const bool halve = info->bSifr != 0 && info->sifrMode == 1 && info->syncMultiplier == 0;
    reply.height = halve ? info->rawHeight / 2u : info->rawHeight;
  }
  Print(
      "[%s] CH = 0x%x rawWidth %d, rawHeight %d sifrBufferCount %d w %d h %d optimization en "
      "%d\n",
      Name(), ChannelWordOf(call), static_cast<int>(reply.width), static_cast<int>(reply.height),
      reply.sifrCount, static_cast<int>(reply.sifrWidth), static_cast<int>(reply.sifrHeight),
      optimised ? 1 : 0);
  return 0;
}

int CDSControllerBase::MetaDataSectionResetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  info->icFilter->PropertyWrite(info->channel, kMetaDataSectionsProperty, 0);
  // The lens controller's metadata fields follow where the controller has one; this image has
  // no lens controller.
  return 0;
}

int CDSControllerBase::HwInfoGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  sCICSensorInfo sensor{};
  const int result = info->icFilter->SensorInfoGet(info->channel, &sensor);
  auto& reply = call.Message<sCIspCmdChSensorInfo>();
  reply.kind = sensor.kind;
  reply.capabilities = sensor.capabilities;
  return result;
}

int CDSControllerBase::PoolReturnCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  const uint32_t kind = call.Message<sCIspCmdChWord>().value & (kPoolIdStride - 1);
  const auto channel = static_cast<uint32_t>(info->channel);
  Print("[%s] CH = 0x%x   Return pool %d\n", Name(), ChannelWordOf(call), static_cast<int>(kind));
  if (vrm::CBufferPoolDynamic* pool = PoolOf(info, kind); pool != nullptr) {
    // Only this channel's own pool of that kind.
    const uint32_t id = channel * kPoolIdStride + kind;
    hPoolMan->Recycle(id, vrm::CBufferPoolDynamicManager::kRecycleNone);
    for (uint64_t queued = pool->BufferInPoolGet(); queued != 0; --queued) {
      if (vrm::CBuffer* buffer = pool->Get(vrm::kNoWait); buffer != nullptr) {
        buffer->Release();
      }
    }
    hPoolMan->Recycle(id, info->bRecycleWithoutSink != 0
                              ? vrm::CBufferPoolDynamicManager::kRecycleEmpty
                              : vrm::CBufferPoolDynamicManager::kRecycleAll);
  }
  // The lens controller's recovery after a returned preview pool needs a lens controller, which
  // this image does not have.
  for (uint32_t marked : kMarkedPools) {
    if (kind == marked) {
      info->bPoolInUse[kind] = 0;
    }
  }
  return 0;
}

int CDSControllerBase::AgileFreqArraySetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const auto& message = call.Message<sCIspCmdChCameraAgileFreqArraySet>();
  static constexpr uint32_t kExplicitArray = 0xFFFFFFFF;
  // An explicit array lies inside the message.
  const uint64_t end = offsetof(sCIspCmdChCameraAgileFreqArraySet, frequencies) +
                       uint64_t{message.index == kExplicitArray ? message.count : 0} * 4;
  if (end > call.Extent()) {
    return -1;
  }
  const int result = info->icFilter->SensorCurrentAgileFreqArraySet(info->channel, &message);
  if (message.index != kExplicitArray) {
    Print("[%s] CH = 0x%x  AGILE_FREQ_ARRAY Set [%u] in config [%u/%u] %s\n", Name(),
          ChannelWordOf(call), message.index, info->prevConfigNum, info->configNum,
          TraceOutcome(result));
  } else if (message.count >= 4) {
    const uint32_t* f = message.frequencies;
    Print("[%s] CH = 0x%x  AGILE_FREQ_ARRAY Set [%u %u, %u %u] in config [%u/%u] %s\n", Name(),
          ChannelWordOf(call), f[0], f[1], f[2], f[3], info->prevConfigNum, info->configNum,
          TraceOutcome(result));
  }
  return result;
}

int CDSControllerBase::AgileFreqCurrentGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  sCICCurrentAgileFreqArray current{};
  const int result = info->icFilter->SensorCurrentAgileFreqArrayGet(info->channel, &current);
  call.Message<sCIspCmdChWord>().value = current.index;
  return result;
}

int CDSControllerBase::AgileFreqTotalGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  sCICAgileFreqArrayTotal total{};
  const int result = info->icFilter->SensorAgileFreqArrayTotalGet(info->channel, &total);
  call.Message<sCIspCmdChWord>().value = total.total;
  return result;
}

int CDSControllerBase::LpdpFrequencyGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  auto& message = call.Message<sCIspCmdChLpdpFrequency>();
  VRM_LOG_WARNING("CISP_CMD_CH_CAMERA_LPDP_FREQUENCY_GET: Line:%d \n", __LINE__);
  sCICLpdpFreq frequency{};
  const int result =
      info->icFilter->SensorLpdpFrequencyGet(info->channel, &frequency, message.index);
  message.frequency[0] = static_cast<uint32_t>(frequency.frequency);
  message.frequency[1] = static_cast<uint32_t>(frequency.frequency >> 32);
  return result;
}

int CDSControllerBase::ReplaySifDmaEnableCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const bool enable = call.Message<sCIspCmdChWord>().value != 0;
  info->rawModeByte = enable ? 1 : 0;
  const int result = info->icFilter->ReplaySifDMAEn(info->channel, enable);
  Print("[%s] CH = 0x%zx    Replay SIFDMA enable=%d\n", Name(),
        static_cast<size_t>(ChannelWordOf(call)), enable ? 1 : 0);
  return result;
}

int CDSControllerBase::SerialNumberReloadCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  sCICModSerialNumber serial{};
  const int result = info->icFilter->ModuleSerialNumReload(info->channel, &serial);
  static_assert(sizeof serial.entries == sizeof(sCIspCmdChModuleSerialNumbers::entries));
  std::memcpy(call.Message<sCIspCmdChModuleSerialNumbers>().entries, serial.entries,
              sizeof serial.entries);
  return result;
}

int CDSControllerBase::RotationCorrectionGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  sImageRotationCorrection correction{};
  const int result = info->icFilter->ImageRotationCorrectionGet(info->channel, &correction);
  auto& reply = call.Message<sCIspCmdChRotationCorrection>();
  reply.mode = correction.mode;
  std::copy(correction.values, correction.values + 5, reply.values);
  const float* v = correction.values;
  Print("[%s] CH = 0x%x Image Rotation Correction [%d %.9f %.9f %.9f %.9f %.9f] %s\n", Name(),
        ChannelWordOf(call), static_cast<int>(correction.mode), double{v[0]}, double{v[1]},
        double{v[2]}, double{v[3]}, double{v[4]}, TraceOutcome(result));
  return result;
}

}  // namespace irisk

namespace irisk {
namespace {

constexpr uint32_t kReplayRunning = 2;

// A string of the host's, cut to its field and terminated.
void TerminatedCopy(const char (&from)[kReplayStringBytes], char (&to)[kReplayStringBytes]) {
  std::memcpy(to, from, kReplayStringBytes);
  to[kReplayStringBytes - 1] = '\0';
}

uint64_t Tag(const uint32_t (&words)[2]) { return uint64_t{words[1]} << 32 | words[0]; }

}  // namespace

// One buffer of the host's, one plane, lent to the capture filter through the placeholder pool.
vrm::CBuffer* CDSControllerBase::HostBufferLink(uint32_t address, uint32_t size, uint32_t stride,
                                                uint64_t tag) {
  if (dummyPool == nullptr) {
    return nullptr;
  }
  void* const addresses[1] = {base::ToPointer<void>(address)};
  const uint64_t sizes[1] = {size};
  const uint64_t strides[1] = {stride};
  const uint64_t payloads[1] = {size};
  return dummyPool->BufferLink(tag, 1, addresses, sizes, strides, payloads);
}

int CDSControllerBase::ReplayCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const auto& message = call.Message<sCIspCmdChReplay>();
  char file[kReplayStringBytes];
  char second[kReplayStringBytes];
  char third[kReplayStringBytes];
  TerminatedCopy(message.file, file);
  TerminatedCopy(message.second, second);
  TerminatedCopy(message.third, third);
  bFdVisionRawResize = 0;
  info->replayState = kReplayRunning;
  vrm::CBuffer* raw = nullptr;
  vrm::CBuffer* metaData = nullptr;
  if (file[0] == '\0') {
    // A frame from memory needs both of its buffers.
    if (message.rawAddress == 0 || message.metaDataAddress == 0) {
      VRM_ERROR("[%s] CH = 0x%x: a replay from memory needs a raw and a metadata buffer", Name(),
                ChannelWordOf(call));
      return -1;
    }
    raw =
        HostBufferLink(message.rawAddress, message.rawSize, message.rawStride, Tag(message.rawTag));
    metaData =
        HostBufferLink(message.metaDataAddress, message.metaDataSize, 1, Tag(message.metaDataTag));
    if (raw == nullptr || metaData == nullptr) {
      if (raw != nullptr) {
        raw->Release();
      }
      if (metaData != nullptr) {
        metaData->Release();
      }
      return -1;
    }
  }
  // The motion-capture filter's posting pauses around the replay where the controller has one;
  // this image has no motion-capture filter.
  const uint32_t option =
      message.inputOption == 1 || message.inputOption == 2 ? message.inputOption : 0;
  const int result =
      info->icFilter->Replay(info->channel, file, message.word, message.loopback != 0,
                             eReplayInputOption{option}, second, raw, metaData, third);
  Print("[%s] CH = 0x%x   Replay [%s, %s, %d, loopback %d] %s\n", Name(), ChannelWordOf(call), file,
        third, static_cast<int>(message.word), message.loopback != 0 ? 1 : 0, TraceOutcome(result));
  return result;
}

}  // namespace irisk
