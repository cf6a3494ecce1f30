// Creating threads, the thread table, thread attributes and the crash log's section on threads.

#include <algorithm>
#include <cstring>
#include <new>
#include <span>

#include "base/bits.h"
#include "base/scope_exit.h"
#include "ulmex/abi/thread_section.h"
#include "ulmex/crashlog/crashlog.h"
#include "ulmex/kernel/exception.h"
#include "ulmex/kernel/heap.h"
#include "ulmex/kernel/port.h"
#include "ulmex/kernel/stack_watermark.h"
#include "ulmex/kernel/thread_internal.h"

// Held while the table grows or a thread is entered. Lookups by id and the crash log read the
// table without it.
constinit ULX_lock _ulx_thread_list_lock;
constinit ULX_thread_table _ulx_thread_table{};

// The linker marks the ends of the section, if anything is in it.
extern "C" [[gnu::weak]] const ULX_static_thread __start__ulx_threads[], __stop__ulx_threads[];

namespace {

constexpr size_t kStackAlignment = 16;
constexpr size_t kTableGrowth = 8;

// Set by the first creation that succeeds, so that the crash log handler is registered only once.
bool section_registered = false;

// Built anew on each call. A span kept across grow_table would point into the freed array.
std::span<ULX_thread_head*> table() { return {_ulx_thread_table.entries, _ulx_thread_table.size}; }

bool is_valid_priority(uintptr_t priority) {
  return priority >= ULX_THREAD_PRIORITY_MIN && priority <= ULX_THREAD_PRIORITY_MAX;
}

bool is_valid_policy(uintptr_t policy) {
  return policy == ULX_POLICY_TIME_SLICED || policy == ULX_POLICY_RUN_TO_BLOCK;
}

// The caller holds the list lock, and size must not be less than the current size, as all old
// entries are copied. The zeroed memory makes the added slots free ones.
ULX_status grow_table(size_t size) {
  auto* entries = static_cast<ULX_thread_head**>(ulx_calloc(size, sizeof(ULX_thread_head*)));
  if (entries == nullptr) {
    return ULX_ST_NO_MEMORY;
  }
  std::ranges::copy(table(), entries);
  // In this order a crash log can walk the table at any moment.
  ULX_thread_head** old_entries = _ulx_thread_table.entries;
  // Between the two stores a reader sees the larger array with the old size, which is harmless.
  // The other way round it would read past the end of the old array.
  _ulx_thread_table.entries = entries;
  arch::CompilerBarrier();
  _ulx_thread_table.size = size;
  ulx_free(old_entries);
  return ULX_ST_OK;
}

// The id of a thread is the index of the lowest free slot, so ids of ended threads are used again.
// If no slot is free, the search ends at the size, which is also the first new slot after growing:
// with 8 slots taken the id is 8 and the table grows to 16.
bool enter_into_table(ULX_thread* thread) {
  ULX_lock_guard lock(&_ulx_thread_list_lock);
  const size_t id = std::ranges::find(table(), nullptr) - table().begin();
  if (id == table().size() && ULX_ST_IS_ERROR(grow_table(id + kTableGrowth))) {
    return false;
  }
  thread->id = id;
  // Calls table() again because growing may have replaced the array. The id is set first, so an
  // entry in the table already has its id.
  table()[id] = thread;
  return true;
}

bool give_stack(ULX_thread* thread, void* stack, size_t size) {
  // Combining address and size with OR tests both at once, since a low bit set in either one shows
  // up in the result. A null stack counts as 0 and passes.
  if (!base::IsAligned(reinterpret_cast<uintptr_t>(stack) | size, kStackAlignment)) {
    return false;
  }
  // Remembers who provided the stack, as ulx_thread_free must release only one that was allocated
  // here.
  thread->owns_stack = stack == nullptr;
  thread->stack_base = thread->owns_stack ? ulx_aligned_alloc(kStackAlignment, size) : stack;
  thread->stack_size = size;
  if (thread->stack_base == nullptr) {
    return false;
  }
  // The fill pattern is what ulx_stack_used later looks for to tell how deep the stack has been
  // used.
  ulx_stack_fill(thread->stack_base, size);
  return true;
}

// The caller is running on this stack, so filling all of it would overwrite live frames.
// owns_stack is not set, because the memory did not come from the heap.
void give_boot_stack(ULX_thread* thread) {
  const ULX_memory_range stack = ulx_init_stack_range();
  thread->stack_base = reinterpret_cast<void*>(stack.start);
  thread->stack_size = stack.size;
  ulx_stack_fill(thread->stack_base, kStackAlignment);  // the rest may be in use
}

/// Nobody else knows of the thread yet, so this needs no lock and may allocate.
bool apply_creation_attribute(ULX_thread* thread, ULX_thread_attribute type, uintptr_t value) {
  // Returning false makes the whole creation fail. The state may be stored before it is checked,
  // since a refused thread is freed anyway.
  switch (type) {
    case ULX_THRATTR_STATE:
      thread->rt_state = static_cast<ULX_thread_state>(value);
      return value == ULX_THRSTATE_RUNNABLE || value == ULX_THRSTATE_SUSPENDED;
    case ULX_THRATTR_POLICY:
      // An unknown policy is skipped and the thread keeps time slicing, unlike in
      // ULX_thread_set_attribute, which reports the error. The floating-point attribute below is
      // treated the same way.
      if (is_valid_policy(value)) {
        thread->policy = static_cast<ULX_thread_policy>(value);
      }
      return true;
    case ULX_THRATTR_END_CALLBACK:
      return ULX_ST_IS_SUCCESS(ULX_thread_set_attribute(thread, type, value));
    case ULX_THRATTR_FLOATING_POINT:
      if (value <= 1) {
        thread->floating_point = value;
      }
      return true;
    case ULX_THRATTR_KEY_VALUE: {
      const auto* pair = reinterpret_cast<const ULX_thread_key_value*>(value);
      return pair != nullptr &&
             ULX_ST_IS_SUCCESS(ulx_thread_key_set(thread, pair->key, pair->value));
    }
    default:
      // Types not handled here are ignored; a base priority in the list, for example, does not
      // change the one passed to the creation.
      return true;
  }
}

// The caller makes sure that room holds at least one entry. The header is built in a local copy
// and written last, because the number of backtrace words is known only after they have been
// stored behind it.
size_t write_thread_entry(const ULX_thread* thread, uint8_t* out, size_t room) {
  const bool running = thread == ulx_current_thread();
  ULX_thread_section_entry entry{
      .id = thread->id | (running ? ULX_THREAD_ENTRY_RUNNING : 0),
      .base_priority = thread->base_priority,
      .effective_priority = thread->priority,
      .state = thread->rt_state,
      .wait_object = reinterpret_cast<uintptr_t>(thread->rt_wait_obj),
      .stack_size = thread->stack_size,
      .stack_used = ulx_stack_used(thread->stack_base, thread->stack_size),
  };
  if (thread->name != nullptr) {
    strncpy(entry.name, thread->name, sizeof(entry.name) - 1);
  }
  // The saved context of the running thread dates from its last switch, so it gets no backtrace
  // from there.
  if (!running) {
    auto* words = reinterpret_cast<uint64_t*>(out + sizeof(entry));
    entry.backtrace_words =
        ulx_backtrace(thread->context, {words, (room - sizeof(entry)) / sizeof(uint64_t)});
  }
  memcpy(out, &entry, sizeof(entry));
  return sizeof(entry) + entry.backtrace_words * sizeof(uint64_t);
}

size_t write_thread_section(void*, void* out, size_t room) {
  size_t used = 0;
  for (const ULX_thread_head* head : table()) {
    if (head == nullptr) {
      continue;
    }
    // used never exceeds room, as a backtrace is limited to what is left, so the subtraction
    // cannot wrap. When no whole entry fits, the section ends there and is marked as cut short.
    if (room - used < sizeof(ULX_thread_section_entry)) {
      ulx_crashlog_mark_truncated();
      break;
    }
    used += write_thread_entry(static_cast<const ULX_thread*>(head),
                               static_cast<uint8_t*>(out) + used, room - used);
  }
  return used;
}

void start_scheduler(ULX_thread* boot_thread) {
  // No interrupt may come in until the current thread and its context are set, as a handler would
  // otherwise work with half of the change.
  ULX_disable_interrupts();
  ulx_scheduler._ulx_current_threads = reinterpret_cast<uintptr_t>(boot_thread);
  ulx_port_select_context(boot_thread->context);
  // The boot thread may have been created suspended. It is then left out of the run queue, and the
  // switch below gives the processor away.
  if (boot_thread->is_runnable()) {
    ulx_runq_insert(boot_thread);
  }
  _ulx_tracekit_transition_context(ULX_TRACE_CONTEXT_THREAD, true, true);
  // Like every other thread, this one runs with both kinds unmasked: the reset code masked them,
  // and a thread that kept FIQs masked could never be stopped by the host's request for a log.
  ULX_enable_fiq(true);
  ULX_restore_interrupts(1);
  // Threads created before the boot may be more urgent and run here first. The call returns when
  // the boot thread gets its turn.
  ulx_thread_switch();
}

}  // namespace

ULX_thread* ULX_thread_create(const char* name, ULX_thread_entry entry, void* argument, void* stack,
                              size_t stack_size, unsigned priority) {
  return ULX_thread_create_with_attributes(name, entry, argument, stack, stack_size, priority, 0,
                                           nullptr, nullptr);
}

ULX_thread* ULX_thread_create_with_attributes(const char* name, ULX_thread_entry entry,
                                              void* argument, void* stack, size_t stack_size,
                                              unsigned priority, size_t count,
                                              const ULX_thread_attribute types[],
                                              const uintptr_t values[]) {
  // A stack size of 0 turns the calling context into a thread. This works only before the
  // scheduler runs, and entry may then be null; otherwise it is required.
  const bool adopt = stack_size == 0;
  if (!is_valid_priority(priority) || (adopt ? ulx_scheduler_is_running() : entry == nullptr)) {
    return nullptr;
  }
  void* memory = ulx_malloc(sizeof(ULX_thread));
  if (memory == nullptr) {
    return nullptr;
  }
  auto* thread = new (memory) ULX_thread();
  // Frees the thread on each early return up to Dismiss, so ulx_thread_free has to cope with one
  // that is only partly built.
  base::ScopeExit undo([&] { ulx_thread_free(thread); });
  thread->name = name;
  thread->priority = thread->base_priority = priority;
  thread->policy = ULX_POLICY_TIME_SLICED;
  // The first block of key values lies inside the thread record itself, so the record must not be
  // moved, and this block must not be freed on its own.
  thread->key_blocks[0] = thread->first_keys;

  if (adopt) {
    give_boot_stack(thread);
  } else if (!give_stack(thread, stack, stack_size)) {
    return nullptr;
  }
  // One past the highest byte, because the stack grows downwards.
  void* stack_top = static_cast<uint8_t*>(thread->stack_base) + thread->stack_size;
  thread->context = ulx_port_create_context(adopt ? nullptr : entry, argument, stack_top);
  thread->trace = _ulx_tracekit_thread_init();
  if (thread->context == nullptr || thread->trace == nullptr) {
    return nullptr;
  }
  for (size_t i = 0; i < count; ++i) {
    if (!apply_creation_attribute(thread, types[i], values[i])) {
      return nullptr;
    }
  }
  // The last step that can fail. A creation that fails earlier has therefore used no id and was
  // never visible in the table.
  if (!enter_into_table(thread)) {
    return nullptr;
  }
  undo.Dismiss();

  if (!section_registered) {
    section_registered = true;
    ULX_crashlog_register_handler(ULX_THREAD_SECTION_TAG, ULX_THREAD_SECTION_VERSION,
                                  write_thread_section, nullptr);
  }
  if (adopt) {
    ULX_terminator_thread_init(nullptr, kUlmexConfig.terminator_stack_size,
                               kUlmexConfig.terminator_priority);
    start_scheduler(thread);
  } else if (thread->is_runnable()) {
    ulx_sched_guard guard;
    // The switch, if one is due, happens when the guard ends. A more urgent thread may thus have
    // run, or even ended, before the caller receives the pointer.
    guard.reschedule_if(ulx_thread_make_runnable(thread));
  }
  return thread;
}

// Does not touch the thread table, so a thread that was entered there must be taken out first. A
// stack provided by the caller stays with the caller.
void ulx_thread_free(ULX_thread* thread) {
  if (thread->owns_stack) {
    ulx_free(thread->stack_base);
  }
  if (thread->context != nullptr) {
    ulx_port_destroy_context(thread->context);
  }
  // Skips block 0, which is part of the record and goes with it below.
  for (void** block : std::span(thread->key_blocks).subspan(1)) {
    ulx_free(block);
  }
  ulx_free(thread->trace);
  ulx_free(thread);
}

bool ulx_thread_create_static_threads() {
  bool all_created = true;
  for (const ULX_static_thread& row : std::span(__start__ulx_threads, __stop__ulx_threads)) {
    // The &= keeps the loop going after a failure, so one bad row does not stop the threads behind
    // it from being created.
    all_created &= ULX_thread_create(row.name, row.entry, row.argument, row.stack, row.stack_size,
                                     row.priority) != ULX_THREAD_NONE;
  }
  return all_created;
}

// A null thread means the caller. Leaving the switch by break reports an invalid parameter.
ULX_status ULX_thread_set_attribute(ULX_thread* thread, ULX_thread_attribute type,
                                    uintptr_t value) {
  thread = ulx_thread_or_current(thread);
  if (ulx_is_placeholder(thread)) {
    return ULX_ST_NO_THREAD;
  }
  const bool is_caller = thread == ulx_current_thread();
  switch (type) {
    case ULX_THRATTR_BASE_PRIORITY:
      if (!is_valid_priority(value)) {
        break;
      }
      ulx_thread_set_priority(thread, value);
      return ULX_ST_OK;
    case ULX_THRATTR_STATE:
      return ulx_thread_set_state(thread, value);
    case ULX_THRATTR_WAIT_OBJECT:
      thread->rt_wait_obj = reinterpret_cast<void*>(value);
      return ULX_ST_OK;
    case ULX_THRATTR_POLICY:
      if (!is_valid_policy(value)) {
        break;
      }
      thread->policy = static_cast<ULX_thread_policy>(value);
      // The slice timer belongs to the thread that is running now. For another thread the policy
      // is only recorded.
      if (is_caller) {
        ulx_scheduler_set_slice(value == ULX_POLICY_TIME_SLICED);
      }
      return ULX_ST_OK;
    case ULX_THRATTR_END_CALLBACK:
      if (value == 0) {
        break;
      }
      // The structure is copied, so the caller's own may go away after the call. Null is refused
      // above, so this attribute cannot remove a callback.
      thread->end_callback = *reinterpret_cast<const ULX_thread_end_callback*>(value);
      return ULX_ST_OK;
    case ULX_THRATTR_FLOATING_POINT:
      if (value > 1) {
        break;
      }
      // The value is checked first: a number above 1 is invalid for any thread, while 0 or 1 for
      // another thread is reported as not supported.
      if (!is_caller) {
        return ULX_ST_NOT_SUPPORTED;
      }
      thread->floating_point = value;
      return ULX_ST_OK;
    default:
      break;
  }
  return ULX_ST_INVALID_PARAMETER;
}

ULX_status ULX_thread_get_attribute(ULX_thread* thread, ULX_thread_attribute type, uintptr_t* out) {
  thread = ulx_thread_or_current(thread);
  if (ulx_is_placeholder(thread)) {
    return ULX_ST_NO_THREAD;
  }
  if (out == nullptr) {
    return ULX_ST_INVALID_PARAMETER;
  }
  // Takes pointers, integers and enumerations alike, hence the C-style cast.
  auto answer = [out](auto value) {
    *out = (uintptr_t)value;
    return ULX_ST_OK;
  };
  switch (type) {
    case ULX_THRATTR_HANDLE:
      return answer(thread);
    case ULX_THRATTR_STACK_SIZE:
      return answer(thread->stack_size);
    case ULX_THRATTR_STACK_USED:
      return answer(ulx_stack_used(thread->stack_base, thread->stack_size));
    case ULX_THRATTR_BASE_PRIORITY:
      return answer(thread->base_priority);
    case ULX_THRATTR_EFFECTIVE_PRIORITY:
      return answer(thread->priority);
    case ULX_THRATTR_STATE:
      return answer(thread->rt_state);
    case ULX_THRATTR_WAIT_OBJECT:
      return answer(thread->rt_wait_obj);
    case ULX_THRATTR_NAME:
      return answer(thread->name);
    case ULX_THRATTR_POLICY:
      return answer(thread->policy);
    case ULX_THRATTR_END_CALLBACK:
      // Copies the whole structure and not one word, so out must point to room for a
      // ULX_thread_end_callback.
      memcpy(out, &thread->end_callback, sizeof(thread->end_callback));
      return ULX_ST_OK;
    case ULX_THRATTR_FLOATING_POINT:
      return answer(thread->floating_point);
    case ULX_THRATTR_WAITS_ON_SEMAPHORE:
      return answer(thread->rt_state == ULX_THRSTATE_SEMAPHORE_WAIT);
    default:
      return ULX_ST_INVALID_PARAMETER;
  }
}

ULX_thread* _ulx_thread_get_current_thread_pointer() { return ulx_current_thread(); }

uint32_t ULX_thread_get_current_id() { return ULX_thread_get_id_from_thread_pointer(nullptr); }

uint32_t ULX_thread_get_id_from_thread_pointer(ULX_thread* thread) {
  thread = ulx_thread_or_current(thread);
  return ulx_is_placeholder(thread) ? ULX_THREAD_NO_ID : thread->id;
}

const char* ulx_thread_name(ULX_thread* thread) {
  thread = ulx_thread_or_current(thread);
  return ulx_is_placeholder(thread) ? nullptr : thread->name;
}

// For a thread that is not running this is the state saved at its last switch; for the running one
// it is out of date.
const ULX_register_frame* ulx_thread_context(ULX_thread* thread) {
  thread = ulx_thread_or_current(thread);
  return ulx_is_placeholder(thread) ? nullptr : thread->context;
}

size_t ulx_thread_table_size() { return table().size(); }

// Gives null both for an id past the table and for a free slot. Nothing keeps the thread alive
// afterwards, so the pointer is good only as long as the thread exists.
ULX_thread* ulx_thread_from_id(uint32_t id) {
  return id < table().size() ? static_cast<ULX_thread*>(table()[id]) : nullptr;
}

// Only ever grows the table. With 32 slots reserved, no creation has to allocate a larger table
// until all 32 are taken.
ULX_status ULX_thread_preallocate_thread_lists(size_t entries) {
  ULX_lock_guard lock(&_ulx_thread_list_lock);
  return entries > table().size() ? grow_table(entries) : ULX_ST_OK;
}
