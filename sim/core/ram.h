// Memory, and the host's way of handing it out.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <span>

namespace sim {

/// Typed access to whatever can find the bytes at an address. A range that is not all there fails
/// the run.
class Memory {
 public:
  virtual std::span<uint8_t> Bytes(uint64_t address, uint64_t size) = 0;

  template <typename T>
  T Load(uint64_t address) {
    T value;
    std::memcpy(static_cast<void*>(&value), Bytes(address, sizeof value).data(), sizeof value);
    return value;
  }

  template <typename T>
  void Store(uint64_t address, const T& value) {
    std::memcpy(Bytes(address, sizeof value).data(), &value, sizeof value);
  }

  /// The record in place. The address must suit its alignment.
  template <typename T>
  T& At(uint64_t address) {
    return *reinterpret_cast<T*>(Bytes(address, sizeof(T)).data());
  }

  template <typename T>
  std::span<T> Array(uint64_t address, uint64_t count) {
    return {reinterpret_cast<T*>(Bytes(address, count * sizeof(T)).data()), count};
  }

  void CopyIn(uint64_t address, std::span<const uint8_t> bytes);
  void Fill(uint64_t address, uint64_t size, uint8_t value);
  /// Zeroes the range, as Fill does, or in any way that reads back the same.
  virtual void Clear(uint64_t address, uint64_t size) { Fill(address, size, 0); }

 protected:
  ~Memory() = default;
};

/// Zeroed RAM at a physical address. Pages that are never touched cost nothing.
class Ram final : public Memory {
 public:
  /// Both are multiples of 4 KiB.
  Ram(uint64_t base, uint64_t size);
  Ram(const Ram&) = delete;
  Ram& operator=(const Ram&) = delete;
  ~Ram();

  uint64_t base() const { return base_; }
  uint64_t size() const { return size_; }
  uint8_t* data() const { return data_; }

  bool Contains(uint64_t address, uint64_t size = 1) const;
  std::span<uint8_t> Bytes(uint64_t address, uint64_t size) override;
  /// A large range gives its whole pages back to the system, which reads them as zero again until
  /// they are written: what is cleared costs nothing until it is used again.
  void Clear(uint64_t address, uint64_t size) override;

 private:
  uint64_t base_;
  uint64_t size_;
  uint8_t* data_;
};

/// Hands out zeroed pieces of a range of memory, lowest address first. A freed piece is cleared, so
/// that outside the blocks in use every byte is zero until someone writes where they may not. A
/// search walks the gaps between the blocks in use, which freeing joins up again, so that it stays
/// short however many blocks have come and gone.
class Allocator {
 public:
  Allocator(Memory& memory, uint64_t base, uint64_t size);
  explicit Allocator(Ram& ram) : Allocator(ram, ram.base(), ram.size()) {}

  /// Returns the address. Running out fails the run.
  uint64_t Allocate(uint64_t size, uint64_t alignment = 64);
  void Free(uint64_t address);

  size_t blocks_in_use() const { return blocks_.size(); }
  /// Start to end.
  const std::map<uint64_t, uint64_t>& blocks() const { return blocks_; }
  /// Gaps between the blocks, start to end; no two touch.
  const std::map<uint64_t, uint64_t>& gaps() const { return gaps_; }

  /// Every block handed out from now on carries `mark`, so that one that is never freed can be
  /// traced to what took it.
  void set_mark(uint64_t mark) { mark_ = mark; }
  uint64_t mark() const { return mark_; }
  /// The mark that the block at `address` was handed out under.
  uint64_t MarkOf(uint64_t address) const;

 private:
  Memory& memory_;
  uint64_t base_;
  uint64_t end_;
  uint64_t untouched_;  // nothing from here up has ever been handed out
  uint64_t mark_ = 0;
  std::map<uint64_t, uint64_t> blocks_;  // start to end
  std::map<uint64_t, uint64_t> gaps_;    // start to end
  std::map<uint64_t, uint64_t> marks_;   // start to mark
};

}  // namespace sim
