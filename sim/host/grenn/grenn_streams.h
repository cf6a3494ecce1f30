// The control streams that the host driver writes for a kick: a DM's start command, a wait for
// its completion event, its finish command and a retire, with the records they point to. Every
// address in a stream is the firmware's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

class GrennHost;

/// Host memory taken in small pieces from one allocation.
class GrennArena {
 public:
  GrennArena(GrennHost& host, uint64_t bytes);
  /// Pieces of `bytes` of host memory at `start` that the caller holds already, and may use again
  /// once the firmware is done with what was built there.
  GrennArena(GrennHost& host, uint64_t start, uint64_t bytes)
      : host_(host), next_(start), end_(start + bytes) {}
  /// Physical address of `bytes` zeroed bytes, 8-byte aligned.
  uint64_t Take(uint64_t bytes);

 private:
  GrennHost& host_;
  uint64_t next_;
  uint64_t end_;
};

/// Appends SKU records, little-endian and packed on 4-byte boundaries.
class GrennStream {
 public:
  void Word(uint32_t word) { Append(&word, sizeof word); }
  void Append(const void* record, size_t bytes);
  void Append(const GrennStream& other) { Append(other.bytes_.data(), other.bytes_.size()); }
  /// The finished stream, written into `arena`; returns its physical address.
  uint64_t WriteTo(GrennHost& host, GrennArena& arena) const;
  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }

  template <typename Kind>
  void Record(const Kind& record) {
    Append(&record, sizeof record);
  }

 private:
  std::vector<uint8_t> bytes_;
};

/// The SKU words of the commands without operands.
uint32_t SkuWait(uint64_t event);
uint32_t SkuRetire(bool leave_pass = false);

}  // namespace sim
