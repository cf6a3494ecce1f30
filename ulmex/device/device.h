// Devices: data objects, compiled into an image, that begin with a pointer to a method table.
//
// A kind of device derives its record from ULX_device and its table from ULX_device_methods, whose
// three slots all devices share:
//
//   struct ULX_lamp_methods : ULX_device_methods {
//     ULX_status (*set)(ULX_device* lamp, bool on);  // slot 3
//   };
//   const ULX_lamp_methods ULX_dev_lamp_dispatch = {
//       {lamp_control, ulx_no_method, ulx_no_method}, lamp_set};
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/registers.h"
#include "ulmex/kernel/status.h"

struct ULX_device;

/// Control operations that every device knows. Its own start at 20; for any other it answers
/// ULX_ST_FAILED.
enum : uint32_t {
  ULX_DEV_INIT = 1,  // map the registers and program the hardware
  ULX_DEV_STOP = 2,
  ULX_DEV_RESET = 3,
  ULX_DEV_IDLE = 4,        // the argument is the power state being entered
  ULX_DEV_WAKE = 5,        // the argument is the power state being left
  ULX_DEV_GET_METHOD = 8,  // the argument is a slot; `out` receives its function
  ULX_DEV_NOTIFY = 12,     // for a device that passes a buffer on: there is something in it
};

enum : uint32_t {
  ULX_XFER_DEV_TO_MEM = 1,
  ULX_XFER_MEM_TO_DEV = 2,
  ULX_XFER_FILL = 4,  // like ULX_XFER_MEM_TO_DEV, but the same byte again and again
  ULX_XFER_NO_WAIT = 1 << 15,
};

struct ULX_device_methods {
  ULX_status (*control)(ULX_device* device, uint32_t operation, uintptr_t argument, void* out);
  ULX_status (*transfer)(ULX_device* device, uint32_t direction, void* buffer, size_t* count);
  void (*reserved)();
};

struct ULX_device {
  const ULX_device_methods* methods = nullptr;  // null for a bare register window
  uint64_t base = 0;                            // physical until mapped, then virtual
  uint64_t size = 0;
  bool rdi_mapped = false;

  base::RegisterBlock registers() const { return base::RegisterBlock(base); }
};

/// Stops the firmware.
[[noreturn]] void _ulx_dev_bad_method(const void* method);

/// Fills a slot of any type that the device does not implement.
inline constexpr struct ulx_no_method_t {
  template <typename Result, typename... Arguments>
  using slot = Result (*)(Arguments...);

  template <typename Result, typename... Arguments>
  static Result stop(Arguments...) {
    _ulx_dev_bad_method(reinterpret_cast<const void*>(&stop<Result, Arguments...>));
  }

  template <typename Result, typename... Arguments>
  constexpr operator slot<Result, Arguments...>() const {
    return &stop<Result, Arguments...>;
  }
} ulx_no_method;

/// The device's table, as the type that its kind gives it.
template <typename Methods>
const Methods& ulx_dev_methods(const ULX_device* device) {
  return *static_cast<const Methods*>(device->methods);
}

ULX_status ulx_dev_get_method(const void* table, size_t table_size, uintptr_t slot, void* out);

/// Serves ULX_DEV_GET_METHOD.
template <typename Methods>
ULX_status ulx_dev_get_method(const Methods& table, uintptr_t slot, void* out) {
  return ulx_dev_get_method(&table, sizeof table, slot, out);
}

inline ULX_status ULX_dev_control(ULX_device* device, uint32_t operation, uintptr_t argument = 0,
                                  void* out = nullptr) {
  return device->methods->control(device, operation, argument, out);
}

/// For the operations whose argument is an object or a function.
template <typename T>
ULX_status ULX_dev_control(ULX_device* device, uint32_t operation, T* argument,
                           void* out = nullptr) {
  return ULX_dev_control(device, operation, reinterpret_cast<uintptr_t>(argument), out);
}

/// What becomes of `*count` is for each kind of device to say.
inline ULX_status ULX_dev_transfer(ULX_device* device, uint32_t direction, void* buffer,
                                   size_t* count) {
  return device->methods->transfer(device, direction, buffer, count);
}

/// Maps the window, unless it is mapped already or has no base. Threads only.
ULX_status ULX_dev_map_registers(ULX_device* device);

/// Gives the device another window, which its next start maps.
void ULX_dev_configure_mmio(ULX_device* device, uint64_t base, uint64_t size);

inline bool ULX_dev_is_mapped(const ULX_device* device) { return device->rdi_mapped; }
