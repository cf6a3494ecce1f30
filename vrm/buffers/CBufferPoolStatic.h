// Buffer pools over memory that the firmware provides, and the pool of views into other buffers.

#pragma once

#include "vrm/buffers/CBufferPool.h"

namespace vrm {

/// A pool whose buffers keep their memory from one use to the next. Reconfiguring or deleting it
/// waits for every buffer that is out, after printing the pool's state.
class CBufferPoolLocal : public CBufferPool {
 public:
  void Return(CBuffer* buffer) override;
  uint64_t BuffersMade() const override { return commissioned_; }

 protected:
  CBufferPoolLocal(const char* name, CObject* parent, uint64_t capacity, uint64_t planes,
                   const uint64_t sizes[], const uint64_t alignments[], const uint64_t strides[]);

  /// Gives a spare buffer its memory and makes it free.
  void Commission(uint64_t tag, void* const addresses[]);
  /// Makes every buffer spare again.
  void Recall();
  void LocalUsageInfo() const;

  /// Enough for `count` buffers from any start address.
  static uint64_t MemoryNeeded(uint64_t count, uint64_t planes, const uint64_t sizes[],
                               const uint64_t alignments[]);
  /// The planes of buffer `index` of `count` in a block: all first planes, then all second ones.
  void Layout(void* block, uint64_t index, uint64_t count, void* addresses[]) const;

 private:
  uint64_t commissioned_ = 0;
};

/// All buffers lie in one block.
class CBufferPoolStatic : public CBufferPoolLocal {
 public:
  /// On a block from the heap.
  CBufferPoolStatic(const char* name, CObject* parent, uint64_t count, uint64_t planes,
                    const uint64_t sizes[], const uint64_t alignments[],
                    const uint64_t strides[] = nullptr);
  /// On the caller's block, which holds PoolSizeGet bytes.
  CBufferPoolStatic(const char* name, CObject* parent, void* memory, uint64_t length,
                    uint64_t count, uint64_t planes, const uint64_t sizes[],
                    const uint64_t alignments[], const uint64_t strides[] = nullptr);
  ~CBufferPoolStatic() override;

  static uint64_t PoolSizeGet(uint64_t count, uint64_t planes, const uint64_t sizes[],
                              const uint64_t alignments[]) {
    return MemoryNeeded(count, planes, sizes, alignments);
  }
  /// Lays `count` buffers out anew in `memory`.
  void Configure(void* memory, uint64_t length, uint64_t count, uint64_t planes,
                 const uint64_t sizes[], const uint64_t alignments[], const uint64_t strides[]);
  void Info() const override;

 private:
  void* ownBlock_ = nullptr;
};

/// Each buffer has a block of its own.
class CBufferPoolDiscrete : public CBufferPoolLocal {
 public:
  CBufferPoolDiscrete(const char* name, CObject* parent, uint64_t capacity, uint64_t planes,
                      const uint64_t sizes[], const uint64_t alignments[],
                      const uint64_t strides[] = nullptr)
      : CBufferPoolLocal(name, parent, capacity, planes, sizes, alignments, strides) {}
  ~CBufferPoolDiscrete() override { Recall(); }

  static uint64_t BufferSizeGet(uint64_t planes, const uint64_t sizes[],
                                const uint64_t alignments[]) {
    return MemoryNeeded(1, planes, sizes, alignments);
  }
  /// `memory` holds BufferSizeGet bytes. Blocks when the pool has all its buffers already.
  void Add(void* memory, uint64_t tag);
  /// The buffers must be added again afterwards.
  void Configure(uint64_t planes, const uint64_t sizes[], const uint64_t alignments[],
                 const uint64_t strides[]);
  void Configure(uint64_t planes, const uint64_t sizes[], const uint64_t alignments[],
                 const uint64_t strides[], const sCompressBufferConfig config[]);
  void Info() const override;
};

class CBufferPoolProxy : public CBufferPool {
 public:
  CBufferPoolProxy(const char* name, CObject* parent, uint64_t capacity, uint64_t planes = 0,
                   const uint64_t sizes[] = nullptr, const uint64_t alignments[] = nullptr,
                   const uint64_t strides[] = nullptr);
  /// Waits for the views that are out.
  ~CBufferPoolProxy() override { SparesAwait(); }

  /// A view of `buffer` whose planes begin at `offsets` into the buffer's own; null when every view
  /// is out.
  CBuffer* BufferLink(uint64_t tag, CBuffer* buffer, uint64_t planes, const uint64_t offsets[],
                      const uint64_t sizes[], const uint64_t strides[], const uint64_t payloads[]);
  /// Either form of ConfigureInternal.
  template <typename... Geometry>
  void Configure(Geometry... geometry) {
    ConfigureInternal(geometry...);
  }
  void Return(CBuffer* proxy) override;
};

}  // namespace vrm
