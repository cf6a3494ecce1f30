#include "vrm/buffers/CAsyncBufferManager.h"

#include <algorithm>

#include "vrm/pools/CScopedLock.h"

namespace vrm {

CAsyncBufferManager::CAsyncBufferManager(const char* name, CObject* parent, int groups,
                                         int groupSize)
    : CObject(name, parent), groups_(groups) {
  for (sGroup& group : groups_) {
    group.entries = CHeapArray<sEntry>(groupSize);
  }
  instance = this;
}

int CAsyncBufferManager::GroupStart(int group, std::span<CBuffer* const> buffers) {
  CScopedLock lock(lock_);
  if (IsGroupActive(group)) {
    return -1;
  }
  for (int index = 0; CBuffer * buffer : buffers) {
    groups_[group].entries[index] = {buffer, kOut};
    buffer->GroupSet(group, index++);
  }
  groups_[group].outstanding = buffers.size();
  return 0;
}

int CAsyncBufferManager::ReleaseGroup(int group) {
  CScopedLock lock(lock_);
  std::ranges::fill(groups_[group].entries, sEntry{});
  groups_[group].outstanding = 0;
  return 0;
}

int CAsyncBufferManager::CheckBufferGroup(CBuffer* buffer) {
  CScopedLock lock(lock_);
  const int group = buffer->GetGroupId();
  const int index = buffer->GetIndexOfGroup();
  if (group == CBuffer::kNoGroup) {
    VRM_ERROR("CAsyncBufferManager buf %p invalid groupId -1", buffer);
    return -1;
  }
  if (index == CBuffer::kNoGroup) {
    VRM_ERROR("CAsyncBufferManager buf %p invalid indexOfGroup -1", buffer);
    return -1;
  }
  sEntry& entry = groups_[group].entries[index];
  if (entry.buffer != buffer || entry.state != kOut) {
    VRM_ERROR("CAsyncBufferManager buf %p invalid mpGroups[%d][%d] buf %p, state %d ", buffer,
              group, index, entry.buffer, entry.state);
    return -1;
  }
  entry = {nullptr, kReleased};
  --groups_[group].outstanding;
  return 0;
}

}  // namespace vrm
