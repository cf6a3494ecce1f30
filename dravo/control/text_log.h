// Text for the crash log, collected in a buffer that the host grants. Nothing here blocks.
#pragma once

#include <cstdint>
#include <span>

namespace dravo {

/// Keeps up to 63 characters. Without a buffer, or once that is full, the text is dropped.
[[gnu::format(printf, 1, 2)]] void dravo_log_printf(const char* format, ...);

/// An argument for %llx.
inline unsigned long long ForLog(uint64_t value) { return value; }
inline unsigned long long ForLog(const void* pointer) {
  return reinterpret_cast<uintptr_t>(pointer);
}

/// The whole buffer, of which the text starts at the fifth byte; empty until it is granted.
std::span<char> dravo_log_buffer();

/// What is logged within its scope is written over afterwards.
class ScopedLogRewind {
 public:
  ScopedLogRewind();
  ScopedLogRewind(const ScopedLogRewind&) = delete;
  ScopedLogRewind& operator=(const ScopedLogRewind&) = delete;
  ~ScopedLogRewind();

 private:
  uint32_t offset_;
};

}  // namespace dravo
