// Memory that the host can see: asked of the host over "SHAREDMALLOC", and wired for as long as the
// firmware holds it. For tasks only. Requests go one at a time and wait without limit.

#pragma once

#include "vrm/channel/IOProcessor.h"
#include "vrm/core/CObject.h"
#include "vrm/pools/pooled.h"

namespace vrm {

class CChannelManager;

class CSharedMemory : public CObject {
 public:
  enum eCacheMode : uint32_t { kCached = 0, kUncached = 1 };

  static inline CSharedMemory* instance = nullptr;

  CSharedMemory(const char* name, CObject* parent, CChannelManager* manager, uint64_t index,
                uint64_t simulatedPhysicalBase = 0);
  ~CSharedMemory() override;

  /// A block of whole pages; null for size 0 and when the host refuses. `tag` names the user to the
  /// host. `answer` gets the handle by which a peer can remap the block. The owner and the source
  /// position are not sent.
  void* Malloc(size_t size, uint32_t tag, const CObject* owner = nullptr,
               uint32_t* answer = nullptr, uint32_t cacheMode = kCached, const char* file = nullptr,
               int line = 0);
  void Free(const void* block, uint32_t tag = 0);

  /// These poll for the answer, so they work with interrupts masked. `tagWord` is sent as it is.
  void* MallocSynchronous(size_t size, uint32_t tagWord, uint64_t* hostAddress);
  void FreeSynchronous(const void* block);

  /// Maps a block that the host already holds under `handle`; null when it refuses.
  void* Remap(uint32_t handle, size_t* size, const CObject* owner = nullptr,
              const char* file = nullptr, int line = 0);
  /// Gives back the remapped block that contains `address`.
  void UnRemap(const void* address, uint32_t handle);

  /// The tag word of cache mode 0 and of the others. On -1 the word is the bare tag.
  static int EncodeLegacy(uint32_t tag, uint32_t* word, uint32_t cacheMode);
  static int Encode5bPacking(uint32_t tag, uint32_t* word, uint32_t cacheMode);

  void Info() const override;

 private:
  enum class eWait { kSleep, kPoll };
  struct sSlot {
    uint64_t address;
    uint32_t argument1;
    uint32_t argument2;
  };

  /// By cache mode.
  static constexpr int (*encode_handler[])(uint32_t, uint32_t*, uint32_t) = {EncodeLegacy,
                                                                             Encode5bPacking};

  static void Signal(void* semaphore) { SemaphoreCallback(semaphore); }
  sSlot Exchange(const sSlot& request, eWait wait);
  void* Allocate(size_t size, uint32_t tagWord, bool cached, eWait wait, sSlot* answer);
  void* Map(uint64_t address, uint64_t size, bool cached);
  void Release(uint64_t address, eWait wait);

  CChannelManager* manager_;
  CPooledSemaphore reply_;
  CPooledResource lock_;
  sIOProcessorChannel* ring_;
  size_t totalAllocations_ = 0;
  size_t outstandingAllocations_ = 0;
};

}  // namespace vrm
