// The crash log: what the image leaves for the host when it stops, or is asked for a snapshot.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "ulmex/abi/crashlog.h"
#include "ulmex/abi/register_frame.h"
#include "ulmex/kernel/status.h"

/// Writes a section's payload to `out`, which is 16-byte aligned, and returns its length; 0 leaves
/// the section out. It runs with interrupts masked in whatever state the crash left, so it must not
/// block or allocate.
using ULX_crashlog_writer = size_t (*)(void* user, void* out, size_t room);

/// Gives the crash log `buffer`, 16-byte aligned and of the configured size; with null, the image's
/// static buffer, or else a block of that size from the heap. The second argument is not used.
/// Platform start calls it in an image that has the crash-log endpoint.
ULX_status ULX_crashlog_init(void* buffer, void* unused);

/// Installs a buffer, or removes it when given null and 0.
ULX_status ulx_crashlog_set_buffer(void* buffer, size_t size);

ULX_status ULX_crashlog_register_handler(uint32_t tag, uint32_t version, ULX_crashlog_writer writer,
                                         void* user);
ULX_status ulx_crashlog_unregister_handler(uint32_t tag, uint32_t version,
                                           ULX_crashlog_writer writer, void* user);

/// For a writer that had to leave something out.
void ulx_crashlog_mark_truncated();

/// For the writer of one fixed record: copies it whole, or marks the log truncated and returns 0.
size_t ulx_crashlog_write_record(void* out, size_t room, const void* record, size_t size);

/// Called once in the image's life, before the sections of its first fatal crash.
void ULX_crashlog_set_pre_dump_hook(void (*hook)(void* user), void* user);

/// Writes the log and hands it over. `frame` may be null, and so may `format` with `arguments`.
ULX_status ulx_crashlog_dump(uint32_t type, const ULX_register_frame* frame, const char* format,
                             va_list* arguments);

/// Writes the log for an exception that nobody resolved, and halts.
[[noreturn]] void _ulx_arch_unhandled_exception(ULX_register_frame* frame, uint32_t type);

/// The host's request by the fast interrupt.
[[noreturn]] void ulx_crashlog_request();

/// Forgets the last snapshot, unless a log is being written.
void ulx_crashlog_clear();

/// Called with each finished log. The kernel's own announces it on the crash-log endpoint; an image
/// that reports crashes another way defines its own.
ULX_status ULX_platform_crashlog_complete(void* buffer, size_t length);
/// That announcement, for an image's own routine to make as well.
ULX_status ulx_crashlog_mbi_complete(void* buffer, size_t length);

// What a section writer or a completion routine can ask about the crash.

/// ULX_CRASH_NONE without a crash, and for ULX_CRASH_OTHER_EXCEPTION.
uint32_t ULX_crashlog_get_crashlog_type();

/// The type as it was recorded.
uint32_t crashlog_get_exception_type();

/// Null unless a log is being written for an exception. `length` may be null.
const ULX_register_frame* crashlog_get_exception_frame(size_t* length);

struct ULX_exception_info {
  uint64_t esr;
  uint64_t far;
  uint64_t lr;
  uint64_t sp;
  uint64_t pc;
  uint64_t psr;
};

/// ULX_ST_NOT_FOUND when no exception was recorded.
ULX_status ULX_crashlog_get_exception_info(ULX_exception_info* info);

/// Writers: a CallStackHeader with the return addresses; and a MemoryRange for everything mapped,
/// which an image registers if it wants it.
size_t crashlog_create_callstack_section(void* user, void* out, size_t room);
size_t ulx_crashlog_memory_map_section(void* user, void* out, size_t room);
