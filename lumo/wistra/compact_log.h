// The compact motion log: any motion code writes a record of a format reference and a few
// argument words, cheaply; the service sends new words to the host while it is awake, and the host
// expands the formats from the image file. Threads only: the log's lock is a kernel lock.
//
// Arguments are raw words: integers of up to 32 bits take one, 64-bit integers two (low first),
// floating-point values the bits of a 32-bit float.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#include "lumo/kalp/RunLoop.h"
#include "lumo/kalp/log.h"
#include "lumo/motion/compact_log_ring.h"

namespace lumo::wistra {

/// Reserves room for `count` words at `level` and holds the log's lock until Vorpel_log_end.
uint32_t* Vorpel_log_begin(uint32_t count, uint32_t level);
void Vorpel_log_end(const char* format);

/// The source that a closed record signals; the service flushes from it.
void Vorpel_log_set_signal(RunLoopEventSource* source);
void Vorpel_log_set_level(int8_t level);

/// An address as the one word that a record gives it.
inline uint32_t LogAddress(const void* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

/// Runs `use(ring)` under the log's lock.
template <typename Use>
void Vorpel_log_with_ring(Use use);

namespace log_detail {

template <typename T>
constexpr uint32_t WordsOf() {
  return sizeof(T) > 4 && std::is_integral_v<T> ? 2 : 1;
}

template <typename T>
uint32_t* Put(uint32_t* at, T value) {
  if constexpr (std::is_floating_point_v<T>) {
    *at++ = std::bit_cast<uint32_t>(static_cast<float>(value));
  } else if constexpr (std::is_pointer_v<T>) {
    *at++ = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
  } else if constexpr (sizeof(T) > 4) {
    const auto wide = static_cast<uint64_t>(value);
    *at++ = static_cast<uint32_t>(wide);
    *at++ = static_cast<uint32_t>(wide >> 32);
  } else {
    *at++ = static_cast<uint32_t>(value);
  }
  return at;
}

template <typename... Arguments>
void Write(uint32_t level, const char* format, Arguments... arguments) {
  [[maybe_unused]] uint32_t* at = Vorpel_log_begin((WordsOf<Arguments>() + ... + 0), level);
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
