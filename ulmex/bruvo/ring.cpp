/*
 * Copies into, copies out of and zeroes a circular byte buffer in two runs: up to its end, then
 * from its start.
 */
#include <algorithm>
#include <cstring>

#include "ulmex/bruvo/log.h"

void ulx_log_ring::copy_in(uint32_t position, const void* data, size_t count) {
  // Needs `position` below size() and `count` at most size(). In 16 bytes, 6 at position 12 split
  // into 4 and 2.
  const size_t first = std::min<size_t>(count, size() - position);
  std::memcpy(&bytes[position], data, first);
  std::memcpy(bytes.data(), static_cast<const uint8_t*>(data) + first, count - first);
}

void ulx_log_ring::copy_out(uint32_t position, void* data, size_t count) const {
  const size_t first = std::min<size_t>(count, size() - position);
  std::memcpy(data, &bytes[position], first);
  std::memcpy(static_cast<uint8_t*>(data) + first, bytes.data(), count - first);
}

void ulx_log_ring::clear(uint32_t position, size_t count) {
  const size_t first = std::min<size_t>(count, size() - position);
  std::memset(&bytes[position], 0, first);
  std::memset(bytes.data(), 0, count - first);
}
