#include "lumo/kalp/check/dump.h"

#include <cstring>

namespace lumo {

void dump_push(DumpBuffer& buffer, uint8_t tag, const void* data, size_t length) {
  if (buffer.length + length + 1 >= buffer.capacity) {
    return;
  }
  buffer.data[buffer.length++] = tag;
  if (length != 0) {
    std::memcpy(buffer.data + buffer.length, data, length);
  }
  buffer.length += length;
}

void dump_push_u32(DumpBuffer& buffer, uint32_t value) {
  dump_push(buffer, kDumpU32, &value, sizeof value);
}

void dump_push_string(DumpBuffer& buffer, const char* text) {
  dump_push(buffer, kDumpString, text, std::strlen(text) + 1);
}

void dump_push_end(DumpBuffer& buffer) { dump_push(buffer, kDumpEnd, nullptr, 0); }

}  // namespace lumo
