// What the audio graph asks of the system around it: a lock per object, a text log, trace events
// and a heap for property descriptors. The image links the kernel's versions (kalp_port/); the
// unit tests link their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lumo/abi/status.h"

namespace lumo {

/// A graph object's lock. A thread that already holds it takes it again without blocking, and
/// only the take that actually locked it releases it.
class GraphLock {
 public:
  /// True when this call locked it, and so must release it.
  bool take();
  void release();

 private:
  uintptr_t word_ = 0;
};

class GraphLockGuard {
 public:
  explicit GraphLockGuard(GraphLock& lock) : lock_(lock), taken_(lock.take()) {}
  ~GraphLockGuard() {
    if (taken_) {
      lock_.release();
    }
  }
  GraphLockGuard(const GraphLockGuard&) = delete;
  GraphLockGuard& operator=(const GraphLockGuard&) = delete;

 private:
  GraphLock& lock_;
  bool taken_;
};

/// True while the calling thread holds the lock.
bool GraphLock_isHeld(const GraphLock& lock);

/// Drops the lock for a scope when this thread holds it, and takes it back afterwards.
class GraphLockRelease {
 public:
  explicit GraphLockRelease(GraphLock& lock) : lock_(lock), held_(GraphLock_isHeld(lock)) {
    if (held_) {
      lock_.release();
    }
  }
  ~GraphLockRelease() {
    if (held_) {
      lock_.take();
    }
  }
  GraphLockRelease(const GraphLockRelease&) = delete;
  GraphLockRelease& operator=(const GraphLockRelease&) = delete;

 private:
  GraphLock& lock_;
  bool held_;
};

struct RunLoop;

/// A periodic event on a run loop.
class AudioTicker {
 public:
  virtual KalpStatus attach(RunLoop* loop, void (*entry)(void*), void* context) = 0;
  virtual void start(uint64_t periodUs) = 0;
  virtual void stop() = 0;

 protected:
  ~AudioTicker() = default;
};

[[gnu::format(printf, 3, 4)]] void Audio_log(const char* file, int line, const char* format, ...);

/// A trace record of the audio profiler; `event` is its number.
void Audio_trace(uint32_t event, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0);

/// Zero-filled, never freed. Null when the heap is out.
void* Audio_allocate(size_t bytes);

/// The always-on time in µs.
uint64_t Audio_now();

}  // namespace lumo

#define AUDIO_LOG(...) ::lumo::Audio_log(__FILE_NAME__, __LINE__, __VA_ARGS__)

/// Logs "cond ... fail" with `text` and returns `status` unless the condition holds. The text is
/// the condition as the host's tools know it, which need not be the expression written here.
#define AUDIO_CHECK_TEXT(condition, text, status)                                   \
  do {                                                                              \
    if (!(condition)) [[unlikely]] {                                                \
      AUDIO_LOG("cond \"%s\" fail, %s() ln %d, stat %#x", text, __func__, __LINE__, \
                static_cast<unsigned>(status));                                     \
      return (status);                                                              \
    }                                                                               \
  } while (false)
#define AUDIO_CHECK(condition, status) AUDIO_CHECK_TEXT(condition, #condition, status)

/// Logs "exp ... fail" with `text` and returns the call's status unless it succeeds.
#define AUDIO_TRY_TEXT(call, text)                                                          \
  do {                                                                                      \
    if (const ::lumo::KalpStatus audioStatus = (call); audioStatus != ::lumo::KALP_ST_OK) { \
      AUDIO_LOG("exp \"%s\" fail, %s(), ln %d, stat %#x", text, __func__, __LINE__,         \
                static_cast<unsigned>(audioStatus));                                        \
      return audioStatus;                                                                   \
    }                                                                                       \
  } while (false)
#define AUDIO_TRY(call) AUDIO_TRY_TEXT(call, #call)

/// Logs "ptr ... is null" with `text` and returns `status` when the pointer is null.
#define AUDIO_CHECK_PTR(pointer, text, status)                                                    \
  do {                                                                                            \
    if ((pointer) == nullptr) [[unlikely]] {                                                      \
      AUDIO_LOG("ptr \"%s\" is null, cant cont, %s(), ln %d, stat %#x", text, __func__, __LINE__, \
                static_cast<unsigned>(status));                                                   \
      return (status);                                                                            \
    }                                                                                             \
  } while (false)

/// Logs the assertion line "Cestak: (function) text" and returns `status` unless the condition
/// holds.
#define AUDIO_ASSERT_TEXT(condition, text, status)  \
  do {                                              \
    if (!(condition)) [[unlikely]] {                \
      AUDIO_LOG("Cestak: (%s) %s", __func__, text); \
      return (status);                              \
    }                                               \
  } while (false)
#define AUDIO_ASSERT(condition, status) AUDIO_ASSERT_TEXT(condition, #condition, status)
