// The base layer's register-file load, multi-camera group commands, distortion and platform
// queries, scene classifier, context switch and sensor noise models.

#include <algorithm>
#include <cstring>

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/abi/channel_commands.h"
#include "irisk/abi/scene_classifier_command.h"
#include "irisk/bases/proxies/CAEBase.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/board.h"
#include "irisk/controller/CDSControllerBase.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/records/ae_params.h"
#include "irisk/records/capture_params.h"
#include "irisk/records/capture_replies.h"
#include "irisk/services/CClassifierService.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kContextSwitchProperty = 0x532;
constexpr uint16_t kNoContextConfiguration = 0xFFFF;
constexpr uint32_t kSyncGroups = 3;
constexpr uint32_t kChannelMaskBits = 0x3F;  // channels 0 to 5
constexpr double kMillionths = 1e-6;

// A stored context-switch mode by the host's: 1 and 2 force, anything else is automatic.
uint32_t ContextModeOf(uint16_t mode) { return mode == 1 ? 2u : mode == 2 ? 3u : 1u; }

}  // namespace

// Register writes from the host: only inside the ISP's register space, and only as many words as
// the message holds.
int CDSControllerBase::RegFileLoadCmd(const sCommandCall& call) {
  const auto& message = call.Message<sCIspCmdRegFileLoad>();
  const uint64_t room = (call.Extent() - offsetof(sCIspCmdRegFileLoad, values)) / 4;
  const uint64_t end = uint64_t{message.base} + uint64_t{message.count} * 4;
  if (message.count > room || end > board::kRegisterSpaceSize || message.base % 4 != 0) {
    VRM_ERROR("[%s] register file: %u words at %#x do not fit", Name(), message.count,
              message.base);
    return -1;
  }
  for (uint32_t i = 0; i < message.count; ++i) {
    base::port::Store<uint32_t>(board::kRegisterSpace + message.base + 4 * i, message.values[i]);
  }
  return 0;
}

// The channels of a group command: the mask in the word, or the addressed channel's group.
uint32_t CDSControllerBase::GroupMaskOf(uint32_t channelWord) const {
  const uint32_t mask = ChannelMask(channelWord);
  if (mask != 0) {
    return mask & kChannelMaskBits;
  }
  const uint32_t channel = ChannelIndex(channelWord);
  const uint32_t group = channel < kMaxChannels ? syncGroupOfChannel[channel] : kSyncGroups;
  return group < kSyncGroups ? syncGroupMask[group] & kChannelMaskBits : 0;
}

int CDSControllerBase::SlavePropertySetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  const uint32_t word = ChannelWordOf(call);
  const uint16_t value = call.Message<sCIspCmdChHalfPair>().first;
  const sDSCChannelInfo* last = info;
  uint32_t total = 0;
  if (IsGroupCommand(word)) {
    const uint32_t mask = GroupMaskOf(word);
    for (uint32_t c = 0; c < channelCount; ++c) {
      if ((mask >> c & 1) != 0) {
        Record(c)->flowWord = value;
        last = Record(c);
        ++total;
      }
    }
  }
  multiCamSlaveProperty = last->flowWord + 1u;
  if (bVerbosePrint != 0) {
    vrm::CLogger::Log(
        "[%s] CH = 0x%zx MultiCam Slave Property: maxNumActiveSlaveCams %d totalChInGroup %d\n",
        Name(), static_cast<size_t>(word), static_cast<int>(multiCamSlaveProperty),
        static_cast<int>(total));
  }
  return 0;
}

int CDSControllerBase::GroupTimeMachineSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  const uint32_t word = ChannelWordOf(call);
  const uint16_t value = call.Message<sCIspCmdChHalfPair>().first;
  int result = 0;
  uint32_t total = 0;
  if (IsGroupCommand(word)) {
    info->localRawMode = 1;
    const uint32_t mask = GroupMaskOf(word);
    for (uint32_t c = 0; c < channelCount; ++c) {
      if ((mask >> c & 1) == 0) {
        continue;
      }
      sDSCChannelInfo* member = Record(c);
      member->localRawMode = static_cast<uint16_t>(value + 1);
      result = member->icFilter != nullptr
                   ? member->icFilter->UseSingleHeightBuffers4SlavesSet(c, value == 0 ? 1 : 0)
                   : -1;
      ++total;
    }
  }
  Print("[%s] CH = 0x%zx MultiCam TimeMachine: maxNumActiveTM %d totalChInGroup %d\n", Name(),
        static_cast<size_t>(word), value + 1, static_cast<int>(total));
  return result;
}

int CDSControllerBase::MasterSlaveParamsSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const uint32_t word = ChannelWordOf(call);
  const auto& message = call.Message<sCIspCmdChMasterSlaveParams>();
  if (!IsGroupCommand(word)) {
    Print(
        "[%s] CH = 0x%zx previewMaster %d statsMasterMode %d statsMasterCh %d totalSlave %d "
        "tnrChCnt %d\n",
        Name(), static_cast<size_t>(word), message.previewMaster,
        static_cast<int>(message.statisticsMasterMode), message.statisticsMaster,
        message.slaveCount, 0);
    return 0;
  }
  // The masters and slaves name channel records.
  const uint64_t end = offsetof(sCIspCmdChMasterSlaveParams, slaves) +
                       uint64_t{message.slaveCount} * sizeof message.slaves[0];
  if (message.slaveCount < 1 || message.slaveCount > kMultiCamSlaves || end > call.Extent() ||
      message.previewMaster >= channelCount || message.statisticsMaster >= channelCount) {
    return -1;
  }
  for (uint32_t i = 0; i < message.slaveCount; ++i) {
    if (message.slaves[i].channel >= channelCount) {
      return -1;
    }
  }
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  if (configurator != nullptr) {
    configurator->StatsMasterModeSet(message.statisticsMasterMode);
    configurator->StatsMasterSet(message.statisticsMaster);
  } else {
    VRM_ERROR("No CSystemConfigurator is created yet!");
  }
  const uint16_t masterRate = Record(message.previewMaster)->maxFrameRate;
  uint32_t noiseReductionChannels = 1;
  sCIspMultiCamSlaveConfig slaves[kMultiCamSlaves] = {};
  for (uint32_t i = 0; i < message.slaveCount; ++i) {
    const auto& entry = message.slaves[i];
    sDSCChannelInfo* slave = Record(entry.channel);
    if (bMultiCamSyncActive != 0) {
      // One frame in every ten frames per second of the master, rounded up.
      slave->bFrameSkipSlave = entry.skipRatio == 0 ? 1 : 0;
      slave->skipRatio = entry.skipRatio != 0 ? entry.skipRatio : (masterRate + 2559u) / 2560u;
    } else {
      slave->bFrameSkipSlave = 0;
      slave->skipRatio = entry.skipRatio;
    }
    if (entry.noiseReductionExcluded == 0) {
      ++noiseReductionChannels;
    }
    std::memcpy(&slaves[i], &entry, sizeof slaves[i]);
  }
  sCICMasterParams master{};
  master.previewMaster = message.previewMaster;
  master.statisticsMaster = message.statisticsMaster;
  master.statisticsMasterMode = message.statisticsMasterMode;
  const int result =
      info->icFilter->MasterSlaveParamsSet(info->channel, master, message.slaveCount, slaves);
  const auto channel = static_cast<uint32_t>(info->channel);
  CSystemConfigurator::MasterChannelSet(channel, message.previewMaster);
  CSystemConfigurator::Master3AChannelSet(channel, message.statisticsMasterMode != 0
                                                       ? message.statisticsMaster
                                                       : message.previewMaster);
  if (result == 0) {
    PipelineFrequencyRequest();
  }
  Print(
      "[%s] CH = 0x%zx previewMaster %d statsMasterMode %d statsMasterCh %d totalSlave %d "
      "tnrChCnt %d\n",
      Name(), static_cast<size_t>(word), message.previewMaster,
      static_cast<int>(message.statisticsMasterMode), message.statisticsMaster, message.slaveCount,
      static_cast<int>(noiseReductionChannels));
  return result;
}

int CDSControllerBase::DistortionInfoGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  auto& message = call.Message<sCIspCmdChDistortionInfo>();
  sCICCmdDistortionInfo distortion{};
  const int result =
      info->icFilter->DistortionInfoGet(info->channel, &distortion, eICDistCalType{message.type});
  std::copy(distortion.values, distortion.values + 51, message.values);
  if (bVerbosePrint != 0) {
    Print("[%s] CH = 0x%x, %s. Distortion Info:\n", Name(), ChannelWordOf(call),
          TraceOutcome(result));
    static constexpr const char* kNames[7] = {"efl",      "radius",   "oc_X",       "oc_Y",
                                              "dis_oc_x", "dis_oc_y", "temperature"};
    static constexpr const char* kArrays[4] = {"base_inverse", "dynamic_inverse", "base",
                                               "dynamic"};
    const int32_t* v = distortion.values;
    for (int i = 0; i < 7; ++i) {
      Print("        %s = %f\n", kNames[i], v[i] * kMillionths);
    }
    for (int a = 0; a < 4; ++a) {
      for (int order = 0; order < 8; ++order) {
        Print("        %s_order_%d = %f\n", kArrays[a], 2 * order,
              v[7 + 8 * a + order] * kMillionths);
      }
    }
    Print("        extrinsicMatrix =\n");
    for (int row = 0; row < 3; ++row) {
      const int32_t* r = v + 39 + 4 * row;
      Print("        %f, %f, %f, %f\n", r[0] * kMillionths, r[1] * kMillionths, r[2] * kMillionths,
            r[3] * kMillionths);
    }
  }
  return result;
}

int CDSControllerBase::DistortionDataGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  auto& message = call.Message<sCIspCmdChDistortionData>();
  std::memset(message.calibration, 0, sizeof message.calibration);
  std::memset(message.coefficients, 0, sizeof message.coefficients);
  std::memset(message.header2, 0, sizeof message.header2);
  sCICCmdDistortionData areas{message.calibration, message.coefficients, message.header2};
  int result =
      info->icFilter->DistortionDataGet(info->channel, &areas, eICDistCalType{message.type});
  uint32_t first[2];
  std::memcpy(&first[0], message.calibration, 4);
  std::memcpy(&first[1], message.coefficients, 4);
  if (result == 0 && (first[0] == 0 || first[1] == 0)) {
    VRM_ERROR("error CIC_CMD_DISTORTION_DATA_GET ch %zu %d %d", static_cast<size_t>(info->channel),
              static_cast<int>(first[0]), static_cast<int>(first[1]));
    result = -1;
  }
  uint32_t version = 0;
  std::memcpy(&version, message.header2, sizeof version);
  Print("[%s] CH = 0x%x Distortion Data version 0x%x %s\n", Name(), ChannelWordOf(call), version,
        TraceOutcome(result));
  return result;
}

int CDSControllerBase::PlatformInfoGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  auto& message = call.Message<sCIspCmdChPlatformInfo>();
  // The reply reaches +0x35 for selector 1 and +0x2C for selector 0.
  const uint32_t end = message.selector == 1 ? offsetof(sCIspCmdChPlatformInfo, status) + 1
                                             : offsetof(sCIspCmdChPlatformInfo, values) + 28;
  if (message.selector > 1) {
    return 0;
  }
  if (end > call.Extent()) {
    return -1;
  }
  const uint32_t word = ChannelWordOf(call);
  if (message.selector == 1) {
    sCICPowerSupplyInfo supply{};
    supply.selector = static_cast<uint32_t>(message.values[0]);
    const int result = info->icFilter->PowerSupplyInfoGet(info->channel, &supply);
    for (int i = 0; i < 4; ++i) {
      message.values[1 + i] =
          static_cast<int32_t>(base::SaturatingCast<uint32_t>(supply.temperatures[i] * 100.0F));
      message.values[5 + i] =
          static_cast<int32_t>(base::SaturatingCast<uint32_t>(supply.voltages[i] * 10000.0F));
    }
    message.status = supply.status;
    const float* t = supply.temperatures;
    const float* v = supply.voltages;
    Print(
        "[%s] CH = 0x%x Power Supply Info Get {%f C, %f C, %f C, %f C, %f V, %f V, %f V, %f V, "
        "S:%d} %s\n",
        Name(), word, double{t[0]}, double{t[1]}, double{t[2]}, double{t[3]}, double{v[0]},
        double{v[1]}, double{v[2]}, double{v[3]}, supply.status, TraceOutcome(result));
    return result;
  }
  sCICProjectorTemp temperature{};
  const int result = info->icFilter->ProjectorTemperatureGet(info->channel, &temperature);
  static constexpr int kOrder[7] = {1, 2, 0, 4, 5, 3, 6};
  for (int i = 0; i < 7; ++i) {
    message.values[i] = base::SaturatingCast<int32_t>(temperature.t[kOrder[i]] * 100.0F);
  }
  const float* t = temperature.t;
  Print("[%s] CH = 0x%x {%f, %f, %f, %f, %f, %f} %f, %s\n", Name(), word, double{t[0]},
        double{t[1]}, double{t[2]}, double{t[3]}, double{t[4]}, double{t[5]}, double{t[6]},
        TraceOutcome(result));
  return result;
}

int CDSControllerBase::SceneClassifierSetCmd(const sCommandCall& call) {
  if (CClassifierService::instance == nullptr) {
    return -1;
  }
  CClassifierService::instance->CClassifiersSet(ChannelWordOf(call),
                                                &call.Message<sCIspCmdSceneClassifierSet>());
  return 0;
}

int CDSControllerBase::ContextSwitchEnableCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const uint16_t mode = call.Message<sCIspCmdChHalfPair>().first;
  if (info->ctxSwitchConfig == kNoContextConfiguration) {
    return -1;
  }
  info->bContextSwitch = ContextModeOf(mode);
  int result = 0;
  if (info->quadraMode != 1) {
    result = info->aeFilter->ContextSwitchConfig(info->channel,
                                                 eContextSwitchMode{info->bContextSwitch}, true);
  }
  Print("[%s] CH = 0x%x   Context Switch Mode Enable [%u]\n", Name(), ChannelWordOf(call), mode);
  return result;
}

int CDSControllerBase::ContextSwitchDisableCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  info->bContextSwitch = 0;
  return info->aeFilter->ContextSwitchConfig(info->channel, kContextSwitchOff, true);
}

int CDSControllerBase::ContextSwitchSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  const uint16_t mode = call.Message<sCIspCmdChHalfPair>().first;
  int result = -1;
  if (mode == 1 || mode == 2) {
    info->bContextSwitch = ContextModeOf(mode);
    result = info->aeFilter != nullptr
                 ? info->aeFilter->ContextSwitchConfig(
                       info->channel, eContextSwitchMode{info->bContextSwitch}, true)
                 : -1;
  } else if (mode == 3 || mode == 4) {
    result = info->icFilter != nullptr
                 ? info->icFilter->PropertyWrite(info->channel, kContextSwitchProperty,
                                                 mode == 3 ? 1 : 0)
                 : -1;
  }
  Print("[%s] CH = 0x%x   Context Switch Mode Set [%u]\n", Name(), ChannelWordOf(call), mode);
  return result;
}

// The channel's noise models: its generation layer's table, or the controller's where that
// keeps none.
sSensorNoiseModel* CDSControllerBase::NoiseModelsOf(sDSCChannelInfo* info) {
  if (info->sensorNoiseModels == nullptr) {
    info->sensorNoiseModels = noiseModels_[info->channel];
  }
  return info->sensorNoiseModels;
}

// The host's words 0, 1, 2, 3 are the entry's 0, 1, 3, 2.
int CDSControllerBase::NoiseModelSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  const auto& message = call.Message<sCIspCmdChNoiseModel>();
  if (message.index >= kSensorNoiseModels) {
    return -1;
  }
  sSensorNoiseModel& entry = NoiseModelsOf(info)[message.index];
  entry.words[0] = message.words[0];
  entry.words[1] = message.words[1];
  entry.words[3] = message.words[2];
  entry.words[2] = message.words[3];
  return info->icFilter->SensorChareterizationSet(info->channel,
                                                  static_cast<uint8_t>(message.index), &entry);
}

int CDSControllerBase::NoiseModelGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  auto& message = call.Message<sCIspCmdChNoiseModel>();
  if (info == nullptr || message.index >= kSensorNoiseModels) {
    return -1;
  }
  const sSensorNoiseModel& entry = NoiseModelsOf(info)[message.index];
  message.words[0] = entry.words[0];
  message.words[1] = entry.words[1];
  message.words[2] = entry.words[3];
  message.words[3] = entry.words[2];
  return 0;
}

}  // namespace irisk
