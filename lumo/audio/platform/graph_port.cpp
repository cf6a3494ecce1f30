// The audio graph on the kernel: object locks are kernel locks, lines go to the system log, trace
// records to the audio profiler, and descriptors come from the kernel's heap.

#include "lumo/audio/graph_port.h"

#include <cstdarg>

#include "lumo/abi/profile.h"
#include "lumo/kalp/kalp.h"
#include "lumo/kalp/trace.h"
#include "ulmex/abi/power.h"
#include "ulmex/kernel/heap.h"
#include "ulmex/kernel/lock.h"
#include "ulmex/kernel/thread.h"
#include "ulmex/power/power.h"
#include "ulmex/syslog/syslog.h"

namespace lumo {

static_assert(sizeof(ULX_lock) == sizeof(uintptr_t));

namespace {

ULX_lock* Kernel(uintptr_t& word) { return reinterpret_cast<ULX_lock*>(&word); }

}  // namespace

bool GraphLock::take() { return ULX_lock_lock(Kernel(word_)) == ULX_ST_OK; }

void GraphLock::release() { ULX_lock_unlock(Kernel(word_)); }

bool GraphLock_isHeld(const GraphLock& lock) {
  return ULX_lock_owner(reinterpret_cast<const ULX_lock*>(&lock)) ==
         _ulx_thread_get_current_thread_pointer();
}

void Audio_log(const char* file, int line, const char* format, ...) {
  // Nobody reads the system log while the host sleeps, and a full ring would block the graph.
  if (ulx_power_local_state() != ULX_POWER_ON) {
    return;
  }
  va_list arguments;
  va_start(arguments, format);
  ULX_log_message(kLogText, file, static_cast<uint32_t>(line), format, arguments);
  va_end(arguments);
}

void Audio_trace(uint32_t event, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  trace_event(ProfileService_getProfiler(profile::kAudioProfiler), event / 32, event % 32, event, a,
              b, c, d);
}

void* Audio_allocate(size_t bytes) { return ulx_calloc(1, bytes); }

uint64_t Audio_now() { return Kalp_get_current_timestamp(); }

}  // namespace lumo
