// All text output. The class-wide entry points forward to the methods of the logger that was
// installed last; they print nothing before there is one, and nothing in an interrupt handler.

#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#define VRM_PRINTF(format_index, first_argument) \
  __attribute__((format(printf, format_index, first_argument)))

namespace vrm {

/// Set by the first failed assertion.
extern uint32_t gCLoggerAsserted;

class CLogger {
 public:
  using VPrintFunction = int (*)(const char* format, va_list arguments);
  using VsnprintFunction = int (*)(char* buffer, size_t size, const char* format,
                                   va_list arguments);
  using ReportFunction = int (*)(const char* tag, const char* file, uint64_t line,
                                 const char* format, va_list arguments);

  struct sOutMethods {
    VPrintFunction PrintOutMethod;
    VPrintFunction LogOutMethod;
    ReportFunction DebugOutMethod;
    ReportFunction ErrorOutMethod;
    ReportFunction AssertOutMethod;
  };

  static inline CLogger* instance = nullptr;
  static inline bool printEnabled = false;
  static inline bool debugEnabled = false;
  static inline bool errorEnabled = false;
  static inline bool assertEnabled = false;
  /// Tells the host of the first failed assertion, before it is printed.
  static inline void (*firstAssertHook)() = nullptr;
  /// Installed with the kernel; the logger itself works without one.
  static inline bool (*inInterrupt)() = nullptr;

  CLogger(VPrintFunction vprint, VsnprintFunction vsnprint);
  virtual ~CLogger();
  CLogger(const CLogger&) = delete;
  CLogger& operator=(const CLogger&) = delete;

  static int Print(const char* format, ...) VRM_PRINTF(1, 2);
  static int VPrint(const char* format, va_list arguments);
  static int Log(const char* format, ...) VRM_PRINTF(1, 2);
  /// For errors and warnings alike; use the macros of report.h.
  static int Error(const char* tag, const char* file, uint64_t line, const char* format, ...)
      VRM_PRINTF(4, 5);
  static int Assert(const char* tag, const char* file, uint64_t line, const char* format, ...)
      VRM_PRINTF(4, 5);
  /// Reports a failed assertion and goes no further.
  [[noreturn]] static void Fail(const char* tag, const char* file, uint64_t line, const char* text);

  /// The default report method: prefix, message and newline through the print routine.
  static int OutputMessage(const char* tag, const char* file, uint64_t line, const char* format,
                           va_list arguments);
  /// The same line in a buffer, cut to fit. Returns its size with the terminator, or 0.
  static int BuildMessageString(char* buffer, uint64_t size, const char* tag, const char* file,
                                uint64_t line, const char* format, va_list arguments);

  /// The plain routines, whatever methods are installed.
  static int printInternal(const char* format, ...) VRM_PRINTF(1, 2);
  static int snprintInternal(char* buffer, size_t size, const char* format, ...) VRM_PRINTF(3, 4);

 protected:
  static inline sOutMethods methods_ = {};
  static inline VPrintFunction vprint_ = nullptr;
  static inline VsnprintFunction vsnprint_ = nullptr;
};

/// A print target over the caller's buffer.
struct CFile {
  /// Text that does not fit moves nothing and gives 0.
  int Print(const char* format, ...) VRM_PRINTF(2, 3);

  char* cursor = nullptr;
  int32_t room = 0;
};

}  // namespace vrm
