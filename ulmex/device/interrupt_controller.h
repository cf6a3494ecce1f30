// The method table of an interrupt controller: the wrapper's own, or one cascaded behind it.
#pragma once

#include <cstdint>

#include "ulmex/device/device.h"
#include "ulmex/kernel/interrupt.h"

inline constexpr uint32_t ULX_ICU_NO_INTERRUPT = 0xFFFFFFFF;

/// Configures a line that software raises; dispatch clears it before calling the handler.
inline constexpr uint32_t ULX_ICU_SOFTWARE_LINE = 0x200;

struct ULX_icu_methods : ULX_device_methods {
  /// Runs the handlers of all that is pending.
  void (*dispatch)(ULX_device* icu, bool fast) = ulx_no_method;
  /// The interrupt being handled, or ULX_ICU_NO_INTERRUPT.
  uint32_t (*current)(ULX_device* icu) = ulx_no_method;
  /// Returns whether the line was enabled before. Any context.
  bool (*enable)(ULX_device* icu, uint32_t line, bool on) = ulx_no_method;
  ULX_status (*raise)(ULX_device* icu, uint32_t line) = ulx_no_method;
  /// A null handler leaves the line without one.
  ULX_status (*attach)(ULX_device* icu, uint32_t line, ULX_interrupt_handler handler,
                       void* argument) = ulx_no_method;
  void (*unused_8)() = ulx_no_method;
  ULX_status (*configure)(ULX_device* icu, uint32_t line, uint32_t flags) = ulx_no_method;
  void (*unused_10_to_16[7])() = {ulx_no_method, ulx_no_method, ulx_no_method, ulx_no_method,
                                  ulx_no_method, ulx_no_method, ulx_no_method};
  bool (*is_current)(ULX_device* icu, uint32_t line) = ulx_no_method;
};

/// The controller behind the processor's IRQ and FIQ inputs. It is the wrapper's, unless a native
/// test has put its own here.
extern ULX_device* ulx_interrupt_controller;

inline const ULX_icu_methods& ulx_icu(const ULX_device* icu) {
  return ulx_dev_methods<ULX_icu_methods>(icu);
}

// The same methods on that controller.

inline void ulx_icu_dispatch(bool fast) {
  ulx_icu(ulx_interrupt_controller).dispatch(ulx_interrupt_controller, fast);
}

inline uint32_t ulx_icu_current() {
  return ulx_icu(ulx_interrupt_controller).current(ulx_interrupt_controller);
}

inline bool ulx_icu_enable(uint32_t line, bool on) {
  return ulx_icu(ulx_interrupt_controller).enable(ulx_interrupt_controller, line, on);
}

inline ULX_status ulx_icu_raise(uint32_t line) {
  return ulx_icu(ulx_interrupt_controller).raise(ulx_interrupt_controller, line);
}

inline ULX_status ulx_icu_attach(uint32_t line, ULX_interrupt_handler handler, void* argument) {
  return ulx_icu(ulx_interrupt_controller)
      .attach(ulx_interrupt_controller, line, handler, argument);
}

inline ULX_status ULX_kic_configure_line(uint32_t line, uint32_t flags) {
  return ulx_icu(ulx_interrupt_controller).configure(ulx_interrupt_controller, line, flags);
}
