// A parameter block for a micro-CPU's data memory, built in the firmware's memory from zero and
// copied out whole. The programs read their fields by byte offset, so the offsets are the format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/registers.h"
#include "vexo/mcpu/mcpu_memory.h"
#include "vrm/log/report.h"

namespace vexo {

/// A word of flags for the programs: bit k is entry k.
template <size_t N>
constexpr uint32_t PackFlags(const bool (&flags)[N]) {
  static_assert(N <= 32);
  uint32_t word = 0;
  for (size_t bit = 0; bit < N; ++bit) {
    word |= flags[bit] ? uint32_t{1} << bit : 0;
  }
  return word;
}

template <size_t Bytes>
class DmemBlock {
  static_assert(Bytes % 4 == 0);

 public:
  void Set(uint32_t offset, uint32_t value) { words_[Index(offset)] = value; }
  void SetSigned(uint32_t offset, int32_t value) { Set(offset, static_cast<uint32_t>(value)); }
  uint32_t Get(uint32_t offset) const { return words_[Index(offset)]; }
  int32_t GetSigned(uint32_t offset) const { return static_cast<int32_t>(Get(offset)); }

  /// Bytes that the programs take as they stand: maps, tables, host records.
  void Copy(uint32_t offset, const void* source, size_t bytes) {
    VRM_ASSERT(offset + bytes <= Bytes);
    std::memcpy(reinterpret_cast<uint8_t*>(words_) + offset, source, bytes);
  }
  void* At(uint32_t offset) { return reinterpret_cast<uint8_t*>(words_) + offset; }

  /// The first `bytes` of the block, to `dmem` (the block's place in a data memory).
  void WriteTo(base::Register32 dmem, size_t bytes = Bytes) const {
    VRM_ASSERT(bytes <= Bytes);
    WriteWords(dmem, words_, bytes);
  }

 private:
  static uint32_t Index(uint32_t offset) {
    VRM_ASSERT(offset % 4 == 0 && offset < Bytes);
    return offset / 4;
  }

  uint32_t words_[Bytes / 4] = {};
};

}  // namespace vexo
