#include "ulmex/device/device.h"

#include <algorithm>
#include <cstring>

#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/vm.h"

void _ulx_dev_bad_method(const void* method) { ULX_abort("!Mthd:%p", method); }

ULX_status ulx_dev_get_method(const void* table, size_t table_size, uintptr_t slot, void* out) {
  constexpr size_t kSlotSize = sizeof(void (*)());
  if (out == nullptr || slot >= table_size / kSlotSize) {
    return ULX_ST_INVALID_PARAMETER;
  }
  std::memcpy(out, static_cast<const char*>(table) + slot * kSlotSize, kSlotSize);
  return ULX_ST_OK;
}

ULX_status ULX_dev_map_registers(ULX_device* device) {
  if (device->rdi_mapped || device->base == 0) {
    return ULX_ST_OK;
  }
  const uintptr_t address = ulx_vm_map_device(device->base, std::max<uint64_t>(device->size, 1));
  if (address == 0) {
    return ULX_ST_NO_MEMORY;
  }
  device->base = address;
  device->rdi_mapped = true;
  return ULX_ST_OK;
}

void ULX_dev_configure_mmio(ULX_device* device, uint64_t base, uint64_t size) {
  device->base = base;
  device->size = size;
  device->rdi_mapped = false;
}
