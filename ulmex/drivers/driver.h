// For the drivers' own source files.
#pragma once

#include <cstddef>
#include <cstdio>

#include "ulmex/kernel/debug.h"
#include "ulmex/kernel/device.h"
#include "ulmex/kernel/interrupt_controller.h"

/// The device's registers, which must have been mapped.
inline base::RegisterBlock ulx_registers(const ULX_device* handle) {
  ULX_ASSERT((handle)->rdi_mapped);
  return handle->registers();
}

/// The pointer that a control operation got as its argument.
template <class T>
T* ulx_argument_as(uintptr_t argument) {
  return reinterpret_cast<T*>(argument);
}

/// A device's own controller, or the system's if it names none.
inline ULX_device* ulx_controller_or_default(ULX_device* controller) {
  return controller != nullptr ? controller : ulx_interrupt_controller;
}

/// How a crash log names a device: by its address, if by nothing else.
template <size_t kSize>
void ulx_format_device_name(char (&out)[kSize], const char* name, const ULX_device* device) {
  if (name != nullptr) {
    snprintf(out, kSize, "%s", name);
  } else {
    snprintf(out, kSize, "%p", device);
  }
}
