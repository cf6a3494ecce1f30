// The graph's system calls for the unit tests: one thread, a lock that counts, a heap that frees
// at exit, and a clock and a log that the tests read.

#include "lumo/audio/tests/test_port.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace lumo {
namespace {

struct Freer {
  void operator()(void* block) const { std::free(block); }
};

std::vector<std::unique_ptr<void, Freer>>& Blocks() {
  static std::vector<std::unique_ptr<void, Freer>> blocks;
  return blocks;
}

}  // namespace

TestPort& TestPort::Get() {
  static TestPort port;
  return port;
}

bool GraphLock::take() {
  if (word_ != 0) {
    return false;
  }
  word_ = 1;
  return true;
}

void GraphLock::release() { word_ = 0; }

bool GraphLock_isHeld(const GraphLock& lock) {
  return *reinterpret_cast<const uintptr_t*>(&lock) != 0;
}

void Audio_log(const char*, int, const char* format, ...) {
  char line[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  TestPort::Get().lines.emplace_back(line);
}

void Audio_trace(uint32_t event, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  TestPort::Get().traces.push_back({event, a, b, c, d});
}

void* Audio_allocate(size_t bytes) {
  TestPort& port = TestPort::Get();
  if (port.heapLeft < bytes) {
    return nullptr;
  }
  port.heapLeft -= bytes;
  void* block = std::calloc(1, bytes);
  Blocks().emplace_back(block);
  return block;
}

uint64_t Audio_now() { return TestPort::Get().now; }

}  // namespace lumo
