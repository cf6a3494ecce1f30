/*
 * Reads and writes an image's memory by virtual address, walking the image's own page tables in
 * physical memory. Every access goes through Translate, which starts from the top table and
 * address-space size found by the constructor. The image must therefore have filled in both before
 * an object is made.
 */
#include "sim/host/ulmex/image_memory.h"

#include <bit>

#include "base/bits.h"
#include "sim/core/error.h"

namespace sim {

ImageMemory::ImageMemory(Memory& physical, const ImageLoader& loader, const Firmware& firmware)
    : physical_(physical),
      page_shift_(std::countr_zero(loader.page_size())),
      top_table_(loader.PhysicalAddress(firmware.AddressOf("_ulx_boot_start"))),
      space_bits_(physical.Load<uint64_t>(
          loader.PhysicalAddress(firmware.AddressOf("_ulx_crt_mmu_addr_space_size_log2")))) {}

// Only the first byte is translated, so the word must not cross a page; an aligned one never does.
uint64_t ImageMemory::Word(uint64_t address) const {
  return physical_.Load<uint64_t>(Translate(address));
}

std::string ImageMemory::Text(uint64_t address) const {
  std::string text;
  while (const char letter = address != 0 ? physical_.Load<char>(Translate(address++)) : 0) {
    text += letter;
  }
  return text;
}

void ImageMemory::StoreText(uint64_t address, std::string_view text) {
  for (const char letter : text) {
    physical_.Store(Translate(address++), letter);
  }
  physical_.Store(Translate(address), '\0');
}

uint64_t ImageMemory::Translate(uint64_t address) const {
  constexpr uint64_t kValid = 1;
  constexpr uint64_t kTable = 2;
  const unsigned level_bits = page_shift_ - 3;
  uint64_t offset = address & base::LowBits(space_bits_);
  uint64_t output = top_table_;
  // With 16 KiB pages a table resolves 11 bits. A 36-bit space gives (36 - 14 - 1) / 11 = 1, so
  // two tables are walked.
  for (unsigned levels = (space_bits_ - page_shift_ - 1) / level_bits;; --levels) {
    const unsigned shift = page_shift_ + levels * level_bits;
    const auto entry = physical_.Load<uint64_t>(output + (offset >> shift) * sizeof(uint64_t));
    if ((entry & kValid) == 0) {
      Fail("the image's address {:#x} is not mapped", address);
    }
    output = entry & base::LowBits(48) & ~base::LowBits(page_shift_);
    offset &= base::LowBits(shift);
    // A block entry above the last level ends the walk early, and the remaining offset is then
    // larger than a page.
    if (levels == 0 || (entry & kTable) == 0) {
      return output + offset;
    }
  }
}

}  // namespace sim
