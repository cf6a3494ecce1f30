// Commands and buffer references kept for later, in entries from a pool. Does not lock.

#pragma once

#include "vrm/containers/CFifo.h"
#include "vrm/io/vrmMsg.h"

namespace vrm {

enum class eCListMsgCmdType : uint32_t { kCommand, kBufferReference };

class CMsgQueue : public CFifo {
 public:
  using Callback = void (*)(void* user, uint64_t value, uint64_t length, void* payload);

  /// The payload follows the entry, so the pool's elements are EntrySize(longest payload) bytes.
  struct sEntry {
    void* Payload() { return this + 1; }

    eCListMsgCmdType kind;
    uint64_t value;
    uint64_t length;
    Callback callback;     // of a command
    uint64_t bufferCount;  // of a buffer reference
    CBuffer* buffers[vrmMsg::kMaxBuffers];
  };
  static constexpr uint64_t EntrySize(uint64_t payload) { return sizeof(sEntry) + payload; }

  CMsgQueue(CPool* pool, void* user, uint64_t capacity)
      : CFifo(capacity), pool_(pool), user_(user) {}

  /// These return -1 when the pool or the queue has no room.
  int Put(uint64_t value, uint64_t count, CBuffer** buffers, uint64_t length, const void* payload);
  int Put(uint64_t value, uint64_t length, const void* payload, Callback callback);
  /// Takes over an entry from another queue.
  int Put(const sEntry* entry) { return CFifo::Put(entry); }

  /// The caller returns an entry that it gets to the pool.
  sEntry* Get(eCListMsgCmdType* kind);
  /// These take the head only if it is of their kind.
  sEntry* GetCmd() { return GetIf(eCListMsgCmdType::kCommand); }
  sEntry* GetBuffRef() { return GetIf(eCListMsgCmdType::kBufferReference); }
  sEntry* PeekByIndex(uint64_t index) const {
    return static_cast<sEntry*>(CFifo::PeekByIndex(index));
  }

  /// Empties the queue, calling each command's callback.
  void ProcessCmd();

 private:
  int Append(const sEntry& head, const void* payload);
  sEntry* GetIf(eCListMsgCmdType kind);

  CPool* pool_;
  void* user_;
};

}  // namespace vrm
