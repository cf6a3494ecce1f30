// An event source that a pin's interrupt signals. The interrupt handler only stamps the edge and
// signals; what the edge means is worked out on the run loop.
#pragma once

#include <cstdint>

#include "lumo/kalp/RunLoop.h"

namespace lumo {

struct GpioRunLoopEventSource : RunLoopEventSource {
  uint16_t pin = 0;            // bit 15 selects the second controller, bits 0-11 the pin
  uint32_t configuration = 0;  // the pin's configuration word while it interrupts
  uint32_t argument = 0;       // handed to the user callback
  uint8_t interruptFlags = 0;  // the handler record's flags, the driver's caller flag
  bool autoDisable = false;    // each edge masks the pin until the next enable
  volatile bool armed = false;
  volatile uint64_t edgeTime = 0;  // µs, of the last edge
  /// Interrupt context. Returning false leaves the source unsignalled.
  Callback<bool(uint32_t argument)> edge;
};

/// Leaves the source disabled and on no loop; add it to a loop, then enable it.
void GpioRunLoopEventSource_init(GpioRunLoopEventSource& source, Callback<void()> action,
                                 uint16_t pin, uint32_t configuration);

/// Enables the source and, unless the pin interrupts already, configures its interrupt. A
/// refusal stops the firmware. Threads only.
void GpioRunLoopEventSource_enable(GpioRunLoopEventSource& source);

/// Masks the pin's interrupt. Any context.
void GpioRunLoopEventSource_disable(GpioRunLoopEventSource& source);

}  // namespace lumo
