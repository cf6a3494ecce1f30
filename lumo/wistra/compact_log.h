// The compact motion log: any motion code writes a record of a format reference and a few
// argument words, cheaply; the service sends new words to the host while it is awake, and the host
// expands the formats from the image file. Threads only: the log's lock is a kernel lock.
//
// Arguments are raw words: integers of up to 32 bits take one, 64-bit integers two (low first),
// floating-point values the bits of a 32-bit float.
#pragma once

#include <cstdint>

#include "lumo/kalp/RunLoop.h"
#include "lumo/kalp/log.h"
#include "lumo/motion/compact_log_ring.h"
#include "lumo/motion/motion_log.h"

namespace lumo::wistra {

/// Reserves room for `count` words at `level` and holds the log's lock until Vorpel_log_end.
uint32_t* Vorpel_log_begin(uint32_t count, uint32_t level);
void Vorpel_log_end(const char* format);

/// The source that a closed record signals; the service flushes from it.
void Vorpel_log_set_signal(RunLoopEventSource* source);
void Vorpel_log_set_level(int8_t level);
/// Takes the motion library's records into the compact log.
void Vorpel_log_take_motion_library();

/// An address as the one word that a record gives it.
inline uint32_t LogAddress(const void* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

/// Runs `use(ring)` under the log's lock.
template <typename Use>
void Vorpel_log_with_ring(Use use);

namespace log_detail {

template <typename... Arguments>
void Write(uint32_t level, const char* format, Arguments... arguments) {
  using namespace motion::log_words;
  constexpr uint32_t kWords = (WordsOf<Arguments>() + ... + 0);
  // The ring reserves at most this many; more would be written past the record's header.
  static_assert(kWords <= motion::CompactLogRing::kMaxArguments, "too many log arguments");
  [[maybe_unused]] uint32_t* at = Vorpel_log_begin(kWords, level);
  ((at = Put(at, arguments)), ...);
  Vorpel_log_end(format);
}

ULX_lock& Lock();
motion::CompactLogRing& Ring();

}  // namespace log_detail

template <typename Use>
void Vorpel_log_with_ring(Use use) {
  ULX_lock_guard locked(&log_detail::Lock());
  use(log_detail::Ring());
}

}  // namespace lumo::wistra

/// A record of the compact log at `level` (1 is always kept).
#define VORPEL_LOG_AT(level, format, ...)                                                          \
  do {                                                                                             \
    static_assert(sizeof(::lumo::CheckLogFormat(format __VA_OPT__(, ) __VA_ARGS__)));              \
    ::lumo::wistra::log_detail::Write(level, ULX_BRUVO_FORMAT(format) __VA_OPT__(, ) __VA_ARGS__); \
  } while (false)

#define VORPEL_LOG(format, ...) VORPEL_LOG_AT(1, format __VA_OPT__(, ) __VA_ARGS__)
