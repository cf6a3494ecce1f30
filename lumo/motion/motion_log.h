// The motion library's log: a record of a format reference and its argument words, handed to the
// sink that the image installs (the motion service's compact log). Without a sink nothing is
// written. The formats lie in a section that is not loaded; the host reads them from the image.
//
// Arguments are raw words: integers of up to 32 bits take one, 64-bit integers two (low first),
// floating-point values the bits of a 32-bit float.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace lumo::motion {

using LogSink = void (*)(uint32_t level, const char* format, const uint32_t* words, uint32_t count);

void SetLogSink(LogSink sink);
void LogWords(uint32_t level, const char* format, const uint32_t* words, uint32_t count);

[[gnu::format(printf, 1, 2)]] int CheckMotionLogFormat(const char* format, ...);

namespace log_words {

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
  uint32_t words[(WordsOf<Arguments>() + ... + 1)] = {};
  [[maybe_unused]] uint32_t* at = words;
  ((at = Put(at, arguments)), ...);
  LogWords(level, format, words, (WordsOf<Arguments>() + ... + 0));
}

}  // namespace log_words
}  // namespace lumo::motion

#define MOTION_LOG_FORMAT(text)                                                                \
  ({                                                                                           \
    [[gnu::section(                                                                            \
        ".bruvo.motion" MOTION_LOG_STRINGIFY(__COUNTER__))]] static const char kText[] = text; \
    &kText[0];                                                                                 \
  })
#define MOTION_LOG_STRINGIFY(x) MOTION_LOG_STRINGIFY2(x)
#define MOTION_LOG_STRINGIFY2(x) #x

/// A record of the motion log at `level` (1 is always kept).
#define MOTION_LOG_AT(level, format, ...)                                                          \
  do {                                                                                             \
    static_assert(                                                                                 \
        sizeof(::lumo::motion::CheckMotionLogFormat(format __VA_OPT__(, ) __VA_ARGS__)));          \
    ::lumo::motion::log_words::Write(level, MOTION_LOG_FORMAT(format) __VA_OPT__(, ) __VA_ARGS__); \
  } while (false)

#define MOTION_LOG(format, ...) MOTION_LOG_AT(1, format __VA_OPT__(, ) __VA_ARGS__)
