#include "platform/channels/fake_channels.h"

#include <algorithm>

#include "platform/channels/channel_table.h"
#include "vrm/bsp/heap.h"

namespace vrm {
namespace {

CChannelMap gMap;
bool gLockWord;

void* FakeChannelRecordAlloc(size_t count, size_t size) { return vrmCalloc(count, size); }
void FakeChannelRecordFree(void* record) { vrmFree(record); }

}  // namespace

CFakeChannel::CFakeChannel(const char* name, CObject* parent, int priority,
                           std::span<const chDescriptor> channels)
    : CChannelManager(name, parent, channels.size()),
      priority_(priority),
      descriptors_(channels.size()) {
  std::ranges::copy(channels, descriptors_.begin());
}

CFakeChannel::~CFakeChannel() { TaskEnd(); }

void CFakeChannel::Activate(IOPNotifyFn doorBell, void* argument) {
  peerDoorBell_ = doorBell;
  peer_ = argument;
  DoorBellSet(doorBell, argument);
  size_t index = 0;
  for (const chDescriptor& channel : descriptors_) {
    Init(index++, channel.name, channel.type, channel.slots, channel.entries);
  }
  descriptors_ = {};
  Spawn(priority_, kNoInterrupt);
}

void FakeChannelCreate(CObject* parent, int hostPriority, int targetPriority) {
  // Both ends run on one core, so the rings need no cache maintenance.
  IOProcessorInit(FakeChannelRecordAlloc, FakeChannelRecordFree, ChannelInterruptLock,
                  ChannelInterruptUnlock, &gLockWord, nullptr, nullptr);
  unsigned long count = 0;
  void* memory = ChannelTableAlloc(ChannelTableSizeGet(&count));
  VRM_ASSERT(memory != nullptr);
  const std::span table(ChannelTableCreate(memory), count);

  gMap.Build(table, [&](uint32_t doorBell) {
    const auto side = [&](const char* suffix, int priority, bool otherSide) {
      char name[CObject::kNameSize];
      const CChannelGroup group(table, doorBell, otherSide);
      return new CFakeChannel(parent->NameAppend(name, suffix, doorBell), parent, priority,
                              group.Channels());
    };
    CFakeChannel* target = side("ChManTarget", targetPriority, false);
    CFakeChannel* host = side("ChManHost", hostPriority, true);
    target->Activate(CFakeChannel::DoorBellRing, host);
    host->Activate(CFakeChannel::DoorBellRing, target);
    return CChannelMap::sEntry{.target = target, .host = host};
  });
}

CChannelManager* FakeChannelManagerTargetGet(const char* name) {
  const CChannelMap::sEntry* entry = gMap.Find(name);
  return entry != nullptr ? entry->target : nullptr;
}

CChannelManager* FakeChannelManagerHostGet(const char* name) {
  const CChannelMap::sEntry* entry = gMap.Find(name);
  return entry != nullptr ? entry->host : nullptr;
}

int FakeChannelIndexTargetGet(const char* name) {
  const CChannelMap::sEntry* entry = gMap.Find(name);
  return entry != nullptr ? entry->index : -1;
}

int FakeChannelIndexHostGet(const char* name) { return FakeChannelIndexTargetGet(name); }

}  // namespace vrm
