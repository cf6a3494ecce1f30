// The debugging console. What `putchar` and `printf` print goes to every output device.
#pragma once

#include <cstddef>

#include "ulmex/kernel/device.h"
#include "ulmex/kernel/semaphore.h"

struct ULX_console {
  ULX_device* input = nullptr;
  ULX_device** outputs = nullptr;
  size_t output_count = 0;
  bool input_interrupts = false;  // else the input device has to be polled
  ULX_semaphore input_ready = {};
};
extern ULX_console ULX_console_default;

/// The devices speak the UART's operations, and must have been started.
ULX_status ULX_console_set_input_device(ULX_console* console, ULX_device* device);
ULX_status ULX_console_add_output_device(ULX_console* console, ULX_device* device);

/// The character, or -1 if a device failed. Spins while a FIFO is full; any context.
int ULX_console_putchar(ULX_console* console, int character);
