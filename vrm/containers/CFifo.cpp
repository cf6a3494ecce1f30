#include "vrm/containers/CFifo.h"

#include "base/bits.h"

namespace vrm {
namespace {

uint64_t RoundUp(uint64_t value, uint64_t multiple) {
  return base::DivideRoundingUp(value, multiple) * multiple;
}

}  // namespace

void*& CFifo::At(uint64_t index) const {
  const uint64_t position = head_ + index;
  return ring_[position < ring_.size() ? position : position - ring_.size()];
}

int CFifo::Put(const void* value) {
  if (count_ == ring_.size()) {
    return -1;
  }
  At(count_++) = const_cast<void*>(value);
  return 0;
}

void* CFifo::Get() {
  if (count_ == 0) {
    return nullptr;
  }
  void* value = At(0);
  head_ = head_ + 1 == ring_.size() ? 0 : head_ + 1;
  --count_;
  return value;
}

int CFifo::Get(void** value) {
  if (count_ == 0) {
    return -1;
  }
  *value = Get();
  return 0;
}

int CFifo::PeekByIndex(uint64_t index, void** value) const {
  if (index >= count_) {
    return -1;
  }
  *value = At(index);
  return 0;
}

void CFifo::Flush() {
  while (Get() != nullptr) {
  }
}

void* CList::RemoveByIndex(uint64_t index) {
  if (index >= count_) {
    return nullptr;
  }
  void* value = At(index);
  for (--count_; index < count_; ++index) {
    At(index) = At(index + 1);
  }
  return value;
}

CPool::CPool(int count, uint64_t size, uint64_t alignment) : CFifo(count), elementSize_(size) {
  alignment = alignment != 0 ? alignment : 1;
  const uint64_t stride = RoundUp(size, alignment);
  block_ = CHeapArray<uint8_t>(count * stride + alignment);
  const uint64_t first = RoundUp(reinterpret_cast<uintptr_t>(block_.data()), alignment);
  for (int i = 0; i < count; ++i) {
    Put(reinterpret_cast<void*>(first + i * stride));
  }
}

// The FIFO holds index + 1, because it cannot give back a null.

CIndexPool::CIndexPool(uint64_t count) : CFifo(count) {
  DbgLevelSet(kDebugLevelError);
  Reset();
}

uint64_t CIndexPool::Get() { return reinterpret_cast<uintptr_t>(CFifo::Get()) - 1; }

int CIndexPool::Return(uint64_t index) {
  if (index == invalidIndex) {
    VRM_ERROR("Invalid Index");
    return -1;
  }
  if (index >= Capacity()) {
    VRM_ERROR("index exceed the entries range : %zu %zu", index, Capacity());
    return -1;
  }
  return Put(reinterpret_cast<void*>(index + 1));
}

void CIndexPool::Reset() {
  Flush();
  for (uint64_t index = 0; index < Capacity(); ++index) {
    Return(index);
  }
}

}  // namespace vrm
