// Stopping the firmware: the abort call and the assertions built on it.

#pragma once

#include <cstdint>

/// Why the firmware halted; kept in `ulx_stop_reason` for whoever inspects the memory.
enum ULX_stop_reason : uint32_t {
  ULX_STOP_NONE = 0,
  ULX_STOP_MAIN_RETURNED = 2,
  ULX_STOP_EXCEPTION = 3,
  ULX_STOP_ABORT = 4,
  ULX_STOP_CRASHLOG_REQUEST = 6,
};
extern "C" volatile ULX_stop_reason ulx_stop_reason;

/// Writes a crash log with the message and halts. Any context.
[[noreturn, gnu::cold, gnu::format(printf, 1, 2)]] void ULX_abort(const char* format, ...);

/// Records the reason and halts, without a crash log.
[[noreturn, gnu::cold]] void ulx_fatal_halt(ULX_stop_reason reason);

/// Masks interrupts and waits for ever.
[[noreturn, gnu::cold]] void ULX_halt();

/// Abort with the assertion report, which names the file without folder and extension.
[[noreturn, gnu::cold]] void ulx_assert_failed(const char* file, int line, const char* condition);
[[noreturn, gnu::cold]] void ulx_assert_failed(const char* file, int line, const char* condition,
                                               uint64_t first, uint64_t second);

/// An assertion that every build checks; debug.h has those of debug builds. The text form is for a
/// report that the host knows by other words than the condition's. Two values may follow.
#define ULX_REQUIRE_TEXT(condition, text, ...)                                \
  do {                                                                        \
    if (!(condition)) [[unlikely]] {                                          \
      ulx_assert_failed(__FILE__, __LINE__, text __VA_OPT__(, ) __VA_ARGS__); \
    }                                                                         \
  } while (false)
#define ULX_REQUIRE(condition, ...) \
  ULX_REQUIRE_TEXT(condition, #condition __VA_OPT__(, ) __VA_ARGS__)
