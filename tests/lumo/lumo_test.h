#pragma once

#include <gmock/gmock.h>

#include <cstring>

#include "lumo/abi/mailbox.h"
#include "lumo/abi/status.h"
#include "sim/host/lumo/lumo_host.h"

namespace sim {

/// Bytes of values, end to end, as a request's input.
template <typename... Values>
std::vector<uint8_t> Pack(const Values&... values) {
  std::vector<uint8_t> bytes;
  (
      [&] {
        const auto* raw = reinterpret_cast<const uint8_t*>(&values);
        bytes.insert(bytes.end(), raw, raw + sizeof values);
      }(),
      ...);
  return bytes;
}

struct Lumo : testing::Test {
  void TearDown() override {
    if (!host.HasCrashed()) {
      host.CheckStacks();
    }
  }

  /// A request to "KalpApp", client 0 of "misc".
  LumoHost::Response AskApp(uint16_t operation, std::span<const uint8_t> input = {}) {
    return host.Request(lumo::mailbox::kMisc, 0, operation, input);
  }

  Chip chip;
  LumoBoard board{chip};
  LumoHost host{board};
};

}  // namespace sim
