// What all devices share: mapping their registers and looking up their methods.

#include "ulmex/kernel/device.h"

#include <algorithm>
#include <cstring>

#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/debug.h"
#include "ulmex/kernel/vm.h"

// Gives devices their register windows and answers queries about their method tables. A window is
// set with its physical address and mapped later, when the virtual address takes its place in the
// same field; rdi_mapped tells which of the two it holds. Calls to methods that a device lacks end
// in a stop of the firmware.
void _ulx_dev_bad_method(const void* method) { ULX_abort("!Mthd:%p", method); }

void _ulx_dev_empty_slot(const void* slot) {
  // The caller has found the slot's function null.
  ULX_ASSERT_TEXT(false, "_fn != 0", reinterpret_cast<uintptr_t>(slot), 0);
  _ulx_dev_bad_method(slot);
}

ULX_status ULX_dev_map_registers(ULX_device* device) {
  if (!device->rdi_mapped && device->base != 0) {
    // A size of 0 still asks for one byte. If mapping fails, the record is unchanged and the call
    // can be repeated.
    const uintptr_t window = ulx_vm_map_device(device->base, std::max<size_t>(device->size, 1));
    if (window == 0) {
      return ULX_ST_NO_MEMORY;
    }
    device->base = window;
    device->rdi_mapped = true;
  }
  return ULX_ST_OK;
}

void ULX_dev_configure_mmio(ULX_device* device, uint64_t base, size_t size) {
  device->base = base;
  device->size = size;
  device->rdi_mapped = false;
}

// Slots differ in signature, so they are copied as raw bytes: with 8-byte pointers, slot 3 lies at
// offset 24. Each signature has its own left-out function, which is why the comparison is with the
// same slot of left_out and not with one fixed address.
ULX_status ulx_dev_get_method(const ULX_device* device, const void* left_out, size_t slot_count,
                              size_t slot, void* out) {
  if (slot >= slot_count || out == nullptr) {
    return ULX_ST_INVALID_PARAMETER;
  }
  using Method = void (*)(const void*);
  const auto read = [slot](const void* table) {
    Method method;
    memcpy(&method, static_cast<const char*>(table) + slot * sizeof(method), sizeof(method));
    return method;
  };
  Method method = read(device->methods);
  if (method == nullptr || method == read(left_out)) {
    method = _ulx_dev_bad_method;
  }
  memcpy(out, &method, sizeof(method));
  return ULX_ST_OK;
}
