#include "vrm/containers/CMsgQueue.h"

#include <algorithm>

namespace vrm {

int CMsgQueue::Put(uint64_t value, uint64_t count, CBuffer** buffers, uint64_t length,
                   const void* payload) {
  VRM_ASSERT(count <= vrmMsg::kMaxBuffers);
  sEntry head{.kind = eCListMsgCmdType::kBufferReference,
              .value = value,
              .length = length,
              .bufferCount = count};
  std::copy_n(buffers, count, head.buffers);
  return Append(head, payload);
}

int CMsgQueue::Put(uint64_t value, uint64_t length, const void* payload, Callback callback) {
  return Append(
      {.kind = eCListMsgCmdType::kCommand, .value = value, .length = length, .callback = callback},
      payload);
}

int CMsgQueue::Append(const sEntry& head, const void* payload) {
  VRM_ASSERT(EntrySize(head.length) <= pool_->ElementSize());
  auto* entry = static_cast<sEntry*>(Count() < Capacity() ? pool_->Get() : nullptr);
  if (entry == nullptr) {
    return -1;
  }
  *entry = head;
  std::copy_n(static_cast<const uint8_t*>(payload), head.length,
              static_cast<uint8_t*>(entry->Payload()));
  return Put(entry);
}

CMsgQueue::sEntry* CMsgQueue::Get(eCListMsgCmdType* kind) {
  auto* entry = static_cast<sEntry*>(CFifo::Get());
  if (entry != nullptr) {
    *kind = entry->kind;
  }
  return entry;
}

CMsgQueue::sEntry* CMsgQueue::GetIf(eCListMsgCmdType kind) {
  const sEntry* head = PeekByIndex(0);
  return head != nullptr && head->kind == kind ? Get(&kind) : nullptr;
}

void CMsgQueue::ProcessCmd() {
  eCListMsgCmdType kind{};
  while (sEntry* entry = Get(&kind)) {
    if (entry->callback != nullptr) {
      entry->callback(user_, entry->value, entry->length, entry->Payload());
    }
    pool_->Return(entry);
  }
}

}  // namespace vrm
