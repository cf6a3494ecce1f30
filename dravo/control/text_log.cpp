#include "dravo/control/text_log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "dravo/control/grants.h"

namespace dravo {
namespace {

constexpr int kLineBytes = 64;
constexpr uint32_t kSpareBytes = 2;

/// The text starts where it does in every text section of a crash log.
uint32_t write_offset = sizeof(uint32_t);

}  // namespace

std::span<char> dravo_log_buffer() { return dravo_grant(Grant::kTextLog).items<char>(); }

void dravo_log_printf(const char* format, ...) {
  const std::span<char> buffer = dravo_log_buffer();
  if (write_offset + kLineBytes + kSpareBytes >= buffer.size()) {
    return;
  }
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(&buffer[write_offset], kLineBytes, format, arguments);
  va_end(arguments);
  write_offset += std::clamp(length, 0, kLineBytes - 1);
}

ScopedLogRewind::ScopedLogRewind() : offset_(write_offset) {}

ScopedLogRewind::~ScopedLogRewind() { write_offset = offset_; }

}  // namespace dravo
