/*
 * Keeps the log, traces, heap allowance and clock behind the tests' system calls in one shared
 * object.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lumo/audio/graph_port.h"

namespace lumo {

struct TestPort {
  static TestPort& Get();

  // Leaves heapLeft and now alone; a test that changes them restores them.
  void Clear() {
    lines.clear();
    traces.clear();
  }
  bool Logged(const std::string& text) const {
    for (const std::string& line : lines) {
      if (line.find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  std::vector<std::string> lines;
  std::vector<std::array<uint32_t, 5>> traces;
  size_t heapLeft = SIZE_MAX;
  uint64_t now = 0;
};

}  // namespace lumo
