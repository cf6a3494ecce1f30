/*
 * Keeps one ring of log records for the whole program, guarded by one kernel lock.
 * Vorpel_log_begin takes the lock and returns the place for the argument words; Vorpel_log_end
 * closes the record, signals the service's source if the ring asks for it, and lets the lock go.
 * Each begin therefore needs its end, with no other call into the log between them, since that
 * would wait for a lock already held.
 */
#include "lumo/wistra/compact_log.h"

#include "ulmex/kernel/lock.h"

namespace lumo::wistra {
namespace {

struct CompactLog {
  ULX_lock lock;
  bool initialised;
  RunLoopEventSource* signal;
  motion::CompactLogRing ring;
};
constinit CompactLog compact_log = {};

/// The first writer fills the ring; the lock itself needs no setting up.
void EnsureInitialised() {
  // Callers must hold the lock: it keeps two first writers from both resetting the ring and losing
  // a record.
  if (!__atomic_load_n(&compact_log.initialised, __ATOMIC_ACQUIRE)) {
    compact_log.ring.reset(
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ULX_BRUVO_FORMAT(""))));
    __atomic_store_n(&compact_log.initialised, true, __ATOMIC_RELEASE);
  }
}

}  // namespace

namespace log_detail {
ULX_lock& Lock() { return compact_log.lock; }
motion::CompactLogRing& Ring() {
  EnsureInitialised();
  return compact_log.ring;
}
}  // namespace log_detail

uint32_t* Vorpel_log_begin(uint32_t count, uint32_t level) {
  ULX_lock_lock(&compact_log.lock);
  EnsureInitialised();
  return compact_log.ring.reserve(count, level);
}

void Vorpel_log_end(const char* format) {
  if (compact_log.ring.end(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(format))) &&
      compact_log.signal != nullptr) {
    RunLoopEventSource_signal(*compact_log.signal);
  }
  ULX_lock_unlock(&compact_log.lock);
}

void Vorpel_log_set_signal(RunLoopEventSource* source) {
  ULX_lock_guard locked(&compact_log.lock);
  compact_log.signal = source;
}

void Vorpel_log_take_motion_library() {
  motion::SetLogSink([](uint32_t level, const char* format, const uint32_t* words, uint32_t count) {
    uint32_t* at = Vorpel_log_begin(count, level);
    // The count comes at run time here, so the loop bounds it, where Write has a compile-time
    // check.
    for (uint32_t i = 0; i < count && i < motion::CompactLogRing::kMaxArguments; ++i) {
      at[i] = words[i];
    }
    Vorpel_log_end(format);
  });
}

void Vorpel_log_set_level(int8_t level) {
  ULX_lock_guard locked(&compact_log.lock);
  EnsureInitialised();
  compact_log.ring.setLevel(level);
}

}  // namespace lumo::wistra
