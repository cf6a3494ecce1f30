#include "platform/environment/CPlatformGPIOManager.h"

#include "arch/cpu.h"
#include "base/address.h"

namespace vrm {

// These registers announce what lies in shared memory, so accesses to that must not cross them.

uint32_t CPlatformGPIOManager::Read(uint64_t index) {
  const uint32_t value = registers_.Read(mailbox_block::kScratch[index]);
  arch::DataMemoryBarrier();
  return value;
}

void CPlatformGPIOManager::Write(uint64_t index, uint64_t value) {
  arch::DataMemoryBarrier();
  registers_.Write(mailbox_block::kScratch[index], base::Low32(value));
}

void CPlatformGPIOManager::Info() const {
  CGPIOManager::Info();
  InfoPrint("  base address = %p\n", base::ToPointer(registers_.base()));
}

}  // namespace vrm
