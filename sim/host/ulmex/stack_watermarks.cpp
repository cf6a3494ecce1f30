// How deep an Ulmex image has used its stacks.

#include <bit>

#include "sim/host/ulmex/ulmex_host.h"
#include "ulmex/abi/thread_table.h"

namespace sim {
namespace {

/// Reads by the image's own addresses: its heap and stacks may have been mapped anywhere.
class ImageMemory {
 public:
  ImageMemory(Memory& physical, const ImageLoader& loader, const Firmware& firmware)
      : physical_(physical),
        page_shift_(std::countr_zero(loader.page_size())),
        top_table_(loader.PhysicalAddress(firmware.AddressOf("_ulx_boot_start"))),
        space_bits_(physical.Load<uint64_t>(
            loader.PhysicalAddress(firmware.AddressOf("_ulx_crt_mmu_addr_space_size_log2")))) {}

  uint64_t Word(uint64_t address) const { return physical_.Load<uint64_t>(Translate(address)); }

  std::string Text(uint64_t address) const {
    std::string text;
    while (const char letter = address != 0 ? physical_.Load<char>(Translate(address++)) : 0) {
      text += letter;
    }
    return text;
  }

  uint64_t StackUsed(uint64_t base, uint64_t size) const {
    uint64_t untouched = 0;
    while (untouched < size && Word(base + untouched) == ULX_STACK_PATTERN) {
      untouched += sizeof(uint64_t);
    }
    return size - untouched;
  }

 private:
  uint64_t Translate(uint64_t address) const {
    constexpr uint64_t kValid = 1;
    constexpr uint64_t kTable = 2;
    const unsigned level_bits = page_shift_ - 3;
    uint64_t offset = address & base::LowBits(space_bits_);
    uint64_t output = top_table_;
    for (unsigned levels = (space_bits_ - page_shift_ - 1) / level_bits;; --levels) {
      const unsigned shift = page_shift_ + levels * level_bits;
      const auto entry = physical_.Load<uint64_t>(output + (offset >> shift) * sizeof(uint64_t));
      if ((entry & kValid) == 0) {
        Fail("the thread table leads to {:#x}, which is not mapped", address);
      }
      output = entry & base::LowBits(48) & ~base::LowBits(page_shift_);
      offset &= base::LowBits(shift);
      if (levels == 0 || (entry & kTable) == 0) {
        return output + offset;
      }
    }
  }

  Memory& physical_;
  unsigned page_shift_;
  uint64_t top_table_;
  unsigned space_bits_;
};

}  // namespace

std::vector<UlmexHost::StackUse> UlmexHost::Stacks() {
  const Firmware& firmware = core().firmware();
  const ImageMemory image(memory(), loader, firmware);
  std::vector<StackUse> stacks;
  const auto add = [&](std::string name, uint64_t base, uint64_t size) {
    stacks.push_back({std::move(name), image.StackUsed(base, size), size, base});
  };

  const uint64_t table = firmware.AddressOf("_ulx_thread_table");
  const uint64_t entries = image.Word(table + offsetof(ULX_thread_table, entries));
  for (uint64_t id = 0; id < image.Word(table + offsetof(ULX_thread_table, size)); ++id) {
    if (const uint64_t thread = image.Word(entries + id * sizeof(uint64_t))) {
      add(image.Text(image.Word(thread + offsetof(ULX_thread_head, name))),
          image.Word(thread + offsetof(ULX_thread_head, stack_base)),
          image.Word(thread + offsetof(ULX_thread_head, stack_size)));
    }
  }
  const Firmware::Section& handlers = *firmware.FindSection("_ulx_irq_stack");
  add("interrupts", handlers.address, handlers.size);
  return stacks;
}

void UlmexHost::CheckStacks() {
  for (const StackUse& stack : Stacks()) {
    if (4 * stack.used > 3 * stack.size) {
      Fail("{}: the stack of {} has {} of its {} bytes used", core().name(), stack.name, stack.used,
           stack.size);
    }
  }
}

}  // namespace sim
