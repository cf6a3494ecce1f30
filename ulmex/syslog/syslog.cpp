/*
 * Sends a formatted line to the syslog device, or turns a fatal one into a crash dump and a halt.
 * ULX_log_printf packs its arguments for ULX_log_message, which deals with fatal lines first, then
 * turns away lines logged while the same context is still writing one, and only then calls the
 * device's write method. ulx_syslog_start replaces the placeholder key, so it comes before the
 * first line logged from a thread.
 */
#include "ulmex/syslog/syslog.h"

#include "base/scope_exit.h"
#include "ulmex/crashlog/crashlog.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/interrupt.h"
#include "ulmex/kernel/scheduler.h"
#include "ulmex/kernel/thread.h"

namespace {

// Whatever the device calls may itself want to log. Such a line is dropped, by a mark that each
// thread has for itself and that all interrupt handlers share.
constexpr uintptr_t kReportingMark = 0xAABBCCDD;
ULX_thread_key reporting_key = ULX_THREAD_KEYS;
bool reporting_outside_threads = false;

// Until the scheduler runs there is no current thread to hold a mark, so start-up code uses the
// shared flag too.
bool in_thread() { return ULX_arch_in_thread_context() && ulx_scheduler_is_running(); }

bool is_reporting() {
  return in_thread() ? ULX_thread_key_get(reporting_key) != nullptr : reporting_outside_threads;
}

void set_reporting(bool on) {
  if (in_thread()) {
    ULX_thread_key_set(reporting_key, reinterpret_cast<void*>(on ? kReportingMark : 0));
  } else {
    reporting_outside_threads = on;
  }
}

[[noreturn]] void report_fatal(const char* format, va_list arguments) {
  ULX_disable_all_interrupts();
  // Where va_list is an array type, the parameter has decayed to a pointer and its address has the
  // wrong type. The address of a local copy is right everywhere.
  va_list copy;
  va_copy(copy, arguments);
  ulx_crashlog_dump(ULX_CRASH_ABORT, nullptr, format, &copy);
  va_end(copy);
  ulx_fatal_halt(ULX_STOP_ABORT);
}

}  // namespace

ULX_status ULX_log_message(uint32_t level, const char* file, uint32_t line, const char* format,
                           va_list arguments) {
  // Tested before the mark, so a fatal line from inside the device's own write still halts instead
  // of returning ULX_ST_BUSY.
  if (ulmex::syslog::kLevel.Get(level) == ULX_LOG_FATAL) {
    report_fatal(format, arguments);
  }
  if (is_reporting()) {
    return ULX_ST_BUSY;
  }
  set_reporting(true);
  // Clears the mark once write has returned; if it stayed set, this context would get ULX_ST_BUSY
  // for every later line that is not fatal.
  base::ScopeExit done([] { set_reporting(false); });
  return ulx_dev_methods<ULX_syslog_methods>(ULX_dev_syslog_mbi)
      .write(ULX_dev_syslog_mbi, level, file, line, format, arguments);
}

ULX_status ULX_log_printf(uint32_t level, const char* file, uint32_t line, const char* format,
                          ...) {
  va_list arguments;
  va_start(arguments, format);
  const ULX_status status = ULX_log_message(level, file, line, format, arguments);
  va_end(arguments);
  return status;
}

ULX_status ulx_syslog_start(uint32_t route) {
  if (ULX_thread_key_create(&reporting_key) != 0) {
    return ULX_ST_NO_MEMORY;
  }
  return ULX_dev_control(ULX_dev_syslog_mbi, ULX_DEV_INIT, route);
}
