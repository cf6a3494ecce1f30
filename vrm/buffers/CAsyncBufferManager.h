// Keeps groups of buffers that are out together, and checks each off as it is released. A group is
// active from its start until its last member has come back, or until it is released; its record,
// what the starter keeps with it, lasts as long.
//
// The members' release runs in whichever task releases them; the tables are kept under one lock.

#pragma once

#include <cstdint>
#include <span>

#include "vrm/buffers/CBuffer.h"
#include "vrm/core/CHeapArray.h"
#include "vrm/pools/pooled.h"

namespace vrm {

class CAsyncBufferManager : public CObject {
 public:
  static inline CAsyncBufferManager* instance = nullptr;

  CAsyncBufferManager(const char* name, CObject* parent, int groups = 64, int groupSize = 512);
  ~CAsyncBufferManager() override { instance = nullptr; }

  /// Makes `buffers` the members of `group`, which keeps `record` while it is active; -1 while it
  /// is active already or when the buffers are more than a group holds.
  int GroupStart(int group, std::span<CBuffer* const> buffers, uint64_t record = 0);
  bool IsGroupActive(int group) const;
  /// 0 once the group is inactive.
  uint64_t GroupRecordGet(int group) const;
  /// Forgets the group's members and makes it inactive. Answers 0.
  int ReleaseGroup(int group);

  /// Called by the last Release; -1 when the buffer is not the member that it claims to be. A group
  /// or index beyond the tables stops the firmware.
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
    bool active;
    uint64_t record;
  };

  void Clear(sGroup& group);

  mutable CPooledResource lock_;
  CHeapArray<sGroup> groups_;
};

}  // namespace vrm
