// Where a channel command runs: the channels of a synchronised group, the statistics master, the
// channels that have the filter a command needs; and the small multi-camera session operations.

#include <bit>
#include <cstring>

#include "irisk/controller/CDSControllerBase.h"
#include "irisk/controller/channel_command_sets.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/board_identity.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kFocusMaster = 0;  // the master of the focus set when the group's is 0, 1 or 4

bool IsRearMaster(int32_t channel) { return channel == 0 || channel == 1 || channel == 4; }

/// The message's first payload word, which the statistics-master test of one command reads.
uint32_t FirstPayloadWord(const sCIspCmdChHeader* message) {
  uint32_t word;
  std::memcpy(&word, reinterpret_cast<const uint8_t*>(message) + sizeof *message, sizeof word);
  return word;
}

}  // namespace

bool CDSControllerBase::UseWideAsStats3AMaster(const sDSCChannelInfo* /*info*/) const {
  const CSystemConfigurator* configurator = CSystemConfigurator::instance;
  return configurator != nullptr && configurator->StatsMasterModeGet() != 0 &&
         configurator->StatsMasterGet() == 0 && bMultiCamSyncActive != 0;
}

bool CDSControllerBase::CommandApplies(const sDSCChannelInfo* info, uint32_t id) const {
  if (info == nullptr) {
    return false;
  }
  if (InCommandSet(kWhiteBalanceSet, id)) {
    return info->awbFilter != nullptr;
  }
  if (InCommandSet(kFocusSet, id)) {
    return info->bHasFocus != 0;
  }
  return true;
}

uint32_t CDSControllerBase::SyncGroupMask(uint32_t channel) const {
  if (channel >= kMaxChannels) {
    return 0;
  }
  // A channel outside every group has the byte 0xFF, which names no group.
  const uint8_t group = syncGroupOfChannel[channel];
  return group < std::size(syncGroupMask) ? syncGroupMask[group] : 0;
}

uint32_t CDSControllerBase::MultiChannelCommandCheck(const sCIspCmdChHeader* message,
                                                     uint32_t* targets, uint32_t room) {
  const uint32_t id = message->header.id;
  const uint32_t n = ChannelIndex(message->channel);
  const bool sync = bMultiCamSyncActive != 0;
  // The one command of the statistics-master set that is there only for one value of its payload.
  const bool statsCommand =
      InCommandSet(kStatsMasterSet, id) &&
      (id != CISP_CMD_CH_COMMAND_CAPTURE_PREPARE || FirstPayloadWord(message) == 1);
  const bool toStatsMaster = statsCommand && UseWideAsStats3AMaster(nullptr);
  uint32_t count = 0;
  auto add = [&](uint32_t channel) {
    for (uint32_t k = 0; k < count; ++k) {
      if (targets[k] == channel) {
        return;
      }
    }
    if (count < room) {
      targets[count++] = channel;
    }
  };

  if (!IsGroupCommand(message->channel) || !sync) {
    add(!IsGroupCommand(message->channel) && toStatsMaster && IsRearMaster(static_cast<int32_t>(n))
            ? 0
            : n);
    return count;
  }
  const int32_t master = CSystemConfigurator::MasterChannelGet(n);
  const bool fanOut = InCommandSet(kFanOutSet, id);
  if (!IsRearMaster(master)) {
    const auto m = static_cast<uint32_t>(master < 0 ? n : master);
    add(m);
    if (fanOut) {
      add(m == 2 ? 3 : 2);
    }
  } else {
    const bool focusMaster = InCommandSet(kMasterOnlyFocusSet, id);
    uint32_t target = static_cast<uint32_t>(master);
    if (toStatsMaster || focusMaster) {
      target = kFocusMaster;
    }
    if (focusMaster || CommandApplies(Record(target), id)) {
      add(target);
    }
    if (fanOut) {
      uint32_t mask = ChannelMask(message->channel);
      if (mask == 0) {
        mask = SyncGroupMask(target);
      }
      if (mask == 0) {
        mask = BoardIdentityGet().board == 175 ? 0b10001 : 0b11;
      }
      // Channels beyond the records are not channels of this controller.
      mask &= (1u << channelCount) - 1;
      for (uint32_t c = 0; c < channelCount; ++c) {
        if ((mask >> c & 1) != 0 && c != target && CommandApplies(Record(c), id)) {
          add(c);
        }
      }
    }
  }
  if (count == 0) {
    VRM_ERROR("MultiChannelCommandCheck chTot=0! id = 0x%x\n", id);
  }
  return count;
}

int CDSControllerBase::ChannelCommandPreprocess(uint32_t /*channel*/, const sCIspCmdHeader* command,
                                                uint32_t /*length*/, uint32_t* /*replyLength*/,
                                                uint32_t* status, bool internal) {
  *status = 0;
  if (InCommandSet(kPreprocessPassSet, command->id) || internal) {
    return 0;
  }
  Print("%s: command 0x%x ignored by fw!\n", Name(), static_cast<unsigned>(command->id));
  return 1;
}

int CDSControllerBase::WindowParamsValidate(const sCIspRectNormalized* rect) {
  constexpr uint32_t kWhole = 1000;
  const bool invalid = rect->x >= kWhole || rect->y >= kWhole || rect->width == 0 ||
                       rect->height == 0 || rect->width > kWhole || rect->height > kWhole ||
                       uint32_t{rect->x} + rect->width > kWhole ||
                       uint32_t{rect->y} + rect->height > kWhole;
  return invalid ? 1 : 0;
}

int CDSControllerBase::EnableMultiCamSession(bool enable, const void* /*session*/) {
  bMultiCamSession = enable ? 1 : 0;
  if (!enable) {
    activeChCnt = 0;
    activeChMask = 0;
    sessionGroupCount = 0;
    std::memset(syncGroupOfChannel, 0, sizeof syncGroupOfChannel);
    std::memset(syncGroupMask, 0, sizeof syncGroupMask);
  }
  return 0;
}

void CDSControllerBase::SetMultiCamBit(uint32_t stream, uint32_t /*mask*/, bool set) {
  sDSCChannelInfo* info = Record(stream);
  if (info == nullptr) {
    return;
  }
  info->bMultiCamMember = set ? 1 : 0;
  if (!set) {
    info->multiCamSlot = 0xFFFFFFFF;
  }
}

uint32_t CDSControllerBase::GetNumberOfChannelsInSync(uint32_t channel) const {
  if (channel >= channelCount) {
    return 1;
  }
  const uint32_t mask = SyncGroupMask(channel);
  if (mask == 0) {
    return IsMultiChannelCamera(channel) ? 2 : 1;
  }
  return static_cast<uint32_t>(std::popcount(mask));
}

bool CDSControllerBase::IsMultiChannelCamera(uint32_t channel) {
  for (uint64_t k = 0; CSystemConfigurator::vcList != nullptr && k < CSystemConfigurator::totVCs;
       ++k) {
    const sVirtualChannel& vc = CSystemConfigurator::vcList[k];
    if (vc.VC == channel) {
      return vc.MultiC >= 0;
    }
  }
  return false;
}

void CDSControllerBase::MasterChannelReset(uint32_t channel) {
  CSystemConfigurator::MasterChannelSet(channel, -1);
  CSystemConfigurator::Master3AChannelSet(channel, -1);
  if (sDSCChannelInfo* info = Record(channel)) {
    info->skipRatio = 0;
  }
}

}  // namespace irisk
