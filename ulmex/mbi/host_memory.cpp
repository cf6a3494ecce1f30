#include "ulmex/mbi/host_memory.h"

#include <utility>

#include "ulmex/kernel/config.h"
#include "ulmex/kernel/vm.h"

ULX_status ulx_host_buffer_map(ULX_host_buffer buffer, uint32_t kind, void** address,
                               ULX_mc_cookie* cookie) {
  const size_t offset = buffer.address & ULX_PAGE_MASK;
  const ULX_status status = ULX_mc_register_remote(
      buffer.address - offset, base::AlignUp(offset + buffer.size, ULX_PAGE_SIZE), address, cookie,
      kind);
  if (ULX_ST_IS_SUCCESS(status)) {
    *address = static_cast<std::byte*>(*address) + offset;
  }
  return status;
}

void ulx_host_buffer_unmap(ULX_mc_cookie* cookie) {
  ULX_mc_unregister(std::exchange(*cookie, ULX_MC_INVALID_COOKIE));
}

uint64_t ulx_host_address_of(const void* memory) {
  uint64_t physical = 0;
  return ULX_ST_IS_SUCCESS(ULX_vm_virt_to_phys(reinterpret_cast<uintptr_t>(memory), &physical))
             ? physical
             : 0;
}
