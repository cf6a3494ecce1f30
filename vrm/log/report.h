// How code reports errors, warnings and broken assumptions. Each report names its source file and
// line.

#pragma once

#include <cstddef>

#include "vrm/core/CObject.h"
#include "vrm/log/CLogger.h"

namespace vrm {

/// A source path without its extension, worked out by the compiler.
template <size_t kSize>
struct sSourceName {
  consteval sSourceName(const char (&path)[kSize]) {
    size_t dot = kSize - 1;
    while (dot > 0 && path[dot] != '.') {
      --dot;
    }
    for (size_t i = 0; i < dot; ++i) {
      text[i] = path[i];
    }
  }
  char text[kSize] = {};
};

template <sSourceName kName>
inline constexpr const char* kSourceName = kName.text;

}  // namespace vrm

#define VRM_SOURCE (::vrm::kSourceName<__FILE__>)

/// Reports under any tag, whatever the debug level.
#define VRM_REPORT(tag, ...) ::vrm::CLogger::Error(tag, VRM_SOURCE, __LINE__, __VA_ARGS__)
#define VRM_LOG_ERROR(...) VRM_REPORT("ERR: ", __VA_ARGS__)
#define VRM_LOG_WARNING(...) VRM_REPORT("WRN: ", __VA_ARGS__)

/// Report when `level` is high enough.
#define VRM_ERROR_AT(level, ...) \
  static_cast<void>((level) >= ::vrm::kDebugLevelError ? VRM_LOG_ERROR(__VA_ARGS__) : 0)
#define VRM_WARNING_AT(level, ...) \
  static_cast<void>((level) >= ::vrm::kDebugLevelWarning ? VRM_LOG_WARNING(__VA_ARGS__) : 0)

/// The same in a method of a CObject, at its debug level.
#define VRM_ERROR(...) VRM_ERROR_AT(this->DbgLevel(), __VA_ARGS__)
#define VRM_WARNING(...) VRM_WARNING_AT(this->DbgLevel(), __VA_ARGS__)

/// Stops the firmware with `text` unless `condition` holds. Always compiled in.
#define VRM_CHECK(tag, condition, text)              \
  (__builtin_expect(static_cast<bool>(condition), 1) \
       ? static_cast<void>(0)                        \
       : ::vrm::CLogger::Fail(tag, VRM_SOURCE, __LINE__, text))
#define VRM_ASSERT_TEXT(condition, text) VRM_CHECK("ASSERT: ", condition, text)
#define VRM_ASSERT(condition) VRM_CHECK("ASSERT: ", condition, #condition)
#define VRM_PRECONDITION(condition) VRM_CHECK("PRE CONDITION: ", condition, #condition)
