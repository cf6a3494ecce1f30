#include "sim/core/ram.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "base/bits.h"
#include "sim/core/error.h"

namespace sim {

void Memory::CopyIn(uint64_t address, std::span<const uint8_t> bytes) {
  if (!bytes.empty()) {
    std::memcpy(Bytes(address, bytes.size()).data(), bytes.data(), bytes.size());
  }
}

void Memory::Fill(uint64_t address, uint64_t size, uint8_t value) {
  std::memset(Bytes(address, size).data(), value, size);
}

Ram::Ram(uint64_t base, uint64_t size) : base_(base), size_(size) {
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (data == MAP_FAILED) {
    Fail("no room for {} MiB of simulated memory", size / base::kMiB);
  }
  data_ = static_cast<uint8_t*>(data);
}

Ram::~Ram() { munmap(data_, size_); }

bool Ram::Contains(uint64_t address, uint64_t size) const {
  return address >= base_ && base::FitsWithin(address - base_, size, size_);
}

std::span<uint8_t> Ram::Bytes(uint64_t address, uint64_t size) {
  if (!Contains(address, size)) {
    Fail("{} bytes at {:#x} lie outside the memory at {:#x}-{:#x}", size, address, base_,
         base_ + size_);
  }
  return {data_ + (address - base_), size};
}

Allocator::Allocator(Memory& memory, uint64_t base, uint64_t size)
    : memory_(memory), base_(base), end_(base + size), untouched_(base) {}

uint64_t Allocator::Allocate(uint64_t size, uint64_t alignment) {
  size = std::max<uint64_t>(size, 1);
  uint64_t address = base::AlignUp(base_, alignment);
  for (const auto& [start, end] : blocks_) {
    if (base::FitsWithin(address, size, start)) {
      break;
    }
    address = base::AlignUp(end, alignment);
  }
  if (!base::FitsWithin(address, size, end_)) {
    Fail("the host has no room for {} more bytes of shared memory", size);
  }
  blocks_[address] = address + size;
  if (address < untouched_) {
    memory_.Fill(address, std::min(size, untouched_ - address), 0);
  }
  untouched_ = std::max(untouched_, address + size);
  return address;
}

void Allocator::Free(uint64_t address) {
  const auto block = blocks_.find(address);
  if (block == blocks_.end()) {
    Fail("{:#x} is not an allocated block of shared memory", address);
  }
  memory_.Fill(address, block->second - address, 0);
  blocks_.erase(block);
}

}  // namespace sim
