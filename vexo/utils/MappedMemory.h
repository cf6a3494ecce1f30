// A host buffer, known by its hardware address, in the firmware's address space for as long as
// this object lives. Not for interrupt handlers.
#pragma once

#include <cstdint>

namespace vexo {

class MappedMemory {
 public:
  /// `cached` is for memory that the host leaves alone meanwhile.
  MappedMemory(uint64_t paddr, uint64_t size, bool cached = false);
  ~MappedMemory();
  MappedMemory(const MappedMemory&) = delete;
  MappedMemory& operator=(const MappedMemory&) = delete;

  /// Stops the firmware for an address outside the buffer.
  void* HwToTarget(uint64_t paddr) const;

  template <typename T>
  T* As() const {
    return static_cast<T*>(HwToTarget(m_paddr));
  }

 private:
  static constexpr uint64_t kPageSize = 0x4000;

  // The port's.
  void* MapPages(uint64_t paddr, uint64_t size, bool cached);
  void UnmapPages();

  uint64_t m_paddr;
  uint64_t m_size;
  uint8_t* m_vaddr = nullptr;
  void* cookie_ = nullptr;
};

/// Maps one record and acts as a pointer to it.
template <typename T>
class MappedRecord {
 public:
  explicit MappedRecord(uint64_t paddr) : memory_(paddr, sizeof(T)), record_(memory_.As<T>()) {}

  T* get() const { return record_; }
  T* operator->() const { return record_; }
  T& operator*() const { return *record_; }

 private:
  MappedMemory memory_;
  T* record_;
};

}  // namespace vexo
