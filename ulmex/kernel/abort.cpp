// The fatal paths.

#include "ulmex/kernel/abort.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "arch/cpu.h"
#include "ulmex/crashlog/crashlog.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/cpu.h"
#include "ulmex/kernel/port.h"

volatile ULX_stop_reason ulx_stop_reason = ULX_STOP_NONE;

namespace {

/// A source file's name without folder and extension.
struct UnitName {
  explicit UnitName(const char* path) {
    const char* slash = strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    snprintf(text, sizeof(text), "%.*s", static_cast<int>(strcspn(name, ".")), name);
  }

  char text[48];
};

void mask_everything() {
  arch::DisableIrqs();
  arch::DisableFiqs();
}

}  // namespace

void ULX_abort(const char* format, ...) {
  mask_everything();
  va_list arguments;
  va_start(arguments, format);
  ulx_port_report_abort(format, arguments);
  ulx_crashlog_dump(ULX_CRASH_ABORT, nullptr, format, &arguments);
  va_end(arguments);
  ulx_fatal_halt(ULX_STOP_ABORT);
}

void ulx_fatal_halt(ULX_stop_reason reason) {
  mask_everything();
  ulx_stop_reason = reason;
  ULX_cache_clean(&ulx_stop_reason, sizeof(ulx_stop_reason));
  _ulx_arch_dead_loop();
}

void ULX_halt() {
  mask_everything();
  while (true) {
    _ulx_arch_wait_for_interrupt();
  }
}

// One report for every assertion, so that it reads alike with or without values.
void ulx_assert_failed(const char* file, int line, const char* condition) {
  ulx_assert_failed(file, line, condition, 0, 0);
}

void ulx_assert_failed(const char* file, int line, const char* condition, uint64_t first,
                       uint64_t second) {
  ULX_abort("ASSERTION FAILED: %s:%d: \n\t%s, %llx, %llx\n", UnitName(file).text, line, condition,
            static_cast<unsigned long long>(first), static_cast<unsigned long long>(second));
}
