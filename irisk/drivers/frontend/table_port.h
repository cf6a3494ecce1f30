// The two-register table ports of the front end's blocks: an index register and, after it, a data
// register through which a table is read or written one entry at a time. Bit 16 of the index word
// makes the index advance after each entry, as every driver here wants.
#pragma once

#include <cstdint>

#include "base/registers.h"

namespace irisk {

inline constexpr uint32_t kPortAutoIncrement = 1u << 16;

/// Writes (or reads) `count` entries from entry `first` on.
inline void PortAccess(base::RegisterBlock registers, base::Register32 index, base::Register32 data,
                       uint32_t* entries, uint32_t first, uint32_t count, bool write) {
  registers.Write(index, first | kPortAutoIncrement);
  for (uint32_t n = 0; n < count; ++n) {
    if (write) {
      registers.Write(data, entries[n]);
    } else {
      entries[n] = registers.Read(data);
    }
  }
}

inline void PortWrite(base::RegisterBlock registers, base::Register32 index, base::Register32 data,
                      const uint32_t* entries, uint32_t first, uint32_t count) {
  registers.Write(index, first | kPortAutoIncrement);
  for (uint32_t n = 0; n < count; ++n) {
    registers.Write(data, entries[n]);
  }
}

}  // namespace irisk
