// Logging and assertions. There are two logs: text lines, which go out only while the host is
// awake, and structured records, whose format strings stay in the image file and cost no memory.
#pragma once

#include <cstdint>

#include "lumo/abi/status.h"
#include "ulmex/bruvo/bruvo.h"
#include "ulmex/kernel/abort.h"

namespace lumo {

enum LogLevel : uint8_t {
  kLogText = 1,
  kLogPower = 4,
  kLogAssertion = 5,
  kLogInfo = 7,
};

/// A text line. May block while the host reads; dropped while it sleeps.
[[gnu::format(printf, 4, 5)]] void Kalp_log(uint32_t level, const char* file, int line,
                                            const char* format, ...);

[[noreturn, gnu::cold]] void Kalp_assert_fail(const char* file, int line, uint64_t value);
[[noreturn, gnu::cold]] void Kalp_assert_fail_msg(const char* file, int line, const char* message);

/// Records a failure and carries on. Returns `status`.
[[gnu::cold]] KalpStatus Kalp_assert_log(const char* file, int line, KalpStatus status);

/// Null until the structured log is up, and for a level that is not logged now.
ULX_log_channel* Kalp_bruvo_channel(uint8_t level);

/// Never called: it has the compiler check a structured record's format.
[[gnu::format(printf, 1, 2)]] int CheckLogFormat(const char* format, ...);

}  // namespace lumo

#define KALP_LOG(...) ::lumo::Kalp_log(::lumo::kLogText, __FILE_NAME__, __LINE__, __VA_ARGS__)

/// A structured record. Any context.
#define KALP_BRUVO(level, format, ...)                                                      \
  do {                                                                                      \
    static_assert(sizeof(::lumo::CheckLogFormat(format __VA_OPT__(, ) __VA_ARGS__)));       \
    ULX_BRUVO(::lumo::Kalp_bruvo_channel(level), level, format __VA_OPT__(, ) __VA_ARGS__); \
  } while (false)

#define KALP_INFO(...) KALP_BRUVO(::lumo::kLogInfo, __VA_ARGS__)

/// Stops the firmware unless the condition holds.
#define KALP_ASSERT(condition)                              \
  do {                                                      \
    if (!(condition)) [[unlikely]] {                        \
      ::lumo::Kalp_assert_fail(__FILE_NAME__, __LINE__, 0); \
    }                                                       \
  } while (false)

/// Stops the firmware on a failure of the kernel's or of a service's: both have bit 31 set.
#define KALP_ASSERT_OK(call)                                         \
  do {                                                               \
    if (const uint32_t kalpStatus = (call); kalpStatus >> 31 != 0) { \
      ::lumo::Kalp_assert_fail(__FILE_NAME__, __LINE__, kalpStatus); \
    }                                                                \
  } while (false)

/// Logs a failure and is that status: `return KALP_FAILURE(KALP_ST_BUSY);`
#define KALP_FAILURE(status) ::lumo::Kalp_assert_log(__FILE_NAME__, __LINE__, status)

/// Logs and returns `status` unless the condition holds.
#define KALP_CHECK(condition, status) \
  do {                                \
    if (!(condition)) [[unlikely]] {  \
      return KALP_FAILURE(status);    \
    }                                 \
  } while (false)

/// Logs and returns the call's status unless it is success.
#define KALP_TRY(call)                                                                    \
  do {                                                                                    \
    if (const ::lumo::KalpStatus kalpStatus = (call); kalpStatus != ::lumo::KALP_ST_OK) { \
      return KALP_FAILURE(kalpStatus);                                                    \
    }                                                                                     \
  } while (false)
