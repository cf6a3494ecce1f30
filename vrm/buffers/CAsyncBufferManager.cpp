/*
 * Records which buffers are out as a group and counts them back in. GroupStart stores the group
 * and index in each buffer; on the buffer's last release, CheckBufferGroup uses that pair to find
 * the entry and compares it with the buffer. When the last outstanding member is checked off, the
 * group becomes inactive and can be started again.
 */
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

int CAsyncBufferManager::GroupStart(int group, std::span<CBuffer* const> buffers, uint64_t record) {
  CScopedLock lock(lock_);
  sGroup& target = groups_[group];
  // Refuses before anything is written, so the members of an active group stay intact.
  if (target.active || buffers.size() > target.entries.size()) {
    return -1;
  }
  for (int index = 0; CBuffer * buffer : buffers) {
    target.entries[index] = {buffer, kOut};
    buffer->GroupSet(group, index++);
  }
  target.outstanding = buffers.size();
  // An empty list leaves the group inactive with no record, since no release would ever come to
  // end it.
  target.active = !buffers.empty();
  target.record = target.active ? record : 0;
  return 0;
}

bool CAsyncBufferManager::IsGroupActive(int group) const {
  CScopedLock lock(lock_);
  return groups_[group].active;
}

uint64_t CAsyncBufferManager::GroupRecordGet(int group) const {
  CScopedLock lock(lock_);
  return groups_[group].record;
}

// Takes no lock itself: the callers already hold it. The entries are left alone.
void CAsyncBufferManager::Clear(sGroup& group) {
  group.outstanding = 0;
  group.active = false;
  group.record = 0;
}

int CAsyncBufferManager::ReleaseGroup(int group) {
  CScopedLock lock(lock_);
  sGroup& target = groups_[group];
  // An empty entry still reads as kOut, which is 0. It is the null buffer that makes a member
  // released later fail the check in CheckBufferGroup.
  std::ranges::fill(target.entries, sEntry{});
  Clear(target);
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
  // Both tables stop the firmware for a group or an index beyond them.
  sGroup& target = groups_[group];
  sEntry& entry = target.entries[index];
  if (entry.buffer != buffer || entry.state != kOut) {
    VRM_ERROR("CAsyncBufferManager buf %p invalid mpGroups[%d][%d] buf %p, state %d ", buffer,
              group, index, entry.buffer, entry.state);
    return -1;
  }
  // Dropping the pointer makes a second check of the same buffer fail, so a member is counted only
  // once.
  entry = {nullptr, kReleased};
  if (--target.outstanding == 0) {
    Clear(target);
  }
  return 0;
}

}  // namespace vrm
