#include "platform/channels/real_channels.h"

#include <algorithm>
#include <cstring>

#include "base/address.h"
#include "platform/channels/CRealChannel.h"
#include "platform/channels/channel_table.h"
#include "vrm/bsp/exceptions.h"
#include "vrm/bsp/heap.h"
#include "vrm/hw/CGPIOManager.h"
#include "vrm/mmu/CMMU.h"

namespace vrm {
namespace {

CChannelMap chManagerMap;
bool gLockWord;

void* RealChannelRecordAlloc(size_t count, size_t size) { return vrmCalloc(count, size); }
void RealChannelRecordFree(void* record) { vrmFree(record); }

void* Wire(uint64_t address, uint64_t length) {
  return base::ToPointer(CMMU::instance->WireShared(address, length, 0));
}

/// Copies from host memory that is not wired.
void CopyFromHost(void* destination, uint64_t address, size_t length) {
  if (length != 0) {
    memcpy(destination, Wire(address, length), length);
    CMMU::instance->UnwireShared(address, length, 0, 0);
  }
}

sBootInfo BootInfoRead(uint64_t address, std::span<uint32_t> bootArgs) {
  sBootInfo info;
  CopyFromHost(&info, address, sizeof(info));
  if (info.extraHeapSize == 0) {
    info.extraHeapBase = 0;
  }
  info.bootArgCount = std::min<size_t>(info.bootArgCount, bootArgs.size());
  CopyFromHost(bootArgs.data(), address + sizeof(info), info.bootArgCount * sizeof(uint32_t));
  return info;
}

/// Wires the regions that stay for good, and returns the channel table's.
void* RegionsWire(const sBootInfo& info, size_t tableSize) {
  if (info.logBufferAddress != 0) {
    Wire(info.logBufferAddress, info.logBufferSize);
  }
  void* table =
      Wire(info.channelTableAddress, std::max<size_t>(tableSize, info.channelTableRegionSize));
  if (info.extraHeapBase != 0) {
    Wire(info.extraHeapBase, info.extraHeapSize);
  }
  return table;
}

}  // namespace

sBootInfo RealChannelCreateTarget(CObject* parent, int priority, uint32_t extraHeapRequest,
                                  std::span<uint32_t> bootArgs, bool hostFlag) {
  IOProcessorInit(RealChannelRecordAlloc, RealChannelRecordFree, ChannelInterruptLock,
                  ChannelInterruptUnlock, &gLockWord, vrmCacheFlush, vrmCacheInvalidate);
  unsigned long count = 0;
  const size_t tableSize = ChannelTableSizeGet(&count);

  CGPIOManager& scratch = *CGPIOManager::instance;
  scratch.Write(handshake::kChannelCount, count);
  scratch.Write(handshake::kTableSize, tableSize);
  scratch.Write(handshake::kDescriptorSize, sizeof(vrmIOPChannelDescriptor));
  scratch.Write(handshake::kExtraHeapRequest, extraHeapRequest);
  scratch.Write(handshake::kHostFlag, hostFlag);
  scratch.Write(handshake::kState, handshake::kReady);
  while (scratch.Read(handshake::kState) != handshake::kAcknowledge) {
  }

  const sBootInfo info = BootInfoRead(scratch.Read(handshake::kAddress), bootArgs);
  bsp_physical_base_set(info.physicalBase);
  const vrmIOPChannelDescriptor* table = ChannelTableCreate(RegionsWire(info, tableSize));
  RealChannelCreate(parent, count, table, false, priority);

  scratch.Write(handshake::kAddress, base::ToAddress(table));
  scratch.Write(handshake::kState, handshake::kReady);
  return info;
}

void RealChannelCreate(CObject* parent, size_t count, const vrmIOPChannelDescriptor* table,
                       bool otherSide, int priority) {
  const std::span descriptors(table, count);
  chManagerMap.Build(descriptors, [&](uint32_t doorBell) {
    char name[CObject::kNameSize];
    const CChannelGroup group(descriptors, doorBell, otherSide);
    return CChannelMap::sEntry{
        .target = new CRealChannel(parent->NameAppend(name, "ChMan", doorBell), parent, priority,
                                   otherSide, doorBell, group.Channels())};
  });
}

int RealChannelGet(const char* name, CChannelManager** manager, int* index) {
  const CChannelMap::sEntry* entry = chManagerMap.Find(name);
  if (entry == nullptr) {
    return -1;
  }
  *manager = entry->target;
  *index = entry->index;
  return 0;
}

CChannelManager* RealChannelManagerTargetGet(const char* name) {
  CChannelManager* manager = nullptr;
  int index = 0;
  RealChannelGet(name, &manager, &index);
  return manager;
}

int RealChannelIndexTargetGet(const char* name) {
  CChannelManager* manager = nullptr;
  int index = 0;
  RealChannelGet(name, &manager, &index);
  return index;
}

}  // namespace vrm
