#include "irisk/flow/history/CTimeMachineTamb.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "irisk/whitebalance/matched_white_balance.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

enum eMultiCapState : uint32_t { kCapIdle = 0, kCapGather = 1, kCapWait = 2, kCapOutput = 3 };
constexpr uint64_t kMultiCapRing = 8;
constexpr uint32_t kChannelBits = 0x3F;

struct sFlagArgs {
  uint32_t first;
  uint32_t second;
};
struct sSessionsArgs {
  uint32_t create;
  uint32_t groups;
  uint32_t masks[3];
  uint8_t groupOfChannel[6];
};
struct sPropertyArgs {
  uint32_t id;
  uint32_t value;
};

}  // namespace

const vrm::sCFSMElem CTimeMachineTamb::multiCapFSMDefinition[] = {
    vrm::FSMBegin("multiCapFSMDefinition"),
    vrm::FSMState(kCapIdle, "idle"),
    vrm::FSMTransition(0, "capture", kCapGather, "gather"),
    vrm::FSMState(kCapGather, "gather", vrm::FSMMethod<&CTimeMachineTamb::FSMCheckQueue>),
    vrm::FSMTransition(1, "set", kCapOutput, "output"),
    vrm::FSMTransition(2, "wait", kCapWait, "wait"),
    vrm::FSMState(kCapWait, "wait"),
    vrm::FSMTransition(1, "set", kCapOutput, "output"),
    vrm::FSMState(kCapOutput, "output", vrm::FSMMethod<&CTimeMachineTamb::FSMOutputMultiCap>),
    vrm::FSMTransition(3, "done", kCapIdle, "idle"),
    vrm::FSMEnd(),
};

CTimeMachineTamb::CTimeMachineTamb(const char* name, vrm::CObject* parent, int priority,
                                   uint32_t poolSize, uint32_t msDepth)
    : CTimeMachine(name, parent, priority, poolSize), msDepth_(msDepth), tamb_(kChannels) {
  std::fill_n(groupOfChannel_, kChannels, kNoGroup);
  for (sSyncGroup& group : groups_) {
    group.master = kNoChannel;
  }
  char fsmName[48];
  snprintf(fsmName, sizeof(fsmName), "%sMultiCapFSM", Name());
  if (vrm::CFSM::instance != nullptr) {
    multiCapFsm_ =
        vrm::CFSM::instance->Create(multiCapFSMDefinition, fsmName, this, kCapIdle, kMultiCapRing);
  }
  if (msDepth_ != 0) {
    msPool_ = new vrm::CPool(static_cast<int>(msDepth_ * kChannels), sizeof(sMSFrameDescriptor),
                             alignof(sMSFrameDescriptor));
  }
  for (uint64_t c = 0; c < kChannels; ++c) {
    tamb_[c] = {};
    if (msDepth_ != 0) {
      tamb_[c].msQueue = new vrm::CFifo(msDepth_);
    }
    SlaveWbDefaults(&tamb_[c].slaveWb);
    tamb_[c].prevPreviewMaster = 1;
  }
}

CTimeMachineTamb::~CTimeMachineTamb() {
  CmdTaskDie();
  for (uint64_t c = 0; c < kChannels; ++c) {
    MSFlush(c);
    delete tamb_[c].msQueue;
  }
  delete msPool_;
  if (multiCapFsm_ != nullptr && vrm::CFSM::instance != nullptr) {
    vrm::CFSM::instance->Delete(multiCapFsm_);
  }
}

void CTimeMachineTamb::SlaveWbDefaults(sSlaveCameraAWBParam* record) {
  *record = {};
  record->calibrationGainR = 0x4000;
  record->calibrationGainB = 0x4000;
  record->cct = 4000;
  const uint32_t gains[3] = {7611, 4096, 9183};
  std::copy_n(gains, 3, record->gain);
  std::copy_n(gains, 3, record->calibratedGain);
  // Rows sum to 4096, so a grey stays grey.
  const int32_t matrix[9] = {6876, -2423, -357, -1144, 6600, -1361, 189, -3088, 6996};
  std::copy_n(matrix, 9, record->ccm);
  record->x = 15.5f;
  record->y = 15.5f;
  record->detection = 0;
}

void CTimeMachineTamb::ParamReset(uint64_t channel) {
  CTimeMachine::ParamReset(channel);
  SlaveWbDefaults(&tamb_[channel].slaveWb);
  tamb_[channel].prevPreviewMaster = 1;
  tamb_[channel].previewMasterFrame = 0;
}

void CTimeMachineTamb::Info() const {
  if (multiCapFsm_ != nullptr) {
    vrm::CFSM::Log(multiCapFsm_, InfoOutputter());
  }
  CTimeMachine::Info();
}

void CTimeMachineTamb::GroupsRecount() {
  for (uint32_t g = 0; g < kGroups; ++g) {
    sSyncGroup& group = groups_[g];
    group.activeMask = 0;
    group.activeCount = 0;
    for (uint64_t c = 0; c < kChannels; ++c) {
      if (groupOfChannel_[c] == g && tamb_[c].started != 0) {
        group.activeMask |= 1u << c;
        ++group.activeCount;
      }
    }
    if (group.master != kNoChannel && (group.activeMask >> group.master & 1) == 0) {
      group.master = kNoChannel;
    }
  }
}

void CTimeMachineTamb::ChannelStarted(uint64_t channel) {
  ChTimeMachineDescrTamb& t = tamb_[channel];
  if (t.started == 0) {
    t.started = 1;
    ++activeChannelCount_;
    VRM_WARNING_AT(DbgLevel() - 10, "TMTamb: Channel %zu start. totActiveCh %u\n",
                   static_cast<size_t>(channel), activeChannelCount_);
    GroupsRecount();
    CurrTMSyncInfo();
  }
  CTimeMachine::ChannelStarted(channel);
  t.prevPreviewMaster = 1;
  t.previewMasterFrame = 0;
  stillChannelMask_ = 0;
  stillChannelMaskCopy_ = 0;
}

void CTimeMachineTamb::ChannelStopped(uint64_t channel) {
  MSFlush(channel);
  const uint8_t g = groupOfChannel_[channel];
  if (g < kGroups) {
    for (uint64_t c = 0; c < kChannels; ++c) {
      if ((groups_[g].configuredMask >> c & 1) != 0) {
        MSFlush(c);
      }
    }
  }
  ChTimeMachineDescrTamb& t = tamb_[channel];
  if (t.started != 0) {
    t.started = 0;
    --activeChannelCount_;
    VRM_WARNING_AT(DbgLevel() - 10, "TMTamb: Channel %zu stop. totActiveCh %u\n",
                   static_cast<size_t>(channel), activeChannelCount_);
  }
  ReleaseHeld(descr_[channel], &multiCapFrames_[channel]);
  GroupsRecount();
  CurrTMSyncInfo();
  CTimeMachine::ChannelStopped(channel);
  t.prevPreviewMaster = 1;
  t.previewMasterFrame = 0;
  stillChannelMask_ = 0;
  stillChannelMaskCopy_ = 0;
}

void CTimeMachineTamb::ReleaseHeld(ChTimeMachineDescr& d, sFrameDescriptor** frame) {
  if (*frame == nullptr) {
    return;
  }
  // A frame that the queue still holds stays there; one taken out, and not let go of by an
  // output, is ours to let go of.
  if (!IsQueued(d, *frame) && !IsFreeDescriptor(*frame)) {
    ReleaseOneFrame(*frame);
  }
  *frame = nullptr;
}

void CTimeMachineTamb::MSRelease(sMSFrameDescriptor* entry) {
  if (entry == nullptr) {
    return;
  }
  for (vrm::CBuffer*& buffer : entry->buffers) {
    ReleaseRef(&buffer);
  }
  ReleaseRef(&entry->evicted.image);
  ReleaseRef(&entry->evicted.hostMeta);
  msPool_->Return(entry);
}

void CTimeMachineTamb::MSFlush(uint64_t channel) {
  vrm::CFifo* queue = tamb_[channel].msQueue;
  while (queue != nullptr && queue->Count() != 0) {
    MSRelease(static_cast<sMSFrameDescriptor*>(queue->Get()));
  }
}

void CTimeMachineTamb::HistoryFlushGroup(uint32_t mask) {
  for (uint64_t c = 0; c < kChannels; ++c) {
    if ((mask >> c & 1) != 0) {
      FlushChannel(descr_[c]);
    }
  }
}

void CTimeMachineTamb::BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers,
                                       uint64_t length, void* payload) {
  const uint64_t channel = PinChannelGet(input);
  if (channel < kChannels && PinNumberGet(input) == 0 && multiCamActive_ != 0 &&
      groupOfChannel_[channel] < kGroups &&
      FrameEntry(channel, buffers, count, std::min<uint64_t>(length, kPayloadBytes), payload)) {
    for (uint64_t i = 0; i < count; ++i) {
      ReleaseRef(&buffers[i]);
    }
    return;
  }
  CTimeMachine::BufferProcessor(input, count, buffers, length, payload);
}

bool CTimeMachineTamb::FrameEntry(uint64_t channel, vrm::CBuffer** buffers, uint64_t count,
                                  uint64_t length, const void* payload) {
  sMetaData* meta = MetaOf(count > 1 ? buffers[1] : nullptr);
  if (meta == nullptr || meta->history.syncBypass != 0) {
    return false;
  }
  sSyncGroup& group = groups_[groupOfChannel_[channel]];
  const uint32_t inSync = sync_word::Count(meta->exposure.syncWord);
  if (meta->history.stillMaster != 0) {
    if (inSync >= 2) {
      if (group.master != channel) {
        group.masterChanged = 1;
      }
      group.master = static_cast<uint8_t>(channel);
    }
    meta->history.masterChannel = static_cast<uint8_t>(channel);
  } else {
    meta->history.masterChannel = group.master;
  }
  ChTimeMachineDescrTamb& t = tamb_[channel];
  if (meta->algo.previewMaster != t.prevPreviewMaster) {
    t.prevPreviewMaster = meta->algo.previewMaster;
    if (t.prevPreviewMaster != 0) {
      t.previewMasterFrame = meta->frameCount;
    }
  }
  descr_[channel].outputCountTag = inSync;
  if (inSync >= 2 && activeChannelCount_ > 1 && msPool_ != nullptr) {
    MasterSlaveProcess(channel, buffers, count, length, payload);
    return true;
  }
  if (channel == 0 || channel == 1) {
    SlaveAWBProcess(channel, meta);
  }
  return false;
}

void CTimeMachineTamb::SlaveAWBProcess(uint64_t channel, sMetaData* meta) {
  sMetaMatchedWhitePoint& wb = meta->matchedWhitePoint;
  const ChTimeMachineDescrTamb& t = tamb_[channel];
  if (meta->algo.previewMaster != 0 && meta->history.slaveWbOverride == 0 &&
      meta->frameCount >= t.previewMasterFrame) {
    wb.matchedGain = 0;
    return;
  }
  ApplyMatchedEntry(meta, t.slaveWb);
  wb.matchedGain = 1;
}

int CTimeMachineTamb::CommandRun(uint32_t type, sCmdRecord* record) {
  const uint32_t channel = record->channel & 0xFFFF;
  switch (type) {
    case kTMCmdPropertyWrite:
    case kTMCmdPropertyRead: {
      auto args = ArgumentsOf<sPropertyArgs>(record);
      if (args.id == kTMPropertyStillMask) {
        if (type == kTMCmdPropertyWrite) {
          stillChannelMask_ = stillChannelMaskCopy_ = args.value;
        } else {
          args.value = stillChannelMask_;
        }
      } else if (args.id == kTMPropertyMultiCamActive) {
        if (type == kTMCmdPropertyWrite) {
          multiCamActive_ = args.value != 0;
        } else {
          args.value = multiCamActive_;
        }
      } else {
        return CTimeMachine::CommandRun(type, record);
      }
      std::memcpy(record->arguments, &args, sizeof(args));
      return 0;
    }
    case kTMCmdMSControlEnable: {
      const uint32_t mask = ArgumentsOf<uint32_t>(record) & kChannelBits;
      groups_[1].configuredMask = 0;
      groups_[2].configuredMask = 0;
      std::fill_n(groupOfChannel_, kChannels, kNoGroup);
      groups_[0].configuredMask = mask;
      groupCount_ = mask != 0 ? 1 : 0;
      for (uint64_t c = 0; c < kChannels; ++c) {
        if ((mask >> c & 1) != 0) {
          groupOfChannel_[c] = 0;
        }
      }
      GroupsRecount();
      CurrTMSyncInfo();
      return 0;
    }
    case kTMCmdMultiCamSessionsCreate: {
      const auto args = ArgumentsOf<sSessionsArgs>(record);
      multiCamActive_ = args.create != 0;
      std::fill_n(groupOfChannel_, kChannels, kNoGroup);
      for (sSyncGroup& group : groups_) {
        group.configuredMask = 0;
      }
      groupCount_ = 0;
      if (args.create != 0) {
        groupCount_ = std::min(args.groups, kGroups);
        for (uint64_t c = 0; c < kChannels; ++c) {
          // A group beyond the three configured is none.
          const uint8_t g = args.groupOfChannel[c];
          groupOfChannel_[c] = g < groupCount_ ? g : kNoGroup;
        }
        for (uint32_t g = 0; g < groupCount_; ++g) {
          groups_[g].configuredMask = args.masks[g] & kChannelBits;
        }
      }
      GroupsRecount();
      CurrTMSyncInfo();
      return 0;
    }
    default:
      break;
  }
  if (channel >= kChannels) {
    return CTimeMachine::CommandRun(type, record);
  }
  ChTimeMachineDescr& d = descr_[channel];
  const uint8_t g = groupOfChannel_[channel];
  switch (type) {
    case kTMCmdFlushMasterSlave:
      if (g < kGroups) {
        HistoryFlushGroup(groups_[g].configuredMask);
      } else {
        VRM_WARNING("ch %zu not in TM sync, no timemachine flush \n", static_cast<size_t>(channel));
      }
      if (tamb_[channel].started != 0) {
        tamb_[channel].started = 0;
        --activeChannelCount_;
        VRM_WARNING_AT(DbgLevel() - 10, "TMTamb: Flush Channel %zu. totActiveCh %u\n",
                       static_cast<size_t>(channel), activeChannelCount_);
        GroupsRecount();
        CurrTMSyncInfo();
      }
      ReleaseHeld(d, &multiCapFrames_[channel]);
      return 0;
    case kTMCmdSuspendQueue: {
      if (multiCamActive_ == 0 || g >= kGroups) {
        break;
      }
      const uint32_t value = ArgumentsOf<uint32_t>(record) & 0xFFFF;
      const uint8_t master = groups_[g].master;
      const bool keep = master < kChannels && (descr_[master].captureTag & kCaptureTagKeep) != 0;
      for (uint64_t c = 0; c < kChannels; ++c) {
        if ((groups_[g].configuredMask >> c & 1) == 0) {
          continue;
        }
        ChTimeMachineDescr& member = descr_[c];
        if (value != 0) {
          member.suspendRequested = 1;
          member.suspended = 1;
        } else {
          member.suspendRequested = 0;
          if (keep) {
            FlushChannel(member);
          } else {
            member.suspended = 0;
          }
        }
      }
      return 0;
    }
    case kTMCmdReleaseInternal:
      ReleaseRef(&d.ltmReferenceMeta);
      ReleaseRef(&d.ltmReference);
      ReleaseRef(&d.hueMap);
      return 0;
    case kTMCmdEnqueueFrameEnable:
      d.enqueueEnable = ArgumentsOf<sFlagArgs>(record).first != 0;
      return 0;
    case kTMCmdSnapShot: {
      int status = 0;
      if (MultiSnapShot(record->channel, ArgumentsOf<sTimeMachineSnapShot>(record), &status)) {
        return status;
      }
      break;
    }
    default:
      break;
  }
  return CTimeMachine::CommandRun(type, record);
}

}  // namespace irisk
