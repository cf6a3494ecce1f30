#pragma once

#include <array>

#include "enrik/abi/events.h"

namespace enrik {

/// Never blocks. Telemetry is for threads; other events may come from any context.
void enrik_event(uint32_t code, const std::array<uint32_t, 4>& values = {});

/// Marks a scope in the trace: `code` on entry, and the code after it on the way out.
class TracedScope {
 public:
  explicit TracedScope(uint32_t code, const std::array<uint32_t, 4>& values = {}) : code_(code) {
    enrik_event(code, values);
  }
  TracedScope(const TracedScope&) = delete;
  ~TracedScope() { enrik_event(code_ + 1, {result}); }

  uint32_t result = 0;

 private:
  uint32_t code_;
};

}  // namespace enrik
