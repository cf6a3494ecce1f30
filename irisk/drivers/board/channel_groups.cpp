// The masters of the multi-camera groups: the camera whose timing the others follow, and the one
// whose exposure and white balance they share. A channel outside every group is its own master.

#include "irisk/drivers/board/CSystemConfigurator.h"

namespace irisk {
namespace {

/// Null for a channel that is in no group, or that the table does not know.
sMultiChannel* GroupOf(uint32_t channel) {
  if (CSystemConfigurator::vcList == nullptr || channel >= CSystemConfigurator::totVCs) {
    return nullptr;
  }
  const int32_t group = CSystemConfigurator::vcList[channel].MultiC;
  if (group < 0 || static_cast<uint64_t>(group) >= CSystemConfigurator::totMultiChannels ||
      CSystemConfigurator::multiChannelList == nullptr) {
    return nullptr;
  }
  return &CSystemConfigurator::multiChannelList[group];
}

using MasterField = int32_t sMultiChannel::*;

void MasterSet(uint32_t channel, MasterField field, int32_t master) {
  if (sMultiChannel* group = GroupOf(channel)) {
    group->*field = master;
  }
}

int32_t MasterGet(uint32_t channel, MasterField field) {
  const sMultiChannel* group = GroupOf(channel);
  const int32_t master = group != nullptr ? group->*field : -1;
  return master == -1 ? static_cast<int32_t>(channel) : master;
}

}  // namespace

void CSystemConfigurator::MasterChannelSet(uint32_t channel, int32_t master) {
  MasterSet(channel, &sMultiChannel::master, master);
}

int32_t CSystemConfigurator::MasterChannelGet(uint32_t channel) {
  return MasterGet(channel, &sMultiChannel::master);
}

void CSystemConfigurator::Master3AChannelSet(uint32_t channel, int32_t master) {
  MasterSet(channel, &sMultiChannel::master3A, master);
}

int32_t CSystemConfigurator::Master3AChannelGet(uint32_t channel) {
  return MasterGet(channel, &sMultiChannel::master3A);
}

}  // namespace irisk
