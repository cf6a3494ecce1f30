// Devices: data objects that begin with a pointer to a table of methods.
//
// A kind of device declares its table as a struct of ULX_method slots that begins with
// `ULX_device_methods common`, and its record as a struct derived from ULX_device; timebase.h is a
// short example. There is no registry: code names the device it wants.

#pragma once

#include <cstddef>
#include <cstdint>

#include "base/registers.h"
#include "ulmex/kernel/status.h"

struct ULX_device;

/// Control operations that all devices share. A device's own begin at 20.
enum ULX_device_operation : uint32_t {
  ULX_DEV_INIT = 1,
  ULX_DEV_STOP = 2,
  ULX_DEV_RESET = 3,
  ULX_DEV_IDLE = 4,        // argument: the power state being entered
  ULX_DEV_WAKE = 5,        // argument: the power state that was left
  ULX_DEV_GET_METHOD = 8,  // argument: a slot number; out: a function pointer
  ULX_DEV_NOTIFY = 12,     // to a device that passes a buffer on: there is something in it
};

enum ULX_transfer_direction : uint32_t {
  ULX_XFER_DEV_TO_MEM = 1,
  ULX_XFER_MEM_TO_DEV = 2,
  ULX_XFER_FILL = 4,
  ULX_XFER_NO_WAIT = 1 << 15,  // or-ed with one of those
};

/// Stops the firmware with "!Mthd" and an address: where a call to a method that the device lacks
/// returns to, or that of a slot that holds nothing.
[[noreturn, gnu::cold]] void _ulx_dev_bad_method(const void* method);

/// A call through a slot that holds nothing. Images with debug assertions stop on the check
/// "_fn != 0", with the slot's address; the others as for a bad method.
[[noreturn, gnu::cold]] void _ulx_dev_empty_slot(const void* slot);

/// What a slot that is left out holds, for its signature: the bad method.
template <class Result, class... Arguments>
[[noreturn, gnu::cold, gnu::noinline]] Result ulx_left_out_method(Arguments...) {
  _ulx_dev_bad_method(__builtin_return_address(0));
}

/// One slot of a method table. A slot that is left out holds the bad method; one that is set to
/// null stops the firmware before the call, never jumping to 0.
template <class Signature>
class ULX_method;

template <class Result, class... Arguments>
class ULX_method<Result(Arguments...)> {
 public:
  constexpr ULX_method() = default;
  constexpr ULX_method(Result (*function)(Arguments...)) : function_(function) {}

  Result operator()(Arguments... arguments) const {
    if (function_ == nullptr) [[unlikely]] {
      _ulx_dev_empty_slot(this);
    }
    return function_(arguments...);
  }

 private:
  Result (*function_)(Arguments...) = &ulx_left_out_method<Result, Arguments...>;
};

/// A slot that no device of the kind fills; it keeps the later slots at their numbers.
using ULX_unused_method = ULX_method<void()>;

/// Slots 0 to 2 of every table.
struct ULX_device_methods {
  ULX_method<ULX_status(ULX_device*, uint32_t operation, uintptr_t argument, void* out)> control =
      {};
  ULX_method<ULX_status(ULX_device*, uint32_t direction, void* buffer, size_t* count)> transfer =
      {};
  ULX_unused_method reserved = {};
};

/// Puts a table with the image's others: `ULX_METHOD_TABLE ULX_x_methods kMethods{...};`
#define ULX_METHOD_TABLE [[gnu::section("_ulx_mtab")]] constinit const

struct ULX_device {
  const ULX_device_methods* methods = nullptr;
  uintptr_t base = 0;  // of the registers: physical until mapped, then virtual
  size_t size = 0;
  bool rdi_mapped = false;

  base::RegisterBlock registers() const { return base::RegisterBlock(base); }
};

/// The device's table as that of its kind.
template <class Table>
const Table& ulx_dev_methods(const ULX_device* device) {
  static_assert(offsetof(Table, common) == 0);
  return *reinterpret_cast<const Table*>(device->methods);
}

/// Unknown operations return ULX_ST_FAILED.
inline ULX_status ULX_dev_control(ULX_device* device, uint32_t operation, uintptr_t argument = 0,
                                  void* out = nullptr) {
  return device->methods->control(device, operation, argument, out);
}

/// For the operations whose argument is an object or a function.
template <class T>
ULX_status ULX_dev_control(ULX_device* device, uint32_t operation, T* argument,
                           void* out = nullptr) {
  return ULX_dev_control(device, operation, reinterpret_cast<uintptr_t>(argument), out);
}

/// `count` holds the bytes wanted, and afterwards the bytes moved.
inline ULX_status ULX_dev_transfer(ULX_device* device, uint32_t direction, void* buffer,
                                   size_t* count) {
  return device->methods->transfer(device, direction, buffer, count);
}

/// Maps the register window, unless it is mapped or has no address. Threads only.
ULX_status ULX_dev_map_registers(ULX_device* device);
/// Sets a new window, which the next start maps.
void ULX_dev_configure_mmio(ULX_device* device, uint64_t base, size_t size);
inline bool ULX_dev_is_mapped(const ULX_device* device) { return device->rdi_mapped; }

/// `left_out` is a table of the kind whose slots are all left out.
ULX_status ulx_dev_get_method(const ULX_device* device, const void* left_out, size_t slot_count,
                              size_t slot, void* out);

template <class Table>
inline constexpr Table ulx_left_out_table{};

/// Answers ULX_DEV_GET_METHOD for a device with this kind of table. A slot that is left out or
/// holds nothing reads as `_ulx_dev_bad_method`.
template <class Table>
ULX_status ulx_dev_get_method(const ULX_device* device, size_t slot, void* out) {
  return ulx_dev_get_method(device, &ulx_left_out_table<Table>,
                            sizeof(Table) / sizeof(ULX_unused_method), slot, out);
}

/// The answer for what a control function leaves to its kind, from the `default` of its switch:
/// the shared operations of stopping, resetting, idling and waking succeed and do nothing,
/// ULX_DEV_GET_METHOD reads the table, and anything else fails.
template <class Table>
ULX_status ulx_dev_control_default(const ULX_device* device, uint32_t operation, uintptr_t argument,
                                   void* out) {
  switch (operation) {
    case ULX_DEV_STOP:
    case ULX_DEV_RESET:
    case ULX_DEV_IDLE:
    case ULX_DEV_WAKE:
      return ULX_ST_OK;
    case ULX_DEV_GET_METHOD:
      return ulx_dev_get_method<Table>(device, argument, out);
    default:
      return ULX_ST_FAILED;
  }
}
