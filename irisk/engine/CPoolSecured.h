// A pool of fixed-size, aligned elements in one zeroed block, whose position in the block serves
// as an identifier: the engine numbers its connections, request indexes and DMA manager indexes
// this way. No lock: callers that share a pool hold their own around Get and Return.

#pragma once

#include <cstdint>

#include "vrm/containers/CFifo.h"
#include "vrm/core/CHeapArray.h"

namespace irisk {

class CPoolSecured : public vrm::CFifo {
 public:
  /// `alignment` is a power of two; the stride is the element size rounded up to it.
  CPoolSecured(uint32_t capacity, uint32_t elementSize, uint32_t alignment);

  /// An element, or null when all are out.
  void* Get();
  /// -1 for a pointer that is not one of this pool's elements, which is then not taken back.
  int Return(void* element);

  /// The element's identifier, 0 to capacity - 1.
  uint32_t IndexOf(const void* element) const;
  void* ElementAt(uint32_t index) const;
  /// The negated number of elements out.
  int32_t Balance() const { return balance_; }
  uint32_t Stride() const { return stride_; }
  uint32_t PoolCapacity() const { return capacity_; }

 private:
  bool Owns(const void* element) const;

  int32_t balance_ = 0;
  vrm::CHeapArray<uint8_t> storage_;
  uint32_t stride_;
  uint32_t capacity_;
  uint8_t* first_;
};

}  // namespace irisk
