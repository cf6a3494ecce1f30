// Text lines for the host's system log.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "ulmex/abi/syslog.h"
#include "ulmex/kernel/device.h"

/// Bits 0-2 of a level word. The rest of the word reaches the host as it is.
enum : uint32_t {
  ULX_LOG_FATAL = 0,
  ULX_LOG_NOTICE = 1,
  ULX_LOG_NEVER_WAIT = ulmex::syslog::kNeverWait(true),
};

/// Writes one line; at ULX_LOG_FATAL it writes a crash log instead, and halts. A line is dropped
/// before the host has started the endpoint. When the ring is full a thread waits for the host,
/// while an interrupt handler drops the line.
ULX_status ULX_log_message(uint32_t level, const char* file, uint32_t line, const char* format,
                           va_list arguments);

[[gnu::format(printf, 4, 5)]] ULX_status ULX_log_printf(uint32_t level, const char* file,
                                                        uint32_t line, const char* format, ...);

#define ULX_LOG(level, ...) ULX_log_printf(level, __FILE__, __LINE__, __VA_ARGS__)

/// The control operation that waits until the host has read every line.
inline constexpr uint32_t ULX_SYSLOG_FLUSH = 22;

/// ULX_DEV_INIT takes the route's index, and in `out` a work loop, or null for the endpoints' own.
struct ULX_syslog_methods {
  ULX_device_methods common = {};
  ULX_method<ULX_status(ULX_device*, uint32_t type, const char* file, uint32_t line,
                        const char* format, va_list arguments)>
      write = {};
};

extern ULX_device* const ULX_dev_syslog_mbi;

/// Part of platform start: prepares ULX_log_message and starts the device.
ULX_status ulx_syslog_start(uint32_t route);
