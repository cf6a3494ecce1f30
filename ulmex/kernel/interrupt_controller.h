// What the kernel asks of an interrupt controller device.

#pragma once

#include <cstdint>

#include "ulmex/kernel/device.h"
#include "ulmex/kernel/interrupt.h"

inline constexpr uint32_t ULX_INTERRUPT_NONE = 0xffffffff;

/// A line's configuration: software may raise it, and dispatch then clears it.
inline constexpr uint32_t ULX_INTERRUPT_SOFTWARE = 0x200;

struct ULX_icu_methods {
  ULX_device_methods common = {};
  /// Runs the handlers of all pending IRQs, or with `fast` of the FIQ.
  ULX_method<void(ULX_device*, bool fast)> dispatch = {};
  /// The line being handled, or ULX_INTERRUPT_NONE.
  ULX_method<uint32_t(ULX_device*)> current = {};
  /// Returns whether the line was enabled.
  ULX_method<bool(ULX_device*, uint32_t line, bool on)> enable = {};
  ULX_method<ULX_status(ULX_device*, uint32_t line)> raise = {};
  ULX_method<ULX_status(ULX_device*, uint32_t line, ULX_interrupt_handler, void* argument)> attach =
      {};
  ULX_unused_method reserved = {};
  ULX_method<ULX_status(ULX_device*, uint32_t line, uint32_t flags)> configure = {};
  ULX_unused_method reserved_block[7] = {};
  ULX_method<bool(ULX_device*, uint32_t line)> is_current = {};
};

/// The controller in front of the core, to which exception entry and `ULX_interrupt_attach` and
/// its kin turn. The platform defines it.
extern ULX_device* ulx_interrupt_controller;

inline const ULX_icu_methods& ulx_icu_methods(const ULX_device* controller) {
  return ulx_dev_methods<ULX_icu_methods>(controller);
}

inline ULX_status ULX_kic_configure_line(uint32_t line, uint32_t flags) {
  return ulx_icu_methods(ulx_interrupt_controller).configure(ulx_interrupt_controller, line, flags);
}

/// Raises a line that was configured with ULX_INTERRUPT_SOFTWARE. Any context.
inline ULX_status ULX_interrupt_raise(uint32_t line) {
  return ulx_icu_methods(ulx_interrupt_controller).raise(ulx_interrupt_controller, line);
}
