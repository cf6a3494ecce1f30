#pragma once

#include <gmock/gmock.h>

#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "lumo/abi/mailbox.h"
#include "lumo/abi/operations.h"
#include "lumo/abi/samples.h"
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

/// The scale of the host's 16.16 fixed-point values.
inline constexpr double kQ16 = 65536;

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

  /// Sets a property of client 0 of the mailbox: its number, then the value's bytes.
  uint32_t SetProperty(uint32_t mailbox, uint32_t property, std::span<const uint8_t> value) {
    std::vector<uint8_t> input = Pack(property);
    input.insert(input.end(), value.begin(), value.end());
    return host.Request(mailbox, 0, lumo::KALP_OP_SET_PROPERTY, input).status;
  }
  LumoHost::Response GetProperty(uint32_t mailbox, uint32_t property) {
    return host.Request(mailbox, 0, lumo::KALP_OP_GET_PROPERTY, Pack(property));
  }

  /// Takes the mailbox's records and gives the three-axis samples of the type among them, with
  /// their timestamps, in order. Each must be one whole sample.
  std::vector<std::pair<uint64_t, lumo::AxisSample>> AxisSamples(uint32_t mailbox, uint16_t type) {
    std::vector<std::pair<uint64_t, lumo::AxisSample>> samples;
    for (const LumoHost::Record& record : host.Take(mailbox)) {
      if (record.header.type != type) {
        continue;
      }
      EXPECT_EQ(record.body.size(), sizeof(lumo::AxisSample));
      if (record.body.size() == sizeof(lumo::AxisSample)) {
        samples.emplace_back(record.header.timestamp,
                             base::LoadUnaligned<lumo::AxisSample>(record.body.data()));
      }
    }
    return samples;
  }

  Chip chip;
  LumoBoard board{chip};
  LumoHost host{board};
};

}  // namespace sim
