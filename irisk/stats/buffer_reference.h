// The release of a queued buffer reference, which the statistics and vision filters keep for the
// frames that wait: its buffers go back to their pools, the entry to the queue's pool. An entry of
// another kind (a command) is left as it is.
#pragma once

#include <algorithm>
#include <utility>

#include "vrm/buffers/CBuffer.h"
#include "vrm/containers/CMsgQueue.h"

namespace irisk {

inline void BufferReferenceFree(vrm::CMsgQueue::sEntry* entry, vrm::CPool& pool) {
  if (entry == nullptr || entry->kind != vrm::eCListMsgCmdType::kBufferReference) {
    return;
  }
  const uint64_t count = std::min<uint64_t>(entry->bufferCount, vrm::vrmMsg::kMaxBuffers);
  for (uint64_t i = 0; i < count; ++i) {
    if (entry->buffers[i] != nullptr) {
      std::exchange(entry->buffers[i], nullptr)->Release();
    }
  }
  pool.Return(entry);
}

}  // namespace irisk
