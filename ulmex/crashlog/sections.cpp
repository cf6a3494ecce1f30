// The writers of the kernel's own crash-log sections.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/bytes.h"
#include "ulmex/crashlog/crashlog_state.h"
#include "ulmex/kernel/config.h"
#include "ulmex/kernel/exception.h"
#include "ulmex/kernel/parameters.h"
#include "ulmex/kernel/thread.h"
#include "ulmex/kernel/timebase.h"
#include "ulmex/kernel/vm.h"

namespace {

using namespace ulmex::crashlog;

/// False, with the log marked truncated, if there is less room than that.
bool has_room(size_t room, size_t needed) {
  if (room < needed) {
    ulx_crashlog_mark_truncated();
  }
  return room >= needed;
}

/// The bytes that `snprintf` has used, with the terminator.
size_t text_length(int result, size_t room) {
  return std::min<size_t>(std::max(result, 0) + 1, room);
}

size_t write_message(void*, void* out, size_t room) {
  const ulx_crash& crash = mCrashlogState.crash;
  if (crash.format == nullptr || !has_room(room, sizeof kMessageMark + 1)) {
    return 0;
  }
  base::StoreUnaligned(out, kMessageMark);
  room -= sizeof kMessageMark;
  char* text = static_cast<char*>(out) + sizeof kMessageMark;
  const int result = crash.arguments != nullptr
                         ? std::vsnprintf(text, room, crash.format, *crash.arguments)
                         : std::snprintf(text, room, "%s", crash.format);
  return sizeof kMessageMark + text_length(result, room);
}

size_t write_version(void*, void* out, size_t room) {
  constexpr size_t kIdSize = sizeof ULX_image_build_id;
  if (!has_room(room, kIdSize + 1)) {
    return 0;
  }
  base::StoreUnaligned(out, ULX_image_build_id);
  room -= kIdSize;
  const int result =
      std::snprintf(static_cast<char*>(out) + kIdSize, room, "Ulmex: %s - Client: %s",
                    ULX_kernel_version_string, ULX_client_version_string);
  return kIdSize + text_length(result, room);
}

size_t write_time(void*, void* out, size_t room) {
  const uint64_t ticks = ulx_timebase_get_ticks();
  return ulx_crashlog_write_record(out, room, &ticks, sizeof ticks);
}

size_t write_registers(void*, void* out, size_t room) {
  constexpr size_t kLength = sizeof(RegistersHeader) + ULX_REGISTER_FRAME_SIZE;
  const ulx_crash& crash = mCrashlogState.crash;
  if (crash.frame == nullptr || !has_room(room, kLength)) {
    return 0;
  }
  auto* header = static_cast<RegistersHeader*>(out);
  *header = {crash.type, ULX_REGISTER_FRAME_SIZE};
  std::memcpy(header + 1, crash.frame, ULX_REGISTER_FRAME_SIZE);
  return kLength;
}

constexpr ulx_crashlog_section kBuiltInSections[] = {
    {kMessageSection, write_message},
    {kVersionSection, write_version},
    {kTimeSection, write_time},
    {kRegistersSection, write_registers},
    {kCallStackSection, crashlog_create_callstack_section},
};

struct range_writer {
  std::span<MemoryRange> ranges;
  size_t count = 0;

  /// `known` is an offset at which the range is sure to be mapped.
  void add(uintptr_t address, size_t size, size_t known = 0) {
    uint64_t physical = 0;
    if (ULX_ST_IS_SUCCESS(ULX_vm_virt_to_phys(address + known, &physical)) &&
        has_room(ranges.size(), count + 1)) {
      ranges[count++] = {address, physical - known, static_cast<uint32_t>(size)};
    }
  }
};

}  // namespace

std::span<const ulx_crashlog_section> ulx_crashlog_built_in_sections() { return kBuiltInSections; }

size_t crashlog_create_callstack_section(void*, void* out, size_t room) {
  if (!has_room(room, sizeof(CallStackHeader))) {
    return 0;
  }
  const ULX_register_frame* frame = crashlog_get_exception_frame(nullptr);
  const bool in_handler = frame != nullptr && !_ulx_arch_is_register_frame_in_thread_context(frame);
  auto* header = static_cast<CallStackHeader*>(out);
  *header = {ULX_thread_get_current_id(),
             kCallStackIs64Bit | (in_handler ? kCallStackInHandler : 0)};
  const std::span addresses(reinterpret_cast<uint64_t*>(header + 1),
                            (room - sizeof(CallStackHeader)) / sizeof(uint64_t));
  return sizeof(CallStackHeader) + ulx_backtrace(frame, addresses) * sizeof(uint64_t);
}

size_t ulx_crashlog_memory_map_section(void*, void* out, size_t room) {
  range_writer writer{{static_cast<MemoryRange*>(out), room / sizeof(MemoryRange)}};
  // The first page of the text may be unmapped, to catch null pointers.
  writer.add(ulx_image_layout.text.start, ulx_image_layout.text.size, ULX_PAGE_SIZE);
  writer.add(ulx_image_layout.data.start, ulx_image_layout.data.size);

  // If the lock is held, whoever crashed may have left the regions half changed.
  if (ULX_lock_try(&ulx_vm_lock) == ULX_ST_OK) {
    const auto add = [](void* user, uintptr_t address, size_t size) {
      static_cast<range_writer*>(user)->add(address, size);
    };
    for (uint32_t region = 0; region <= ULX_VM_REGION_FIXED_TEXT; ++region) {
      if (region != ULX_VM_REGION_DEVICE) {
        ulx_vm_for_each_used(region, add, &writer);
      }
    }
    ULX_lock_unlock(&ulx_vm_lock);
  }
  return writer.count * sizeof(MemoryRange);
}
