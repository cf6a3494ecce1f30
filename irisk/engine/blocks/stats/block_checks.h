// The index check of the statistics and noise drivers. Indices reach them from host commands; one
// past its table names another block's registers, so the call is refused there and then.
#pragma once

#include <cstdint>

#include "vrm/core/CObject.h"
#include "vrm/log/CLogger.h"

namespace irisk {

/// Whether `index` lies below `limit`; logs the refusal at the driver's error level otherwise.
inline bool IndexWithin(const vrm::CObject& driver, uint64_t index, uint64_t limit,
                        const char* file, int line) {
  if (index < limit) {
    return true;
  }
  if (driver.DbgLevel() >= vrm::kDebugLevelError) {
    vrm::CLogger::Print("ERR: %s:%d: %s: index %llu beyond %llu\n", file, line, driver.Name(),
                        static_cast<unsigned long long>(index),
                        static_cast<unsigned long long>(limit));
  }
  return false;
}

}  // namespace irisk

/// IndexWithin with this file's name and line.
#define BLOCK_INDEX_WITHIN(index, limit) \
  ::irisk::IndexWithin(*this, (index), (limit), __FILE__, __LINE__)
