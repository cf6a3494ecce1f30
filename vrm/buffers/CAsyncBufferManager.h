// Keeps groups of buffers that are out together, and checks each off as it is released.

#pragma once

#include "vrm/buffers/CBuffer.h"
#include "vrm/core/CHeapArray.h"
#include "vrm/pools/pooled.h"

namespace vrm {

class CAsyncBufferManager : public CObject {
 public:
  static inline CAsyncBufferManager* instance = nullptr;

  CAsyncBufferManager(const char* name, CObject* parent, int groups = 64, int groupSize = 512);
  ~CAsyncBufferManager() override { instance = nullptr; }

  /// Makes `buffers` the members of `group`; -1 while that is active.
  int GroupStart(int group, std::span<CBuffer* const> buffers);
  /// Active until its last member has been released.
  bool IsGroupActive(int group) const { return groups_[group].outstanding != 0; }
  /// Forgets the group's members.
  int ReleaseGroup(int group);

  /// Called by the last Release; -1 when the buffer is not the member that it claims to be.
  int CheckBufferGroup(CBuffer* buffer);

 private:
  enum eState : uint32_t { kOut = 0, kReleased = 1 };
  struct sEntry {
    CBuffer* buffer;
    eState state;
  };
  struct sGroup {
    CHeapArray<sEntry> entries;
    size_t outstanding;
  };

  CPooledResource lock_;
  CHeapArray<sGroup> groups_;
};

}  // namespace vrm
