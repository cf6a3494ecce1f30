// The base layer's commands that end at the algorithm control: reprocessing, metadata items, the
// still flow, replay, the white balance's updates, noise reduction, bracketing tuning, the
// auxiliary pyramid and the vision output; and the synchronisation of cameras, which the algorithm
// control shares with the frame history, the local tone mapping and the capture filter.

#include <cstring>

#include "irisk/abi/bracketing_tuning.h"
#include "irisk/abi/commands.h"
#include "irisk/algo/CAlgoControl.h"
#include "irisk/bases/proxies/CAWBBase.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/CDSControllerBase.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/flow/history/CTimeMachine.h"
#include "irisk/tone/CLTM.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kStillFlowProperty = 0x1417;
constexpr uint32_t kMbnrUseCaseWithBuffers = 1;
constexpr uint32_t kMbnrConfigReplies = 3;    // use cases 0, 1 and 2
constexpr uint32_t kBracketEntriesAt = 0x10;  // of the message
constexpr uint32_t kBracketTraceValues = 23;  // bytes of an entry that the trace shows
constexpr uint32_t kBracketTraceFrom = 4;     // after the entry's bias word

// Synchronisation: the capture filter's mode and release properties, its states by mode.
constexpr uint32_t kSyncModeProperty = 0x533;
constexpr uint32_t kSyncReleaseProperty = 0x540;
constexpr uint32_t kSyncModeLeft = 2;
constexpr uint32_t kSyncModePair = 3;
constexpr uint32_t kSyncModeExternal = 4;
constexpr uint32_t kFrontPairMask = 0b1100;  // channels 2 and 3
constexpr uint32_t kLastSyncMode = 5;

bool FrontPair(uint32_t channel) { return channel == 2 || channel == 3; }

}  // namespace

int CDSControllerBase::RawProcessGoCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  return algoControl->ReProcessingGo(info->channel);
}

int CDSControllerBase::MetaDataRequiredSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  const auto useCase = Field<uint32_t>(call, 0x0C);
  const auto item = Field<uint16_t>(call, 0x10);
  const auto enable = Field<uint16_t>(call, 0x12);
  const int result = algoControl->SetMetaDataRequired(info->channel, item, enable != 0, useCase);
  Print("[%s] CH = %zu Set Meta Data Required %#x, en=%d, %d\n", Name(),
        static_cast<size_t>(info->channel), item, enable != 0 ? 1 : 0, static_cast<int>(useCase));
  return result;
}

int CDSControllerBase::StillFlowSetCmd(const sCommandCall& call) {
  return algoControl->PropertyWrite(ChannelWordOf(call), kStillFlowProperty,
                                    Field<uint32_t>(call, 0x0C));
}

int CDSControllerBase::YuvReplayEnableCmd(const sCommandCall& call) {
  const bool enable = Field<uint8_t>(call, 0x0C) != 0;
  // The algorithm control answers for itself; the command does not wait on its answer.
  algoControl->YUVReplayEnable(ChannelWordOf(call), enable);
  Print("[%s] CH = 0x%zx YUV replay enable=%d\n", Name(), static_cast<size_t>(ChannelWordOf(call)),
        enable ? 1 : 0);
  return 0;
}

// The white balance's updates stop and start in its filter and in the algorithm control; the
// algorithm control's answer is the command's, whatever the filter said.
int CDSControllerBase::AWBUpdateSuspendResumeCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  const bool suspend = call.Id() == CISP_CMD_CH_AWB_UPDATE_SUSPEND;
  const uint32_t word = ChannelWordOf(call);
  if (suspend) {
    info->awbFilter->UpdateSuspend(word, true);
  } else {
    info->awbFilter->UpdateResume(word, true);
  }
  if (algoControl == nullptr) {
    return -1;
  }
  return algoControl->SuspendAWB(info->channel, suspend);
}

int CDSControllerBase::SqrtToneCurveEnableCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  return algoControl->SqrtToneCurveEnable(info->channel, Field<uint8_t>(call, 0x0C) != 0);
}

int CDSControllerBase::MbnrEnableCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  const auto mode = Field<uint32_t>(call, 0x0C);
  const auto useCase = Field<uint32_t>(call, 0x10);
  const auto chroma = Field<uint8_t>(call, 0x14);
  Print("ch=%ld,mbnrMode=%d,useCase=%d,enChrom=%d\n", static_cast<long>(info->channel),
        static_cast<int>(mode), static_cast<int>(useCase), chroma);
  if (useCase == kMbnrUseCaseWithBuffers) {
    // The noise reduction of this use case works in buffers of its own, which the flow asks the
    // host for first.
    if (imageFlow == nullptr) {
      return -1;
    }
    const int requested = imageFlow->RequestMBNRBuffers(
        static_cast<uint32_t>(info->channel), info->mbnrBufferSize[0], info->mbnrBufferSize[1]);
    if (requested != 0) {
      return requested;
    }
  }
  return algoControl->MBNREnable(info->channel, mode, chroma != 0, useCase);
}

int CDSControllerBase::MbnrConfigCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  const auto useCase = Field<uint32_t>(call, 0x0C);
  int result = 0;
  for (uint32_t level = 0; level < kMbnrLevels; ++level) {
    const uint32_t at = 0x10 + 2 * level;
    result =
        algoControl->MBNRConfig(info->channel, Field<uint8_t>(call, at),
                                Field<uint8_t>(call, at + 1), static_cast<uint8_t>(level), useCase);
  }
  return result;
}

int CDSControllerBase::MbnrConfigGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  static constexpr uint32_t kRecordBytes = 16;
  int result = 0;
  for (uint32_t useCase = 0; useCase < kMbnrConfigReplies; ++useCase) {
    result |= algoControl->MBNRConfigGet(info->channel, useCase,
                                         Bytes(call, 0x0C + useCase * kRecordBytes));
  }
  return result;
}

int CDSControllerBase::RnfStrengthSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  return algoControl->RNFStrengthSet(info->channel, Field<uint8_t>(call, 0x10),
                                     Field<uint32_t>(call, 0x0C));
}

int CDSControllerBase::RnfStrengthGetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  uint8_t strength = 0;
  const int result =
      algoControl->RNFStrengthGet(info->channel, strength, Field<uint32_t>(call, 0x0C));
  if (result == 0) {
    Reply(call, 0x10, strength);
  }
  return result;
}

// The host's tuning for each bracket of a bracketed still: the frame history takes its pass kinds
// and the algorithm control the rest.
int CDSControllerBase::BracketingTuningSetCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  sCIspBracketingTuningInfo tuning;
  static_assert(sizeof tuning == 0x458 - 0x0C, "the message's bytes from the count on");
  std::memcpy(&tuning, Bytes(call, 0x0C), sizeof tuning);
  Print("PreBracketing buffer pool type %u bracketCount %u\n", tuning.poolType,
        tuning.bracketCount);
  for (uint32_t i = 0; i < tuning.bracketCount; ++i) {
    if (i >= kBracketEntries) {
      // The entries end with the area that holds them.
      VRM_ERROR("[%s] CH = 0x%x: %u brackets, the tuning holds %u", Name(), ChannelWordOf(call),
                tuning.bracketCount, kBracketEntries);
      return -1;
    }
    const uint8_t* b =
        Bytes(call, kBracketEntriesAt + i * sizeof(sBracketEntry)) + kBracketTraceFrom;
    static_assert(kBracketTraceFrom + kBracketTraceValues <= sizeof(sBracketEntry));
    Print(
        "tuning sh %d rnf %d lce %d hr %d t %d pdc %d fpc %d mbnr %d %d %d %d %d %d %d %d %d %d %d "
        "%d %d bl %d ltm %d %d\n",
        b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
        b[14], b[15], b[16], b[17], b[18], b[19], b[20], b[21], b[22]);
  }
  if (timeMachine == nullptr) {
    VRM_ERROR("[%s] CH = 0x%x: no frame history for the bracketing tuning", Name(),
              ChannelWordOf(call));
    return -1;
  }
  timeMachine->BracketingTuningSet(static_cast<uint32_t>(info->channel), &tuning);
  return algoControl->BracketingTuningSet(info->channel, &tuning);
}

int CDSControllerBase::AuxSclPyrConfigCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  return algoControl->AuxSclPyrConfig(info->channel, Field<uint8_t>(call, 0x0C) != 0,
                                      Field<uint8_t>(call, 0x0D) != 0, Field<uint8_t>(call, 0x0E));
}

int CDSControllerBase::VioSuspendResumeCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr || imageFlow == nullptr) {
    return -1;
  }
  const auto suspend = Field<uint32_t>(call, 0x0C);
  const uint32_t word = ChannelWordOf(call);
  algoControl->VIOEnable(word, suspend == 0);
  const auto channel = static_cast<uint32_t>(info->channel);
  if (suspend != 0) {
    imageFlow->UnbindVFlowOutputVio(channel);
  } else {
    imageFlow->BindVFlowOutputVio(channel);
  }
  Print("[%s] CH = 0x%zx VIO set suspend: %d\n", Name(), static_cast<size_t>(word),
        static_cast<int>(suspend));
  return 0;
}

// Synchronised cameras. Leaving (modes 0, 3 and 4) or entering a pair (1, 2) or an externally
// synchronised group (5) moves the capture filter's mode, the configurator's masks and masters,
// the local tone mapping, and, outside a multi-camera session, the algorithm control and the
// frame history.
int CDSControllerBase::MsSyncSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = CommandRecord(call);
  if (info == nullptr) {
    return -1;
  }
  const uint32_t mode = Field<uint32_t>(call, 0x0C);
  const auto channel = static_cast<uint32_t>(info->channel);
  CICBase* ic = info->icFilter;
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  const bool session = bMultiCamSession != 0;
  // The filters' answers that the command's result takes; a missing filter answers -1.
  auto algoEnable = [this](uint32_t mask) {
    return algoControl != nullptr ? algoControl->MSControlEnable(mask) : -1;
  };
  auto historyEnable = [this](uint32_t mask) {
    return timeMachine != nullptr ? timeMachine->MSControlEnable(mask) : -1;
  };
  auto historyActive = [this, channel](uint32_t on) {
    return timeMachine != nullptr
               ? timeMachine->PropertyWrite(channel, kTMPropertyMultiCamActive, on)
               : -1;
  };
  auto captureProperty = [ic, channel](uint32_t id, uint32_t value) {
    if (ic != nullptr) {
      ic->PropertyWrite(channel, id, value);  // its answer is not the command's
    }
  };
  auto syncMaskAdd = [configurator](uint32_t mask) {
    if (configurator != nullptr) {
      configurator->SysConfigGet()->syncChannelMask |= mask;
    }
  };
  // The local tone mapping takes the synchronisation as well.
  auto toneMappingEnable = [info](bool on) {
    return info->ltmFilter != nullptr ? info->ltmFilter->MSControlEnable(on) : -1;
  };

  int result = 0;
  if (mode > kLastSyncMode) {
    // Not a mode: nothing changes.
  } else if (mode == 0 || mode == 3 || mode == 4) {
    bMultiCamSyncActive = 0;
    captureProperty(kSyncModeProperty, kSyncModeLeft);
    if (mode == 0) {
      if (configurator != nullptr) {
        configurator->SysConfigGet()->syncChannelMask &= ~(1u << channel);
      }
      if (!session) {
        algoEnable(0);
        historyEnable(0);
      }
    }
    CSystemConfigurator::MasterChannelSet(channel, -1);
    CSystemConfigurator::Master3AChannelSet(channel, -1);
    result = toneMappingEnable(false);
    if (!session) {
      result |= historyActive(0);
    }
    captureProperty(kSyncReleaseProperty, mode == 4 ? 1 : mode == 3 ? 3 : 0);
  } else {
    bMultiCamSyncActive = 1;
    uint32_t group = SyncGroupMask(channel);
    const int toneMapping = toneMappingEnable(mode != 2);
    if (mode == 2) {
      captureProperty(kSyncModeProperty, kSyncModePair);
      group = kFrontPairMask;
    } else if (mode == 1) {
      captureProperty(kSyncModeProperty, kSyncModePair);
      if (group == 0) {
        group = FrontPair(channel)                ? kFrontPairMask
                : BoardIdentityGet().board == 175 ? 0b10001u
                                                  : 0b11u;
      }
    } else {
      captureProperty(kSyncModeProperty, kSyncModeExternal);
      if (group == 0 && configurator != nullptr) {
        const sSystemConfig* config = configurator->SysConfigGet();
        group = FrontPair(channel) ? config->extSyncFrontMask : config->extSyncRearMask;
        vrm::CLogger::Log("%s CISP_MS_EXT_SYNC_MATCHING: grpID %d default msChMask %x\n",
                          "ChannelCommand", static_cast<int>(syncGroupOfChannel[channel]), group);
      }
    }
    syncMaskAdd(group);
    const uint32_t algoMask = mode == 2 || FrontPair(channel) ? 0 : group;
    if (session) {
      result = toneMapping;
    } else {
      result = algoEnable(algoMask) | historyEnable(group) | historyActive(1);
    }
  }
  Print("[%s] CH = 0x%x MS_SYNC_SET mode [%u] %s\n", Name(), ChannelWordOf(call), mode,
        TraceOutcome(result));
  return result;
}

}  // namespace irisk
