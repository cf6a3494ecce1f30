// Multi-camera sessions as the generation-8 layer keeps them, and a channel switched into and out
// of raw reprocessing. A session is kept here and in the camera filters, and told to the frame
// history (the time machine) and the algorithm control.

#include <cstring>

#include "irisk/abi/global_commands.h"
#include "irisk/algo/CAlgoControl.h"
#include "irisk/bases/controller_trace.h"
#include "irisk/bases/proxies/CAEBase.h"
#include "irisk/bases/proxies/CAFBase.h"
#include "irisk/bases/proxies/CAWBBase.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/gen8/CDSControllerSule.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/flow/history/CTimeMachine.h"
#include "irisk/stats/CFEStat.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kPropertyFirstOfSession = 0x535;
/// The base layer's property that pairs a channel with another.
constexpr uint32_t kPropertyPairedChannel = 0x5B1;
constexpr uint32_t kSyncTypeSynchronised = 1;
constexpr uint8_t kOutsideSessions = 0xFF;
constexpr uint32_t kFrontPair = 0xC;
constexpr uint32_t kRearChannels = 0x13;  // channels 0, 1 and 4
constexpr uint32_t kTraceRawConfiguration = 377;
constexpr uint32_t kStatModeRaw = 2;

}  // namespace

int CDSControllerSule::SessionsTell(uint32_t count, int result) {
  // The rear session holds channel 0, 1 or 4; the front one channel 2 or 3 and none of those.
  uint32_t rear = kOutsideSessions;
  uint32_t front = kOutsideSessions;
  for (uint32_t i = 0; i < count; ++i) {
    if (rear == kOutsideSessions && (syncGroupMask[i] & kRearChannels) != 0) {
      rear = i;
    }
    if (front == kOutsideSessions && (syncGroupMask[i] & kFrontPair) != 0 &&
        (syncGroupMask[i] & kRearChannels) == 0) {
      front = i;
    }
  }
  const bool any = rear != kOutsideSessions || front != kOutsideSessions;
  // The frame history and the algorithm control take the sessions here.
  if (timeMachine == nullptr) {
    VRM_ERROR_AT(DbgLevel(), "%s: no frame history for the multi-camera sessions\n", Name());
    return -1;
  }
  // The history reads its channel argument here as the flag of whether any session exists.
  result = timeMachine->PropertyWrite(any ? 1 : 0, kTMPropertyMultiCamActive, 1);
  result = timeMachine->MultiCamSessionsCreate(any, count, syncGroupMask, syncGroupOfChannel);
  if (algoControl != nullptr) {
    result = algoControl->MSControlEnable(rear != kOutsideSessions ? syncGroupMask[rear] : 0);
  }
  return result;
}

int CDSControllerSule::EnableMultiCamSession(bool enable, const void* payload) {
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  sSystemConfig* system = configurator != nullptr ? configurator->SysConfigGet() : nullptr;
  int result = 0;
  if (enable) {
    const auto* session = static_cast<const sCIspCmdMultiCamSessionCreate*>(payload);
    if (session == nullptr) {
      return -1;
    }
    const uint32_t count = session->groups;
    // Each session's mask and index name channel records: a session past the three, or one that
    // names a channel the controller does not have, is refused before anything changes.
    bool valid = count <= sCIspCmdMultiCamSessionCreate::kMaxGroups;
    for (uint32_t i = 0; valid && i < count; ++i) {
      valid = (session->group[i].streamMask >> channelCount) == 0;
    }
    if (!valid) {
      VRM_ERROR("%s: a multi-camera session past the channels or the sessions\n", Name());
      return -1;
    }
    bMultiCamSession = 1;
    std::memset(syncGroupOfChannel, kOutsideSessions, sizeof syncGroupOfChannel);
    if (system != nullptr) {
      system->multiCamSessionMask &= ~0x3Fu;
    }
    sessionGroupCount = count;
    for (uint32_t i = 0; i < count; ++i) {
      const sCIspMultiCamGroup& group = session->group[i];
      syncGroupMask[i] = 0;
      if (group.syncType != kSyncTypeSynchronised) {
        if (group.streamMask == kFrontPair && count == 1 && system != nullptr) {
          system->frontPairSync = 1;
        }
        continue;
      }
      bool first = true;
      for (uint32_t j = 0; j < channelCount && (group.streamMask >> j) != 0; ++j) {
        sDSCChannelInfo& info = channels[j];
        if ((group.streamMask >> j & 1) != 0) {
          syncGroupOfChannel[j] = static_cast<uint8_t>(i);
          syncGroupMask[i] |= 1u << j;
          if (system != nullptr) {
            system->multiCamSessionMask |= 1u << j;
          }
          if (first && info.icFilter != nullptr) {
            info.icFilter->PropertyWrite(j, kPropertyFirstOfSession, j);
          }
          first = false;
        }
        if (info.aeFilter != nullptr && info.awbFilter != nullptr) {
          result = info.aeFilter->MultiCamSessionSet(j, kMaxChannels, syncGroupOfChannel);
          result = info.awbFilter->MultiCamSessionSet(j, kMaxChannels, syncGroupOfChannel);
        }
      }
      // Channels that must be paired and all lie in this session are paired with each other.
      const uint32_t paired = system != nullptr ? system->pairedChannelMask : 0;
      if (paired != 0 && (paired & ~syncGroupMask[i]) == 0) {
        for (uint32_t a = 0; a < channelCount; ++a) {
          for (uint32_t b = a + 1; b < channelCount && (paired >> a & 1) != 0; ++b) {
            if ((paired >> b & 1) != 0) {
              PropertyWrite(a, kPropertyPairedChannel, b);
            }
          }
        }
      }
    }
    return SessionsTell(count, result);
  }

  bMultiCamSession = 0;
  for (uint32_t j = 0; j < channelCount; ++j) {
    if ((activeChMask >> j & 1) == 0) {
      continue;
    }
    sDSCChannelInfo& info = channels[j];
    if (info.bSensorPresent == 0) {
      VRM_WARNING("\33[31m\"FATAL: ch[%d] sensor not available\"\33[39m", j);
      continue;
    }
    if (info.aeFilter != nullptr) {
      result = info.aeFilter->MultiCamSessionSet(j, kMaxChannels, nullptr);
    }
    if (info.awbFilter != nullptr) {
      result = info.awbFilter->MultiCamSessionSet(j, kMaxChannels, nullptr);
    }
    if (imageFlow != nullptr) {
      result = imageFlow->StatAlgoControlReset(j);
    }
    if (system != nullptr) {
      system->multiCamSessionMask &= ~(1u << j);
    }
  }
  // The history's own command brings its synchronisation state up to date.
  if (timeMachine != nullptr) {
    result =
        timeMachine->MultiCamSessionsCreate(false, kMaxChannels, syncGroupMask, syncGroupOfChannel);
  }
  activeChCnt = 0;
  activeChMask = 0;
  sessionGroupCount = 0;
  std::memset(syncGroupOfChannel, 0, sizeof syncGroupOfChannel);
  std::memset(syncGroupMask, 0, sizeof syncGroupMask);
  if (system != nullptr) {
    system->frontPairSync = 0;
  }
  return result;
}

int CDSControllerSule::ProcessMultiCamSessionStatusCommand(void* message) {
  if (imageFlow == nullptr) {
    return NoFlow("MultiCamSesionStatusGet", 0);
  }
  return imageFlow->MultiCamSesionStatusGet(static_cast<sCIspCmdMultiCamSessionStatus*>(message));
}

int CDSControllerSule::RawReprocessEnable(sDSCChannelInfo* info, bool enable) {
  const auto channel = static_cast<uint32_t>(info->channel);
  const uint32_t slot = SlotOf(channel);
  const uint32_t event = enable ? (slot == 0 ? kDSCSlot0RawOn : kDSCSlot1RawOn)
                                : (slot == 0 ? kDSCSlot0RawOff : kDSCSlot1RawOff);
  // The machine's table takes no switch to raw reprocessing for a slot that streams. On the direct
  // event path the machine stays idle while the channels stream, so it would take one, and the
  // switch would turn the running capture into a raw input whose stop leaves the sensor streaming:
  // such a switch is refused as the table refuses it.
  if (enable && info->bStarted != 0) {
    VRM_ERROR("%s [ch %u]: raw reprocessing on not accepted while the channel streams\n", Name(),
              channel);
    return -1;
  }
  // An event that the machine's state does not take would be dropped after the mode changed: the
  // switch is refused before anything of it happens.
  if (fsmDSC == nullptr || !MachineAccepts(event)) {
    VRM_ERROR("%s [ch %u]: raw reprocessing %s not accepted in state %d\n", Name(), channel,
              enable ? "on" : "off", fsmDSC != nullptr ? vrm::CFSM::Get(fsmDSC) : -1);
    return -1;
  }
  info->rawReprocessMode = enable ? 1 : 0;
  CurrentChannelSet(channel);
  const int result = vrm::CFSM::PostCallback(fsmDSC, event, nullptr);
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  if (enable) {
    if (info->icFilter != nullptr) {
      info->icFilter->CaptureStart(channel);
    }
    if (info->bStandby == 0 && configurator != nullptr) {
      configurator->LoadRawReprocessingTunables(channel);
    }
  } else {
    if (info->bStandby == 0 && configurator != nullptr) {
      configurator->UnloadRawReprocessingTunables();
    }
    if (imageFlow != nullptr) {
      imageFlow->RestoreDefautFlowConnection(channel, eImageFlowConnectionType{info->flowMode});
    }
  }
  return result;
}

int CDSControllerSule::RawReprocessConfigurationApply(sDSCChannelInfo* info) {
  const auto channel = static_cast<uint32_t>(info->channel);
  if (imageFlow == nullptr) {
    return NoFlow("RawReprocessConfigurationApply", channel);
  }
  info->rawOutMode = 0;
  imageFlow->StatAlgoControlEnable(channel, true);
  imageFlow->StreamingModeSet(channel, eImageFlowStreamingMode{0}, info->bSyncFlow != 0, true);
  UpdateSetFileParams(channel);
  if (CFEStat* stat = suleInfo[channel].primaryStatFilter) {
    stat->ModeSet(eStreamingMode{kStatModeRaw}, true);
  }
  int result = SecondaryStatPipeConfig(info);
  result |= CDSControllerBase::RawReprocessConfigurationApply(info);
  result |= FlowConfigurationApply(info);
  TraceEventMark(kTraceRawConfiguration);
  AEEnable(channel, info->aeEnabled != 0);
  AWBEnable(channel, info->awbEnabled != 0);
  if (info->afFilter != nullptr) {
    info->afFilter->Start();
  }
  if (info->bSecondaryStatAF != 0) {
    if (sDSCChannelInfo* partner = Record(StatPartnerOf(channel));
        partner != nullptr && partner->afFilter != nullptr) {
      partner->afFilter->Start();
    }
  }
  return result;
}

}  // namespace irisk
