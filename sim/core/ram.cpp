/*
 * Backs simulated physical addresses with host memory and hands out zeroed blocks of it. Ram turns
 * an address into host bytes in Bytes, whose range check Clear goes through too. Allocator tracks
 * only addresses and clears blocks through the Memory it was given. Blocks in use and gaps
 * together cover its range exactly, so Allocate and Free have to change both maps in step.
 */
#include "sim/core/ram.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "base/bits.h"
#include "sim/core/error.h"

namespace sim {

void Memory::CopyIn(uint64_t address, std::span<const uint8_t> bytes) {
  // An empty copy skips the range check too, so its address may lie anywhere.
  if (!bytes.empty()) {
    std::memcpy(Bytes(address, bytes.size()).data(), bytes.data(), bytes.size());
  }
}

void Memory::Fill(uint64_t address, uint64_t size, uint8_t value) {
  std::memset(Bytes(address, size).data(), value, size);
}

Ram::Ram(uint64_t base, uint64_t size) : base_(base), size_(size) {
  // Clear relies on this mapping being private and anonymous: its pages read as zero after they
  // are given back.
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (data == MAP_FAILED) {
    Fail("no room for {} MiB of simulated memory", size / base::kMiB);
  }
  data_ = static_cast<uint8_t*>(data);
}

Ram::~Ram() { munmap(data_, size_); }

void Ram::Clear(uint64_t address, uint64_t size) {
  // Below this a range is written over: a page given back costs a fault when it is used again,
  // which the many smaller blocks that come and go would pay over and over.
  constexpr uint64_t kGivenBackFrom = base::kMiB;
  static const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  const std::span<uint8_t> bytes = Bytes(address, size);
  const uint64_t at = reinterpret_cast<uintptr_t>(bytes.data());
  // Rounded as host addresses, since madvise works on host pages. With 4 KiB pages, 1 MiB that
  // starts 128 bytes into a page gives back 255 pages and has zeros written over 3968 bytes in
  // front and 128 behind.
  const uint64_t first = base::AlignUp(at, page);
  const uint64_t last = base::AlignDown(at + size, page);
  if (size < kGivenBackFrom || last <= first ||
      madvise(bytes.data() + (first - at), last - first, MADV_DONTNEED) != 0) {
    std::memset(bytes.data(), 0, size);
    return;
  }
  std::memset(bytes.data(), 0, first - at);
  std::memset(bytes.data() + (last - at), 0, at + size - last);
}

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
    : memory_(memory), base_(base), end_(base + size), untouched_(base) {
  if (size != 0) {
    gaps_[base] = end_;
  }
}

uint64_t Allocator::Allocate(uint64_t size, uint64_t alignment) {
  // Even an empty request takes a byte, so that no two blocks share a start, the key of blocks_
  // and marks_.
  size = std::max<uint64_t>(size, 1);
  auto gap = gaps_.begin();
  uint64_t address = 0;
  for (; gap != gaps_.end(); ++gap) {
    address = base::AlignUp(gap->first, alignment);
    // Rounding up near the top of the address space can wrap to an address below the gap.
    if (address >= gap->first && base::FitsWithin(address, size, gap->second)) {
      break;
    }
  }
  if (gap == gaps_.end()) {
    Fail("the host has no room for {} more bytes of shared memory", size);
  }
  // The gap keeps what lies before the block and after it.
  const auto [gap_start, gap_end] = *gap;
  // A gap 0x1040-0x2000 asked for 0x100 bytes at alignment 0x100 gives 0x1100 and leaves
  // 0x1040-0x1100 and 0x1200-0x2000.
  gaps_.erase(gap);
  if (gap_start < address) {
    gaps_[gap_start] = address;
  }
  if (address + size < gap_end) {
    gaps_[address + size] = gap_end;
  }
  blocks_[address] = address + size;
  marks_[address] = mark_;
  // Freed room is already clear, but a stray write may have reached it since. With untouched_ at
  // 0x1300, a block 0x1200-0x1400 has only its first 0x100 bytes cleared.
  if (address < untouched_) {
    memory_.Clear(address, std::min(size, untouched_ - address));
  }
  untouched_ = std::max(untouched_, address + size);
  return address;
}

void Allocator::Free(uint64_t address) {
  const auto block = blocks_.find(address);
  if (block == blocks_.end()) {
    Fail("{:#x} is not an allocated block of shared memory", address);
  }
  uint64_t start = address;
  uint64_t end = block->second;
  memory_.Clear(start, end - start);
  blocks_.erase(block);
  marks_.erase(address);
  // Joined with the gaps on either side, if they touch it.
  auto after = gaps_.lower_bound(start);
  if (after != gaps_.end() && after->first == end) {
    // Erasing returns the gap that follows, so the one before it is still the one before the
    // block.
    end = after->second;
    after = gaps_.erase(after);
  }
  if (after != gaps_.begin()) {
    const auto before = std::prev(after);
    if (before->second == start) {
      start = before->first;
      gaps_.erase(before);
    }
  }
  gaps_[start] = end;
}

uint64_t Allocator::MarkOf(uint64_t address) const {
  const auto mark = marks_.find(address);
  return mark == marks_.end() ? 0 : mark->second;
}

}  // namespace sim
