// The crash log's buffer, its list of sections, and the dump.
//
// A dump takes no lock and trusts as little as it can. If a section writer crashes, the second dump
// notes that in the header and carries on with the next section.

#include "ulmex/crashlog/crashlog.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "ulmex/corvo/platform.h"
#include "ulmex/crashlog/crashlog_state.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/cpu.h"
#include "ulmex/kernel/heap.h"
#include "ulmex/kernel/interrupt.h"
#include "ulmex/kernel/lock.h"
#include "ulmex/kernel/mc.h"
#include "ulmex/kernel/tailq.h"
#include "ulmex/kernel/thread.h"

constinit ulx_crashlog_state mCrashlogState;

namespace {

using namespace ulmex::crashlog;

/// Crashes within crashes: so many are still written down, and after so many the core
/// stops on the spot.
constexpr uint32_t kWrittenNesting = 3;
constexpr uint32_t kSurvivedNesting = 5;

struct section_node {
  ulx_crashlog_section section;
  ulx_tailq_link<section_node> link = {};
};

ulx_tailq<section_node, &section_node::link> logCallbacks;
ULX_lock list_lock;

ulx_crashlog_state& state = mCrashlogState;

Header* header() { return reinterpret_cast<Header*>(state.buffer.data()); }

bool is_fatal(uint32_t type) { return type != ULX_CRASH_NONE && type < ULX_CRASH_SNAPSHOT; }

void call_pre_dump_hook(uint32_t type) {
  if (is_fatal(type) && !__atomic_exchange_n(&state.hook_called, true, __ATOMIC_SEQ_CST) &&
      state.pre_dump_hook != nullptr) {
    state.pre_dump_hook(state.pre_dump_user);
  }
}

/// What is left for sections, with the footer's place kept free.
size_t room_left() {
  const size_t reserved = header()->used + sizeof(Header);
  return reserved < state.buffer.size()
             ? base::AlignDown<size_t>(state.buffer.size() - reserved, kSectionAlignment)
             : 0;
}

void write_section(const ulx_crashlog_section& section, uint32_t index) {
  if (index < state.next_section) {
    return;
  }
  if (room_left() < sizeof(SectionHeader)) {
    state.truncated = true;
    return;
  }
  const size_t room = room_left() - sizeof(SectionHeader);
  auto* head = reinterpret_cast<SectionHeader*>(&state.buffer[header()->used]);
  head->tag = section.id.tag;
  head->version = section.id.version;
  head->length = sizeof(SectionHeader);
  state.next_section = index + 1;

  auto* payload = reinterpret_cast<std::byte*>(head + 1);
  size_t length = section.writer(section.user, payload, room);
  if (length >= room) {
    state.truncated = true;
    length = room;
  }
  if (length == 0) {
    return;
  }
  const size_t padded = base::AlignUp<size_t>(length, kSectionAlignment);
  std::memset(payload + length, 0, padded - length);
  head->length += padded;
  header()->used += head->length;
}

void write_sections() {
  uint32_t index = 0;
  for (const ulx_crashlog_section& section : ulx_crashlog_built_in_sections()) {
    write_section(section, index++);
  }
  for (const section_node* node : logCallbacks) {
    write_section(node->section, index++);
  }
}

void finish() {
  Header* head = header();
  std::byte* footer = &state.buffer[head->used];
  head->incomplete = 0;
  head->used += sizeof(Header);
  head->flags = (head->flags & ~kWriting) | (state.truncated ? kTruncated : 0);
  std::memcpy(footer, head, sizeof(Header));
}

ULX_status hand_over() {
  ULX_dcache_clean_whole();
  return ULX_platform_crashlog_complete(state.buffer.data(), header()->used);
}

ULX_status write_first_crash(const ulx_crash& crash) {
  state.crash = crash;
  if (state.buffer.empty()) {
    call_pre_dump_hook(crash.type);
    return ULX_ST_NO_THREAD;
  }
  ULX_mc_assume_transients();
  state.next_section = 0;
  state.truncated = false;
  *header() = {.magic = kMagic,
               .version = kLayoutVersion,
               .used = sizeof(Header),
               .flags = kCrashType(crash.type) | kWriting,
               .second_thread = 0,
               .second_type = 0,
               .incomplete = UINT32_MAX};
  call_pre_dump_hook(crash.type);
  write_sections();
  finish();
  const ULX_status status = hand_over();
  if (!is_fatal(crash.type)) {
    ULX_mc_release_transients();
  }
  return status;
}

ULX_status write_nested_crash(uint32_t type) {
  call_pre_dump_hook(type);
  if (state.buffer.empty()) {
    return ULX_ST_NO_THREAD;
  }
  Header* head = header();
  if (state.nesting > kWrittenNesting || head->magic != kMagic) {
    return ULX_ST_OK;
  }
  if ((head->flags & kSecondCrash) == 0) {
    head->flags |= kSecondCrash;
    head->second_type = type;
    head->second_thread = ULX_thread_get_current_id();
  }
  if ((head->flags & kWriting) != 0) {
    write_sections();
    if (base::FitsWithin(head->used, sizeof(Header), state.buffer.size())) {
      finish();
    }
  }
  return hand_over();
}

ULX_status dump(const ulx_crash& crash) {
  if (state.nesting >= kSurvivedNesting) {
    _ulx_arch_dead_loop();
  }
  if (state.nesting++ != 0) {
    return write_nested_crash(crash.type);
  }
  const ULX_status status = write_first_crash(crash);
  if (state.nesting != 1) {
    _ulx_arch_dead_loop();
  }
  if (!is_fatal(crash.type)) {
    state.nesting = 0;
  }
  state.crash.format = nullptr;
  state.crash.arguments = nullptr;
  return status;
}

}  // namespace

ULX_status ULX_crashlog_init(void* buffer, void* /*unused*/) {
  const ULX_crashlog_config& config = ULX_platform_configuration.crashlog;
  if (buffer == nullptr && !config.static_buffer.empty()) {
    return ulx_crashlog_set_buffer(config.static_buffer.data(), config.static_buffer.size());
  }
  if (config.requested_size < kMinimumBufferSize) {
    return ULX_ST_BUFFER_TOO_SMALL;
  }
  if (buffer == nullptr) {
    buffer = ulx_aligned_alloc(kSectionAlignment, config.requested_size);
  }
  return buffer != nullptr ? ulx_crashlog_set_buffer(buffer, config.requested_size)
                           : ULX_ST_NO_MEMORY;
}

ULX_status ulx_crashlog_set_buffer(void* buffer, size_t size) {
  if ((buffer == nullptr) != (size == 0)) {
    return ULX_ST_INVALID_PARAMETER;
  }
  if (buffer != nullptr && size < kMinimumBufferSize) {
    return ULX_ST_BUFFER_TOO_SMALL;
  }
  const std::span bytes(static_cast<std::byte*>(buffer), size);
  std::ranges::fill(bytes, std::byte{kBufferFill});
  ULX_interrupt_guard masked;
  state.buffer = bytes;
  return ULX_ST_OK;
}

ULX_status ULX_crashlog_register_handler(uint32_t tag, uint32_t version, ULX_crashlog_writer writer,
                                         void* user) {
  if (writer == nullptr) {
    return ULX_ST_INVALID_PARAMETER;
  }
  void* memory = ulx_malloc(sizeof(section_node));
  if (memory == nullptr) {
    return ULX_ST_NO_MEMORY;
  }
  ULX_lock_guard locked(&list_lock);
  logCallbacks.append(new (memory) section_node{{{tag, version}, writer, user}});
  return ULX_ST_OK;
}

ULX_status ulx_crashlog_unregister_handler(uint32_t tag, uint32_t version,
                                           ULX_crashlog_writer writer, void* user) {
  ULX_lock_guard locked(&list_lock);
  for (section_node* node : logCallbacks) {
    const ulx_crashlog_section& section = node->section;
    if (section.id.tag == tag && section.id.version == version && section.writer == writer &&
        section.user == user) {
      logCallbacks.remove(node);
      ulx_free(node);
      return ULX_ST_OK;
    }
  }
  return ULX_ST_NOT_FOUND;
}

void ulx_crashlog_mark_truncated() {
  if (state.nesting != 0) {
    state.truncated = true;
  }
}

size_t ulx_crashlog_write_record(void* out, size_t room, const void* record, size_t size) {
  if (room < size) {
    ulx_crashlog_mark_truncated();
    return 0;
  }
  std::memcpy(out, record, size);
  return size;
}

void ULX_crashlog_set_pre_dump_hook(void (*hook)(void* user), void* user) {
  ULX_interrupt_guard masked;
  state.pre_dump_hook = hook;
  state.pre_dump_user = user;
}

ULX_status ulx_crashlog_dump(uint32_t type, const ULX_register_frame* frame, const char* format,
                             va_list* arguments) {
  ULX_interrupt_guard masked;
  const bool fiq_was_enabled = ULX_enable_fiq(false);
  const ULX_status status = dump({type, frame, format, arguments});
  ULX_enable_fiq(fiq_was_enabled && !is_fatal(type));
  return status;
}

void _ulx_arch_unhandled_exception(ULX_register_frame* frame, uint32_t type) {
  ulx_crashlog_dump(type, frame, nullptr, nullptr);
  ulx_fatal_halt(ULX_STOP_EXCEPTION);
}

void ulx_crashlog_request() {
  ulx_crashlog_dump(ULX_CRASH_REQUESTED, nullptr, nullptr, nullptr);
  ulx_fatal_halt(ULX_STOP_CRASHLOG_REQUEST);
}

void ulx_crashlog_clear() {
  ULX_interrupt_guard masked;
  if (state.nesting != 0) {
    return;
  }
  state.crash = {};
  if (!state.buffer.empty()) {
    *header() = {};
    ULX_cache_clean(header(), sizeof(Header));
  }
}

uint32_t crashlog_get_exception_type() { return state.crash.type; }

uint32_t ULX_crashlog_get_crashlog_type() {
  return state.crash.type == ULX_CRASH_OTHER_EXCEPTION ? ULX_CRASH_NONE : state.crash.type;
}

const ULX_register_frame* crashlog_get_exception_frame(size_t* length) {
  const ULX_register_frame* frame = state.nesting != 0 ? state.crash.frame : nullptr;
  if (length != nullptr) {
    *length = frame != nullptr ? ULX_REGISTER_FRAME_SIZE : 0;
  }
  return frame;
}

ULX_status ULX_crashlog_get_exception_info(ULX_exception_info* info) {
  if (info == nullptr) {
    return ULX_ST_INVALID_PARAMETER;
  }
  const ULX_register_frame* frame = crashlog_get_exception_frame(nullptr);
  if (frame == nullptr) {
    return ULX_ST_NOT_FOUND;
  }
  *info = {frame->esr, frame->far, frame->lr, frame->sp, frame->pc, frame->spsr};
  return ULX_ST_OK;
}
