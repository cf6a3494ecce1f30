// Threads: creation, attributes, joining and thread-specific storage.
//
// Calls that take a thread accept null for the calling one. Unless stated, they are for threads
// only.

#pragma once

#include <cstddef>
#include <cstdint>

#include "ulmex/kernel/lock.h"
#include "ulmex/kernel/status.h"

struct ULX_register_frame;
struct ULX_thread;

inline constexpr ULX_thread* ULX_THREAD_NONE = nullptr;

/// The current thread until `main` adopts the boot context. Not a real record.
#define ULX_THREAD_INIT_THREAD (reinterpret_cast<ULX_thread*>(uintptr_t{4}))
inline constexpr uint32_t ULX_THREAD_NO_ID = 0xffffffff;

/// Higher is more urgent.
inline constexpr unsigned ULX_THREAD_PRIORITY_MIN = 1;
inline constexpr unsigned ULX_THREAD_PRIORITY_MAX = 62;
/// Beyond every created thread: the power thread moves between these two.
inline constexpr unsigned ULX_THREAD_PRIORITY_IDLE = 0;
inline constexpr unsigned ULX_THREAD_PRIORITY_URGENT = 63;

enum ULX_thread_state : uint8_t {
  ULX_THRSTATE_RUNNABLE = 0,  // ready or running
  ULX_THRSTATE_SUSPENDED = 1,
  ULX_THRSTATE_BLOCKED = 2,  // on a wait channel
  ULX_THRSTATE_SEMAPHORE_WAIT = 3,
  ULX_THRSTATE_LOCK_WAIT = 4,
  ULX_THRSTATE_STOPPED = 5,
};

enum ULX_thread_policy : uint8_t {
  ULX_POLICY_TIME_SLICED = 1,
  ULX_POLICY_RUN_TO_BLOCK = 2,
};

/// Which calls take an attribute: G get, S set, C creation.
enum ULX_thread_attribute : uint32_t {
  ULX_THRATTR_HANDLE = 0,               // G
  ULX_THRATTR_STACK_SIZE = 2,           // G
  ULX_THRATTR_STACK_USED = 3,           // G
  ULX_THRATTR_BASE_PRIORITY = 4,        // G S
  ULX_THRATTR_EFFECTIVE_PRIORITY = 5,   // G
  ULX_THRATTR_STATE = 6,                // G S C  ULX_thread_state
  ULX_THRATTR_WAIT_OBJECT = 7,          // G S
  ULX_THRATTR_NAME = 8,                 // G
  ULX_THRATTR_POLICY = 9,               // G S C  ULX_thread_policy
  ULX_THRATTR_END_CALLBACK = 10,        // G S C  address of a ULX_thread_end_callback
  ULX_THRATTR_FLOATING_POINT = 11,      // G S C  0 or 1; set on the caller only
  ULX_THRATTR_WAITS_ON_SEMAPHORE = 12,  // G
  ULX_THRATTR_KEY_VALUE = 14,           //     C  address of a ULX_thread_key_value
};

using ULX_thread_entry = void (*)(void* argument);

/// Called by the Terminator once the thread is gone, with the thread table locked.
struct ULX_thread_end_callback {
  void (*function)(uint32_t thread_id, void* user) = nullptr;
  void* user = nullptr;
};

using ULX_thread_key = uint16_t;
inline constexpr ULX_thread_key ULX_THREAD_KEYS = 16;

struct ULX_thread_key_value {
  ULX_thread_key key;
  void* value;
};

/// Returns null on failure. The name is not copied. Stack base and size are multiples of 16; with
/// a null base the kernel allocates the stack.
///
/// A size of 0 turns the calling boot context into the thread, ignoring the entry. That starts the
/// scheduler and the Terminator, and unmasks IRQs.
ULX_thread* ULX_thread_create(const char* name, ULX_thread_entry entry, void* argument, void* stack,
                              size_t stack_size, unsigned priority);
ULX_thread* ULX_thread_create_with_attributes(const char* name, ULX_thread_entry entry,
                                              void* argument, void* stack, size_t stack_size,
                                              unsigned priority, size_t count,
                                              const ULX_thread_attribute types[],
                                              const uintptr_t values[]);

ULX_status ULX_thread_set_attribute(ULX_thread* thread, ULX_thread_attribute type, uintptr_t value);
/// Stores one word, or two for the end callback.
ULX_status ULX_thread_get_attribute(ULX_thread* thread, ULX_thread_attribute type, uintptr_t* out);

/// Sets any base priority up to ULX_THREAD_PRIORITY_URGENT, and reschedules if that changes
/// anything. Any context.
void ulx_thread_set_priority(ULX_thread* thread, unsigned priority);

/// Any context. Before threads run: ULX_THREAD_INIT_THREAD, ULX_THREAD_NO_ID and null.
ULX_thread* _ulx_thread_get_current_thread_pointer();
uint32_t ULX_thread_get_current_id();
uint32_t ULX_thread_get_id_from_thread_pointer(ULX_thread* thread);
const char* ulx_thread_name(ULX_thread* thread);
/// The registers as of the thread's last switch or exception.
const ULX_register_frame* ulx_thread_context(ULX_thread* thread);

/// Guards the thread table. Hold it while using a thread found by its id.
extern ULX_lock _ulx_thread_list_lock;
size_t ulx_thread_table_size();
/// Null for a free entry and beyond the table.
ULX_thread* ulx_thread_from_id(uint32_t id);
ULX_status ULX_thread_preallocate_thread_lists(size_t entries);

/// Ends the calling thread, as returning from its entry does. Returns only before threads run.
ULX_status _ulx_thread_terminate_self();
/// Ends another thread, which has suspended itself or will, as if it had returned: the Terminator
/// disposes of it once it is suspended. A stack that the thread was given stays as it is. Threads
/// only; blocks while another thread waits for the Terminator.
ULX_status ULX_thread_terminate(ULX_thread* thread);
/// Blocks until the thread has ended and its end callback has run. One joiner per thread.
ULX_status ULX_thread_join(ULX_thread* thread);
/// Starts the work loop that disposes of ended threads, unless it runs already.
void ULX_terminator_thread_init(void* stack, size_t stack_size, unsigned priority);

/// Returns 0, or ULX_THREAD_ERROR when no key is left.
int ULX_thread_key_create(ULX_thread_key* out_key);
ULX_status ulx_thread_key_set(ULX_thread* thread, ULX_thread_key key, void* value);
ULX_status ULX_thread_key_set(ULX_thread_key key, void* value);
void* ULX_thread_key_get(ULX_thread_key key);

/// A thread that the image creates when it starts the scheduler. Declare one with
/// ULX_STATIC_THREAD in a file that is linked for other reasons too.
struct ULX_static_thread {
  const char* name;
  ULX_thread_entry entry;
  void* argument;
  void* stack;
  size_t stack_size;
  uint8_t priority;
};
#define ULX_STATIC_THREAD \
  [[gnu::section("_ulx_threads"), gnu::used, gnu::aligned(8)]] const ULX_static_thread

/// Creates every static thread; false if one could not be created.
bool ulx_thread_create_static_threads();
