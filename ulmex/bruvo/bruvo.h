// Structured log records:
//
//   ULX_BRUVO(&channel, 7, "%s is at %u percent", name, level);
//
// The format string stays in the image file; only its place and the arguments go to the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/bytes.h"
#include "ulmex/abi/bruvo.h"
#include "ulmex/kernel/status.h"

struct ULX_log_channel;

inline constexpr uint8_t ULX_BRUVO_DEFAULT_LEVEL = 4;

/// `arguments` is an ArgumentsHeader and the arguments, with strings and blocks as pointers. A
/// record below the channel's level is dropped with ULX_ST_OK, one that is too long with
/// ULX_ST_BUFFER_TOO_SMALL, and any without a channel with ULX_ST_NOT_READY. Any context.
ULX_status ULX_bruvo_emit(ULX_log_channel* channel, uint8_t level, const char* format,
                          const void* arguments);

inline ULX_status ULX_bruvo_emit_default(ULX_log_channel* channel, const char* format,
                                         const void* arguments) {
  return ULX_bruvo_emit(channel, ULX_BRUVO_DEFAULT_LEVEL, format, arguments);
}

/// Builds the argument buffer. Values are promoted as `printf` would have them.
template <typename... Values>
class ULX_bruvo_arguments {
 public:
  explicit ULX_bruvo_arguments(Values... values) {
    const uint8_t summary = (kIsString<Values> || ...) ? ulmex::bruvo::kSummaryHasStrings : 0;
    [[maybe_unused]] uint8_t* next =
        put(bytes_, ulmex::bruvo::ArgumentsHeader{summary, sizeof...(Values)});
    ((next = put_argument(next, values)), ...);
  }

  const void* data() const { return bytes_; }

 private:
  template <typename T>
  static constexpr bool kIsString = std::is_convertible_v<T, const char*>;

  template <typename T>
  using Promoted = std::conditional_t<std::is_floating_point_v<T>, double,
                                      std::conditional_t<(sizeof(T) < sizeof(int)), int, T>>;

  template <typename T>
  static uint8_t* put(uint8_t* out, const T& value) {
    base::StoreUnaligned(out, value);
    return out + sizeof value;
  }

  template <typename T>
  static uint8_t* put_argument(uint8_t* out, T value) {
    using namespace ulmex::bruvo;
    const ArgumentKind kind = kIsString<T> ? ArgumentKind::kString : ArgumentKind::kScalar;
    out = put(out, ArgumentHeader{kArgumentKind(kind), sizeof(Promoted<T>)});
    return put(out, static_cast<Promoted<T>>(value));
  }

  uint8_t bytes_[(sizeof(ulmex::bruvo::ArgumentsHeader) + ... +
                  (sizeof(ulmex::bruvo::ArgumentHeader) + sizeof(Promoted<Values>)))];
};

// Each string has a section of its own, since one in an inline function may not share with others.
#define ULX_BRUVO_SECTION_NAME(serial) ".bruvo." #serial
#define ULX_BRUVO_SECTION(serial) [[gnu::section(ULX_BRUVO_SECTION_NAME(serial))]]

/// The address of a string literal that is not loaded. It must never be read.
#define ULX_BRUVO_FORMAT(text)                                       \
  ({                                                                 \
    ULX_BRUVO_SECTION(__COUNTER__) static const char kText[] = text; \
    &kText[0];                                                       \
  })

#define ULX_BRUVO(channel, level, format, ...) \
  ULX_bruvo_emit(channel, level, ULX_BRUVO_FORMAT(format), ULX_bruvo_arguments{__VA_ARGS__}.data())
