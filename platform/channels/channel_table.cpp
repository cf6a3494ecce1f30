#include "platform/channels/channel_table.h"

#include <cstring>

#include "base/address.h"
#include "base/bits.h"
#include "vrm/bsp/processor.h"
#include "vrm/channel/sm.h"

namespace vrm {
namespace {

struct sChannelPlan {
  const char* name;
  CChannelManagerType type;
  uint32_t managerIndex;
  uint32_t entries;
};

// clang-format off
constexpr sChannelPlan kChannels[kChannelCount] = {
    {"TERMINAL",     kChannelTerminal,     0, 512},
    {"IO",           kChannelHostToTarget, 1, 8},
    {"DEBUG",        kChannelHostToTarget, 1, 8},
    {"BUF_H2T",      kChannelHostToTarget, 2, 64},
    {"BUF_T2H",      kChannelTargetToHost, 3, 64},
    {"SHAREDMALLOC", kChannelTargetToHost, 3, 8},
    {"IO_T2H",       kChannelTargetToHost, 3, 8},
};
// clang-format on

constexpr size_t kDescriptorBytes = kChannelCount * sizeof(vrmIOPChannelDescriptor);

}  // namespace

size_t ChannelTableSizeGet(unsigned long* count) {
  size_t size = kChannelTableAlignment + kDescriptorBytes;
  for (const sChannelPlan& channel : kChannels) {
    size += channel.entries * sizeof(vrmIOPMessageEntry);
  }
  *count = kChannelCount;
  return size;
}

void* ChannelTableAlloc(size_t size) { return sm_malloc(size); }

vrmIOPChannelDescriptor* ChannelTableCreate(void* memory) {
  return ChannelTableCreate(base::ToAddress(memory), memory);
}

vrmIOPChannelDescriptor* ChannelTableCreate(unsigned long hostAddress, void* memory) {
  auto* const table = base::ToPointer<vrmIOPChannelDescriptor>(
      base::AlignUp(base::ToAddress(memory), kChannelTableAlignment));
  uint64_t ring = base::AlignUp(hostAddress + kDescriptorBytes, kChannelTableAlignment);
  vrmIOPChannelDescriptor* descriptor = table;
  for (const sChannelPlan& channel : kChannels) {
    TextCopy(descriptor->name, sizeof(descriptor->name), channel.name);
    descriptor->type = channel.type;
    descriptor->managerIndex = channel.managerIndex;
    descriptor->entries = channel.entries;
    descriptor->ringAddress = base::Low32(ring);
    ring += channel.entries * sizeof(vrmIOPMessageEntry);
    ++descriptor;
  }
  WriteBackDataCacheRange(table, kDescriptorBytes);
  return table;
}

CChannelManagerType TypeAdjust(bool otherSide, CChannelManagerType type) {
  if (!otherSide || type > kChannelTerminal) {
    return type;
  }
  return type == kChannelHostToTarget ? kChannelTargetToHost : kChannelHostToTarget;
}

void ChannelInterruptLock(void* word) { *static_cast<bool*>(word) = ArmDisableInterrupts(); }
void ChannelInterruptUnlock(void* word) { arch::RestoreIrqs(*static_cast<bool*>(word)); }

void vrmCacheFlush(const void* address, size_t length) { WriteBackDataCacheRange(address, length); }

void vrmCacheInvalidate(const void* address, size_t length) {
  InvalidateDataCacheRange(address, length);
}

CChannelGroup::CChannelGroup(std::span<const vrmIOPChannelDescriptor> table, uint32_t managerIndex,
                             bool otherSide) {
  for (const vrmIOPChannelDescriptor& descriptor : table) {
    if (descriptor.managerIndex == managerIndex) {
      channels_[count_++] = {.name = descriptor.name,
                             .type = TypeAdjust(otherSide, descriptor.type),
                             .slots = base::ToPointer<vrmIOPMessageEntry>(descriptor.ringAddress),
                             .entries = descriptor.entries};
    }
  }
}

void CChannelMap::Enter(std::span<const vrmIOPChannelDescriptor> table, uint32_t managerIndex,
                        sEntry entry) {
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].managerIndex == managerIndex) {
      entry.descriptor = &table[i];
      entries_[i] = entry;
      ++entry.index;
    }
  }
}

const CChannelMap::sEntry* CChannelMap::Find(const char* name) const {
  for (const sEntry& entry : entries_) {
    if (entry.descriptor != nullptr &&
        strncmp(entry.descriptor->name, name, sizeof(entry.descriptor->name)) == 0) {
      return &entry;
    }
  }
  return nullptr;
}

}  // namespace vrm
