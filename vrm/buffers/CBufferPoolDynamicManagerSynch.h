// The host-buffer manager that gathers buffers into messages, and sends each message when the last
// of its buffers has been released.

#pragma once

#include "vrm/buffers/CBufferPoolDynamicManager.h"

namespace vrm {

class CBufferPoolDynamicManagerSynch : public CBufferPoolDynamicManager {
 public:
  /// Is offered each finished message. A non-zero answer takes it over instead of having it sent;
  /// it then comes back through MessageRelease, or from the host on "BUF_T2H".
  using CompletionCallback = int (*)(void* data, const vrmInterProcMsgBuff* message);

  CBufferPoolDynamicManagerSynch(const char* name, CObject* parent, int priority,
                                 CChannelManager* h2tManager, uint64_t h2tIndex,
                                 CChannelManager* t2hManager, uint64_t t2hIndex, uint64_t maxPools,
                                 bool sendEmptyDescriptors);
  ~CBufferPoolDynamicManagerSynch() override { TaskEnd(); }

  void InstallCallback(CompletionCallback callback, void* data);
  void MessageRelease(const vrmInterProcMsgBuff* message);

  /// When one of the buffers is in a pending message already, the others join that message.
  void GiveAccessToHost(uint32_t pin, uint64_t count, CBuffer* const buffers[], uint32_t userLength,
                        const void* userData) override;
  void Async(uint64_t count, CBuffer* const buffers[], uint32_t value) override;
  bool Return(CBufferPoolDynamic* pool, uint64_t tag, uint64_t planeCount,
              const sHostPlanes& planes, bool empty) override;
  void Info() const override;

 private:
  struct sPending {
    sPending* next;
    uint32_t pin;
    uint32_t outstanding;  // buffers not yet released
    sBufferRecord* record;
  };

  void ProcessH2T(void* address, uint32_t word1, uint32_t word2) override;
  void RecordProcess(const sBufferRecord* record);

  bool GoesToHost(const CBuffer* buffer) const;
  static sPending* FindFirstSyncEntry(std::span<CBuffer* const> buffers);
  static void SetBufferSyncEntry(CBuffer* buffer, sPending* pending);
  sPending* PendingOpen(sBufferRecord* record, uint32_t pin);
  void PendingAppend(sPending* pending, CBuffer* buffer);
  /// Counts a released buffer off its message; false when it is in none.
  bool Match(uint64_t address);
  void CompletedSend();

  CPooledResource lock_;
  CHeapArray<sPending> nodes_;
  sPending* freeNodes_ = nullptr;
  sPending* pending_ = nullptr;  // newest first
  CompletionCallback callback_ = nullptr;
  void* callbackData_ = nullptr;
};

}  // namespace vrm
