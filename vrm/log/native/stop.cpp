#include "vrm/log/stop.h"

#include <cstdio>
#include <cstdlib>

namespace vrm {

void StopAfterAssertion(const char* tag, const char* file, uint64_t line, const char* text) {
  std::fprintf(stderr, "%s%s, %zu: %s\n", tag, file, line, text);
  std::abort();
}

}  // namespace vrm
