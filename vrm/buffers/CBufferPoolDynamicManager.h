// The task that owns "BUF_H2T" and "BUF_T2H": it puts the buffers that the host lends into their
// pools, and keeps the records in which they go back.
//
// Only that task changes the pool table. Buffers go back from whichever task releases them, and no
// message is dropped: a sender waits for a free record and for room on the ring.

#pragma once

#include "vrm/buffers/CBufferPoolDynamic.h"

namespace vrm {

class CChannelManager;
struct sIOProcessorChannel;

class CBufferPoolDynamicManager : public CObject {
 public:
  enum eRecycleMode : uint32_t {
    kRecycleNone = 0,   // every buffer goes back to the host
    kRecycleEmpty = 1,  // one without payload goes back into its pool
    kRecycleAll = 2,    // none reaches the host
  };

  ~CBufferPoolDynamicManager() override;

  /// These wait until the manager's task has done them. `poolId` is below the maximum.
  void Attach(uint64_t poolId, CBufferPoolDynamic* pool);
  void Detach(uint64_t poolId);
  void Recycle(uint64_t poolId, uint32_t mode);
  /// Buffers received and not yet returned.
  uint64_t InFlight(uint64_t poolId);
  CBufferPoolDynamic* PoolGet(uint64_t poolId);

  /// Has the buffers delivered to the host, with `pin` and up to kMaxUserData bytes of user data,
  /// once all of them have been released.
  virtual void GiveAccessToHost(uint32_t pin, uint64_t count, CBuffer* const buffers[],
                                uint32_t userLength, const void* userData) = 0;
  /// Shows the host the buffers now, while the firmware still holds them.
  virtual void Async(uint64_t /*count*/, CBuffer* const /*buffers*/[], uint32_t /*value*/) {}
  /// For a pool that has a buffer back. Returns whether it was recycled into the pool.
  virtual bool Return(CBufferPoolDynamic* pool, uint64_t tag, uint64_t planeCount,
                      const sHostPlanes& planes, bool empty);

  void Info() const override;
  static void Signal(void* semaphore) { SemaphoreCallback(semaphore); }

 protected:
  struct sPoolEntry {
    CBufferPoolDynamic* pool;
    std::atomic<uint64_t> received;
    std::atomic<uint64_t> returned;
    uint32_t recycleMode;
  };

  CBufferPoolDynamicManager(const char* name, CObject* parent, int priority,
                            CChannelManager* h2tManager, uint64_t h2tIndex,
                            CChannelManager* t2hManager, uint64_t t2hIndex, uint64_t maxPools,
                            bool sendEmptyDescriptors);

  /// The subclass calls these last in its constructor and first in its destructor: the task calls
  /// its ProcessH2T.
  void TaskStart();
  void TaskEnd();

  /// One slot from the host.
  virtual void ProcessH2T(void* address, uint32_t word1, uint32_t word2) = 0;
  void AddBuffer(uint64_t poolId, uint64_t tag, uint64_t blocks, const sHostPlanes& planes);
  void DeliveryReturn(uint64_t poolId, uint64_t tag, uint64_t planeCount,
                      const sHostPlanes& planes);

  /// These answer whether they wrote a descriptor. The first skips a buffer that is in a pending
  /// message already.
  bool BufferRefFill(vrmInterProcBuffDescr* descriptor, CBuffer* buffer) const;
  bool BufferRefFillForAsync(vrmInterProcBuffDescr* descriptor, CBuffer* buffer) const;
  /// Null for a buffer that is null or not the host's.
  static CBufferPoolDynamic* HostPoolOf(const CBuffer* buffer);

  /// A cleared record of that kind.
  sBufferRecord* RecordAcquire(eBufferRecordKind kind);
  void RecordSend(sBufferRecord* record, uint32_t word2);
  /// Makes a record free again; an address that is none of them is ignored.
  void RecordRelease(uint64_t address);

  CHeapArray<sPoolEntry> pools_;
  uint64_t bufferMessages_ = 0;

 private:
  enum class eCommand { kStop, kAttach, kDetach, kRecycle, kInFlight, kPoolGet };
  struct sCommand {
    sMailboxLink link;
    eCommand type;
    uint64_t poolId;
    CBufferPoolDynamic* pool;
    uint64_t value;  // the recycle mode, or the number in flight
  };
  struct sChannel {
    CChannelManager* manager;
    uint64_t index;
    sIOProcessorChannel* ring = nullptr;
    CPooledSemaphore semaphore = {};

    void Register();
  };

  sCommand Call(sCommand command);
  void Run();
  void CmdProcess();
  void CmdApply(sCommand& command);
  bool RecyclingAllowed(uint64_t poolId, uint32_t mode) const;
  void ArrivalsProcess();
  void RecordsCollect();
  void Pause();

  int priority_;
  bool sendEmptyDescriptors_;
  sChannel h2t_;
  sChannel t2h_;
  CPooledMailbox mailbox_;
  CPooledSemaphore mailboxSemaphore_;
  CPooledSemaphore acknowledgement_;
  CPooledQueue<sBufferRecord*> freeRecords_;
  sBufferRecord* records_;  // in shared memory
  Task task_ = 0;
  bool running_ = false;
  uint64_t commandsProcessed_ = 0;
};

}  // namespace vrm
