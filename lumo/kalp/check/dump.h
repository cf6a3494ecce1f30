// A byte buffer of tagged values, from which dumps are built: a tag byte, then its value.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumo {

enum DumpTag : uint8_t { kDumpU32 = 0, kDumpString = 2, kDumpEnd = 3 };

struct DumpBuffer {
  uint8_t* data;
  uint64_t capacity;
  uint64_t length = 0;
};

/// Appends the tag and `length` bytes, or nothing when they would reach the end: one byte always
/// stays free.
void dump_push(DumpBuffer& buffer, uint8_t tag, const void* data, size_t length);
void dump_push_u32(DumpBuffer& buffer, uint32_t value);
/// With its terminator.
void dump_push_string(DumpBuffer& buffer, const char* text);
void dump_push_end(DumpBuffer& buffer);

}  // namespace lumo
