// The seven channels of an image: building their table, and what the real and the fake channels
// both need to set up managers over it.

#pragma once

#include <span>

#include "platform/abi/channel_table.h"
#include "vrm/channel/CChannelManager.h"

namespace vrm {

inline constexpr size_t kChannelCount = 7;

/// The bytes that the table and its rings need at any address; `count` gets the channels.
size_t ChannelTableSizeGet(unsigned long* count);
/// Memory for the table, from the pool that stands in for the host.
void* ChannelTableAlloc(size_t size);
/// Writes the descriptors, but not the rings, into `memory`, which the host knows as `hostAddress`.
/// Returns the first descriptor.
vrmIOPChannelDescriptor* ChannelTableCreate(unsigned long hostAddress, void* memory);
vrmIOPChannelDescriptor* ChannelTableCreate(void* memory);

/// With `otherSide`, the type that a channel has for the peer.
CChannelManagerType TypeAdjust(bool otherSide, CChannelManagerType type);

// The callbacks for IOProcessorInit. A lock word is a bool.
void ChannelInterruptLock(void* word);
void ChannelInterruptUnlock(void* word);
void vrmCacheFlush(const void* address, size_t length);
void vrmCacheInvalidate(const void* address, size_t length);

/// The channels of one doorbell, in table order, as one side sees them.
class CChannelGroup {
 public:
  CChannelGroup(std::span<const vrmIOPChannelDescriptor> table, uint32_t managerIndex,
                bool otherSide);

  std::span<const CChannelManager::chDescriptor> Channels() const { return {channels_, count_}; }

 private:
  CChannelManager::chDescriptor channels_[kChannelCount];
  size_t count_ = 0;
};

/// Finds the managers of a channel by its name. Written once, at boot.
class CChannelMap {
 public:
  struct sEntry {
    const vrmIOPChannelDescriptor* descriptor;
    CChannelManager* target;
    CChannelManager* host;  // null unless the image plays that side too
    int index;              // within either manager
  };

  /// Calls `create(managerIndex)` once for each doorbell, in table order, and enters the managers
  /// that it returns in an sEntry for every channel of that doorbell.
  template <typename Create>
  void Build(std::span<const vrmIOPChannelDescriptor> table, Create create) {
    VRM_ASSERT(table.size() <= kChannelCount);
    *this = {};
    for (size_t first = 0; first < table.size(); ++first) {
      if (entries_[first].descriptor == nullptr) {
        Enter(table, table[first].managerIndex, create(table[first].managerIndex));
      }
    }
  }

  /// Null for a name that is not in the table.
  const sEntry* Find(const char* name) const;

 private:
  void Enter(std::span<const vrmIOPChannelDescriptor> table, uint32_t managerIndex, sEntry entry);

  sEntry entries_[kChannelCount] = {};
};

}  // namespace vrm
