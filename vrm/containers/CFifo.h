// Small containers of a fixed capacity. None allocates after construction and none locks.

#pragma once

#include <cstdint>

#include "vrm/core/CHeapArray.h"

namespace vrm {

/// Pointers, oldest first. A null is a value like any other; the forms that take `value` tell it
/// from an empty FIFO, so they suit one that holds numbers that may be 0.
class CFifo {
 public:
  explicit CFifo(uint64_t capacity) : ring_(capacity) {}
  virtual ~CFifo() = default;

  /// -1 when full.
  int Put(const void* value);
  /// Null when empty, which a stored null looks like.
  void* Get();
  /// Takes the oldest value; -1, leaving `value` as it was, when empty.
  int Get(void** value);
  void* PeekByIndex(uint64_t index) const { return index < count_ ? At(index) : nullptr; }
  /// -1, leaving `value` as it was, when there are no more than `index` entries.
  int PeekByIndex(uint64_t index, void** value) const;
  /// Removes entries up to and including the first null.
  void Flush();
  /// Removes every entry.
  void Clear() { head_ = count_ = 0; }

  uint64_t Count() const { return count_; }
  uint64_t Capacity() const { return ring_.size(); }
  int DbgLevel() const { return debugLevel_; }
  /// Returns the previous level.
  int DbgLevelSet(int level) { return std::exchange(debugLevel_, level); }

 protected:
  void*& At(uint64_t index) const;

  uint64_t count_ = 0;

 private:
  CHeapArray<void*> ring_;
  uint64_t head_ = 0;
  int debugLevel_ = 0;
};

class CList : public CFifo {
 public:
  using CFifo::CFifo;

  /// Null beyond the end.
  void* RemoveByIndex(uint64_t index);
};

/// Elements of one size, zeroed at first. Get hands one out, or null.
class CPool : public CFifo {
 public:
  CPool(int count, uint64_t size, uint64_t alignment);

  int Return(const void* element) { return Put(element); }
  uint64_t ElementSize() const { return elementSize_; }

 private:
  uint64_t elementSize_;
  CHeapArray<uint8_t> block_;
};

/// The indexes 0 to count - 1.
class CIndexPool : public CFifo {
 public:
  static constexpr uint64_t invalidIndex = ~uint64_t{0};

  explicit CIndexPool(uint64_t count);

  /// The index that has been free the longest, or invalidIndex.
  uint64_t Get();
  /// -1 for an index that is not the pool's. Does not notice one that comes back twice.
  int Return(uint64_t index);
  /// Makes every index free.
  void Reset();
  uint64_t InUse() const { return Capacity() - Count(); }
};

}  // namespace vrm
