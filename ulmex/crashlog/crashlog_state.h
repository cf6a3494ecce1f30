// What the crash log's own files share.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <span>

#include "ulmex/crashlog/crashlog.h"

struct ulx_crash {
  uint32_t type = ULX_CRASH_NONE;
  const ULX_register_frame* frame = nullptr;
  const char* format = nullptr;
  va_list* arguments = nullptr;
};

struct ulx_crashlog_state {
  std::span<std::byte> buffer = {};
  ulx_crash crash = {};
  uint32_t nesting = 0;       // crashes under way; stays above 0 after a fatal one
  uint32_t next_section = 0;  // where a crash inside a section writer carries on
  bool truncated = false;
  bool hook_called = false;
  void (*pre_dump_hook)(void* user) = nullptr;
  void* pre_dump_user = nullptr;
};
extern ulx_crashlog_state mCrashlogState;

struct ulx_crashlog_section {
  ulmex::crashlog::SectionId id;
  ULX_crashlog_writer writer;
  void* user = nullptr;
};

/// The sections that every log begins with.
std::span<const ulx_crashlog_section> ulx_crashlog_built_in_sections();

/// Part of platform start: connects the log to its endpoint.
ULX_status ulx_crashlog_mbi_start(uint32_t route);
