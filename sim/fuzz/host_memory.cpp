#include "sim/fuzz/host_memory.h"

#include <algorithm>
#include <cstring>

namespace sim::fuzz {

HostMemory::HostMemory(Chip& chip, uint32_t arena_bytes, size_t kept)
    : chip_(chip),
      arena_(static_cast<uint32_t>(chip.host_allocator().Allocate(arena_bytes, 4096))),
      arena_bytes_(arena_bytes),
      kept_(kept) {}

HostMemory::~HostMemory() {
  FreeAll();
  chip_.host_allocator().Free(arena_);
}

uint32_t HostMemory::Keep(std::span<const uint8_t> record) {
  const auto address =
      static_cast<uint32_t>(chip_.host_allocator().Allocate(std::max<size_t>(record.size(), 1)));
  chip_.host_memory().CopyIn(address, record);
  records_.push_back(address);
  while (records_.size() > kept_) {
    chip_.host_allocator().Free(records_.front());
    records_.pop_front();
  }
  return address;
}

void HostMemory::FreeAll() {
  for (const uint32_t address : records_) {
    chip_.host_allocator().Free(address);
  }
  records_.clear();
}

void HostMemory::AimAddresses(Generator& generator, std::span<uint8_t> record) {
  const Ram& memory = chip_.host_memory();
  for (size_t at = 0; at + 4 <= record.size(); at += 4) {
    uint32_t word;
    std::memcpy(&word, record.data() + at, sizeof word);
    const bool in_arena = word >= arena_ && word - arena_ < arena_bytes_;
    const bool in_host = memory.Contains(word);
    if ((in_host && !in_arena) || generator.Chance(0.02)) {
      word = generator.Address(arena_, arena_bytes_);
      // An address just past the arena is fine to send, but not one in someone else's block.
      if (memory.Contains(word) && !(word >= arena_ && word - arena_ < arena_bytes_)) {
        word = arena_ + static_cast<uint32_t>(generator.Below(arena_bytes_));
      }
      std::memcpy(record.data() + at, &word, sizeof word);
    }
  }
}

}  // namespace sim::fuzz
