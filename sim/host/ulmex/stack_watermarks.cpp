// How deep an Ulmex image has used its stacks.

#include "sim/host/ulmex/image_memory.h"
#include "sim/host/ulmex/ulmex_host.h"
#include "ulmex/abi/thread_table.h"

namespace sim {
namespace {

uint64_t StackUsed(const ImageMemory& image, uint64_t base, uint64_t size) {
  uint64_t untouched = 0;
  while (untouched < size && image.Word(base + untouched) == ULX_STACK_PATTERN) {
    untouched += sizeof(uint64_t);
  }
  return size - untouched;
}

}  // namespace

std::vector<UlmexHost::StackUse> UlmexHost::Stacks() {
  const Firmware& firmware = core().firmware();
  const ImageMemory image(memory(), loader, firmware);
  std::vector<StackUse> stacks;
  const auto add = [&](std::string name, uint64_t base, uint64_t size) {
    stacks.push_back({std::move(name), StackUsed(image, base, size), size, base});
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
