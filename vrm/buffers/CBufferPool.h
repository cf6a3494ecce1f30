// A fixed set of buffer objects and the geometry that they get. An object is "spare" while it has
// no memory, "free" while it waits for Get, and active from then to its last Release. The
// subclasses differ in where the memory comes from. Safe from any task.

#pragma once

#include <memory>

#include "vrm/buffers/CBuffer.h"
#include "vrm/core/CHeapArray.h"
#include "vrm/pools/pooled.h"

namespace vrm {

/// A plane's compression settings; the pool only keeps a copy for its users.
struct sCompressBufferConfig {
  uint32_t settings[16];
  uint32_t enable;  // the first plane's decides for all
  uint32_t reserved;
};
ASSERT_OFFSET(sCompressBufferConfig, enable, 64);
ASSERT_SIZE(sCompressBufferConfig, 72);

class CBufferPool : public CObject {
 public:
  static constexpr int64_t kNotAHostPool = -1;

  /// A free buffer with one reference and no payload; null when none came in time.
  CBuffer* Get(int timeout);
  /// Called by the last Release.
  virtual void Return(CBuffer* buffer) = 0;

  uint64_t BufferInPoolGet() const { return free_.Count(); }
  uint64_t Capacity() const { return buffers_.size(); }
  /// The buffers that the pool holds when all are back; a pool over its owner's memory may have
  /// been given fewer than its capacity.
  virtual uint64_t BuffersMade() const { return Capacity(); }
  /// Whether every buffer is free, or becomes so in time. `semaphore` is the caller's to wait on.
  bool WaitUntilFull(Semaphore semaphore, int timeout);
  /// Signalled after every return; 0 for none.
  void ReturnSemaphoreSet(Semaphore semaphore) { returnSemaphore_ = semaphore; }

  uint64_t PlaneCount() const { return planeCount_; }
  /// The configured stride of a plane; 0 for a plane that the pool does not have.
  uint64_t StrideGet(uint64_t plane) const { return plane < planeCount_ ? strides_[plane] : 0; }
  uint64_t SizeGet(uint64_t plane) const { return plane < planeCount_ ? sizes_[plane] : 0; }
  /// Null unless the pool was configured with compression.
  const sCompressBufferConfig* CompressConfig() const { return compression_.data(); }
  int64_t PoolIndex() const { return poolIndex_; }
  bool IsCached() const { return cached_; }
  static uint64_t TagGet(const CBuffer* buffer) { return buffer->tag_; }
  static void* IPCSyncEntry(const CBuffer* buffer) { return buffer->syncEntry_; }
  static void IPCSyncEntrySet(CBuffer* buffer, void* entry) { buffer->syncEntry_ = entry; }

  /// Rounds up to whole cache lines; 0 is one line.
  static uint64_t AlignmentGet(uint64_t alignment);
  static uint64_t ContainerGet(uint64_t size, uint64_t alignment);

  void Info() const override;

 protected:
  /// Counts a return, and signals the return semaphore at the end of the scope. By then the pool
  /// may be gone: its destructor may have been waiting for this very buffer.
  class CReturnNotice {
   public:
    explicit CReturnNotice(CBufferPool& pool) : semaphore_(pool.returnSemaphore_) {
      ++pool.exchanged_;
    }
    ~CReturnNotice() {
      if (semaphore_ != 0) {
        os::SemaphoreSignal(semaphore_);
      }
    }

   private:
    Semaphore semaphore_;
  };

  /// The geometry stays zero without `sizes` and `alignments`; `strides` may be null too.
  CBufferPool(const char* name, CObject* parent, bool cached, uint64_t capacity,
              uint64_t planes = 0, const uint64_t sizes[] = nullptr,
              const uint64_t alignments[] = nullptr, const uint64_t strides[] = nullptr);

  /// Makes the buffer objects, all spare.
  template <typename Buffer = CBuffer>
  void BuffersCreate() {
    for (std::unique_ptr<CBuffer>& buffer : buffers_) {
      buffer.reset(new Buffer(this, cached_));
      spare_.Put(buffer.get());
    }
  }
  /// Waits until every object is spare, so that they can be deleted.
  void SparesAwait();

  void ConfigureInternal(uint64_t planes, const uint64_t sizes[], const uint64_t alignments[],
                         const uint64_t strides[]);
  /// Zeroes the geometry unless `config` is given and enabled.
  void ConfigureInternal(uint64_t planes, const uint64_t sizes[], const uint64_t alignments[],
                         const uint64_t strides[], const sCompressBufferConfig config[]);
  void BufferAssign(CBuffer* buffer, uint64_t tag, void* const addresses[]) const {
    buffer->Assign(tag, planeCount_, addresses, sizes_, strides_);
  }
  void Enqueue(CBuffer* buffer) { free_.Put(buffer); }
  void UsageInfo(uint64_t inUse, uint64_t watermark) const;

  uint64_t planeCount_ = 0;
  uint64_t sizes_[kMaxPlanes] = {};
  uint64_t alignments_[kMaxPlanes] = {};
  uint64_t strides_[kMaxPlanes] = {};
  int64_t poolIndex_ = kNotAHostPool;
  uint64_t lowWaterMark_;  // the fewest free buffers that Get has left
  CPooledQueue<CBuffer*> free_;
  CPooledQueue<CBuffer*> spare_;

 private:
  const bool cached_;
  CHeapArray<std::unique_ptr<CBuffer>> buffers_;
  CHeapArray<sCompressBufferConfig> compression_;
  Semaphore returnSemaphore_ = 0;
  uint64_t exchanged_ = 0;
};

}  // namespace vrm
