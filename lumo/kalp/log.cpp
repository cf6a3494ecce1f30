// Text lines, assertions, and the argument buffers of the structured log.

#include "lumo/kalp/log.h"

#include <cstdarg>

#include "ulmex/abi/power.h"
#include "ulmex/power/power.h"
#include "ulmex/syslog/syslog.h"

namespace lumo {

void Kalp_log(uint32_t level, const char* file, int line, const char* format, ...) {
  // While the host sleeps nobody reads the system log, and a full ring would block the caller.
  if (ulx_power_local_state() != ULX_POWER_ON) {
    return;
  }
  va_list arguments;
  va_start(arguments, format);
  ULX_log_message(level, file, static_cast<uint32_t>(line), format, arguments);
  va_end(arguments);
}

void Kalp_assert_fail(const char* file, int line, uint64_t value) {
  ULX_abort("[%s:%d]%s<%p> %#lx", file, line, " assert: ", __builtin_return_address(0),
            static_cast<unsigned long>(value));
}

void Kalp_assert_fail_msg(const char* file, int line, const char* message) {
  ULX_abort("[%s:%d]%s<%p> %s", file, line, " assert: ", __builtin_return_address(0),
            message != nullptr ? message : "");
}

KalpStatus Kalp_assert_log(const char* file, int line, KalpStatus status) {
  KALP_BRUVO(kLogAssertion, "[%s:%d] Cestak: %s error: %x", file, line, " ", status);
  return status;
}

}  // namespace lumo
