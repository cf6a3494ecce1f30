#pragma once

#include <cstdint>

namespace dravo {

/// A queue of up to `kSlots - 1` pointers, for one producer and one consumer, either of which may
/// be an interrupt handler.
template <typename T, uint32_t kSlots>
class Ring {
 public:
  uint32_t size() const { return (Load(head_) + kSlots - Load(tail_)) % kSlots; }
  bool empty() const { return size() == 0; }
  bool full() const { return size() == kSlots - 1; }

  /// False, and nothing happens, if the ring is full.
  bool push(T* item) {
    if (full()) {
      return false;
    }
    slots_[head_] = item;
    Advance(head_);
    return true;
  }

  /// The oldest item; null if the ring is empty.
  T* pop() {
    if (empty()) {
      return nullptr;
    }
    T* item = slots_[tail_];
    Advance(tail_);
    return item;
  }

  /// For the consumer. Item 0 is the oldest.
  T* operator[](uint32_t index) const { return slots_[(tail_ + index) % kSlots]; }

 private:
  static uint32_t Load(const uint32_t& index) { return __atomic_load_n(&index, __ATOMIC_ACQUIRE); }
  static void Advance(uint32_t& index) {
    __atomic_store_n(&index, (index + 1) % kSlots, __ATOMIC_RELEASE);
  }

  T* slots_[kSlots] = {};
  uint32_t head_ = 0;  // the producer's
  uint32_t tail_ = 0;  // the consumer's
};

}  // namespace dravo
