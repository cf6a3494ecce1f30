/*
 * Sends each character to the registered output devices and has the input device signal a
 * semaphore when bytes arrive. Output devices sit in a heap array that is replaced whole on each
 * addition; the input device is driven by interrupts if it accepts a receive callback, and is left
 * to polling otherwise.
 */
#include "ulmex/console/console.h"

#include <algorithm>

#include "ulmex/console/uart.h"
#include "ulmex/kernel/heap.h"
#include "ulmex/kernel/interrupt.h"

// Constant-initialised, so it can be used before constructors run; with no outputs yet, characters
// are dropped and reported as written.
constinit ULX_console ULX_console_default;

namespace {

constexpr uint32_t kInputTriggerBytes = 4;

void on_input(void* user, uint32_t) {
  auto* console = static_cast<ULX_console*>(user);
  // Disarmed first, so that a device which heeds this stays quiet about the same unread input
  // until it is armed again.
  ULX_dev_control(console->input, ULX_UART_ARM_RECEIVE, false);
  ULX_semaphore_signal(&console->input_ready);
}

bool write_byte(ULX_device* device, uint8_t byte) {
  // The transfer lowers `left` to 0 once the byte is taken.
  for (size_t left = 1; left != 0;) {
    if (ULX_ST_IS_ERROR(ULX_dev_transfer(device, ULX_XFER_MEM_TO_DEV, &byte, &left))) {
      return false;
    }
  }
  return true;
}

}  // namespace

ULX_status ULX_console_set_input_device(ULX_console* console, ULX_device* device) {
  // Set before the callback is registered, because on_input reads it.
  console->input = device;
  console->input_interrupts =
      ULX_ST_IS_SUCCESS(ULX_dev_control(device, ULX_UART_ON_RECEIVE, on_input, console));
  if (!console->input_interrupts) {
    return ULX_ST_OK;
  }
  // The FIFO is of use only if a timeout reports the bytes that stay below its trigger.
  const bool has_timeout =
      ULX_ST_IS_SUCCESS(ULX_dev_control(device, ULX_UART_ON_RECEIVE_TIMEOUT, on_input, console));
  if (has_timeout) {
    ULX_dev_control(device, ULX_UART_SET_RECEIVE_TRIGGER, kInputTriggerBytes);
  }
  ULX_dev_control(device, ULX_UART_ENABLE_FIFO, has_timeout);
  ULX_dev_control(device, ULX_UART_ARM_RECEIVE, true);
  return ULX_ST_OK;
}

ULX_status ULX_console_add_output_device(ULX_console* console, ULX_device* device) {
  auto* outputs = static_cast<ULX_device**>(ulx_calloc(console->output_count + 1, sizeof device));
  if (outputs == nullptr) {
    return ULX_ST_NO_MEMORY;
  }
  ULX_device** old_outputs = console->outputs;
  *std::copy_n(old_outputs, console->output_count, outputs) = device;
  {
    // Masked, so that an interrupt handler that prints never sees the new array with the old
    // count.
    ULX_interrupt_guard masked;
    console->outputs = outputs;
    ++console->output_count;
  }
  ulx_free(old_outputs);
  return ULX_ST_OK;
}

int ULX_console_putchar(ULX_console* console, int character) {
  bool all_written = true;
  for (size_t i = 0; i < console->output_count; ++i) {
    // `&=` does not short-circuit: a device that fails does not keep the character from those
    // after it.
    all_written &= write_byte(console->outputs[i], character);
  }
  // The cast keeps 0xFF as 255, apart from the -1 of a failure.
  return all_written ? static_cast<uint8_t>(character) : -1;
}
