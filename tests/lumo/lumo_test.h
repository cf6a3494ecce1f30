#pragma once

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <optional>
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

  /// Reads the tables from TTBR0 as the MMU does, with 4 KB pages: the physical address that a
  /// valid page or block gives the address, if any.
  std::optional<uint64_t> Translate(uint64_t address) {
    constexpr uint64_t kOutputAddress = 0x0000'ffff'ffff'f000;
    const Cpu& cpu = board.core.cpu();
    const unsigned bits = 64 - (cpu.Read(system_register::kTcr) & 0x3f);
    unsigned shift = 12 + 9 * ((bits - 12 - 1) / 9);  // of the first level's index
    uint64_t table = cpu.Read(system_register::kTtbr0) & kOutputAddress;
    for (;; shift -= 9) {
      const uint64_t index = (address >> shift) & ((uint64_t{1} << std::min(9u, bits - shift)) - 1);
      const uint64_t entry = board.ram.Load<uint64_t>(table + index * 8);
      const uint64_t offset = address & ((uint64_t{1} << shift) - 1);
      if ((entry & 1) == 0 || (shift == 12 && (entry & 2) == 0)) {
        return std::nullopt;
      }
      if (shift == 12 || (entry & 2) == 0) {
        return (entry & kOutputAddress & ~((uint64_t{1} << shift) - 1)) | offset;
      }
      table = entry & kOutputAddress;
    }
  }

  Chip chip;
  LumoBoard board{chip};
  LumoHost host{board};
};

}  // namespace sim
