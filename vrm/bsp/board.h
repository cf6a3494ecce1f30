// Board support: early set-up, the console, and the description of the processor.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace vrm {

/// Installs the exception vectors.
void BSP_init();

/// Cold starts since the image was loaded, not counting the first.
extern "C" uint64_t bsp_restart_cntr;

/// The board's UART, polled.
void BSP_serial_init(uint64_t clock, uint64_t baud);
int BSP_putchar(int ch);

/// Sends what BSP_vprintf() prints to `put`. With null, as at start, it goes nowhere.
void BSP_print_route(void (*put)(char ch, void* argument), void* argument);
/// The standard print routine. Returns the length of the text.
int BSP_vprintf(const char* format, va_list arguments);

const char* BSP_processorMode();
const char* BSP_cacheType();
const char* BSP_cacheArchitectureType();

/// The kCoreDumpAreaSize bytes that the host collects after a crash.
void* BSP_core_dump_area();

/// Where the performance-monitor block lies.
uint64_t BSP_counter_block();

}  // namespace vrm
