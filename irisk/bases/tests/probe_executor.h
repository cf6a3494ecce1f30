// A probe executor for the command proxies: it keeps every record that reaches the filter's task
// as bytes, answers getters with scripted bytes, and can stall a command. The tables of the proxy
// tests check the records field by field, at the offsets that the command layouts give.

#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "vrm/io/sCIOObjectCmd.h"
#include "vrm/port/kernel.h"

namespace irisk::testing {

/// One field of a record: its offset from the start of the record (the channel of a per-channel
/// command, the apply-now flag of the others), its width in bytes and its value, little-endian.
struct sField {
  uint32_t offset;
  uint32_t width;
  uint64_t value;
};

/// A field of a per-channel command's argument block, which starts at byte 16.
constexpr sField Arg(uint32_t offset, uint32_t width, uint64_t value) {
  return {16 + offset, width, value};
}

/// The address of something, as a record carries it.
inline uint64_t AddressOf(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

struct sSeenCommand {
  uint64_t type = 0;
  uint64_t length = 0;
  std::array<uint8_t, vrm::sCIOObjectCmd::kArgumentRoom> bytes{};

  uint64_t Field(uint32_t offset, uint32_t width) const {
    uint64_t value = 0;
    std::memcpy(&value, bytes.data() + offset, width);
    return value;
  }
  uint64_t Channel() const { return Field(0, 8); }
  uint8_t ApplyNow() const { return bytes[8]; }
};

/// What the executor saw and did; shared by the probes of every base.
class CProbeLog {
 public:
  /// Called in the filter's task as a command arrives.
  void Arrived(uint64_t type, uint64_t length, const void* record) {
    sSeenCommand seen{.type = type, .length = length};
    std::memcpy(seen.bytes.data(), record, std::min<uint64_t>(length, seen.bytes.size()));
    arrived.push_back(seen);
  }
  /// Called in the filter's task as a command runs: stalls the task if asked, then writes the
  /// scripted answer over the record.
  void Ran(uint64_t type, uint64_t length, void* record) {
    ran.push_back(type);
    sSeenCommand seen{.type = type, .length = length};
    std::memcpy(seen.bytes.data(), record, std::min<uint64_t>(length, seen.bytes.size()));
    ranRecords.push_back(seen);
    // A stalled handler still answers afterwards, into a record whose sender may have given up.
    if (auto stall = stalls.find(type); stall != stalls.end()) {
      vrm::os::TaskDelay(stall->second);
    }
    if (auto answer = answers.find(type); answer != answers.end()) {
      for (const sField& field : answer->second) {
        std::memcpy(static_cast<uint8_t*>(record) + field.offset, &field.value, field.width);
      }
    }
  }

  std::vector<sSeenCommand> arrived;
  std::vector<uint64_t> ran;
  std::vector<sSeenCommand> ranRecords;  // as the handler found them
  std::map<uint64_t, std::vector<sField>> answers;
  std::map<uint64_t, int> stalls;  // ticks
};

/// One row of a proxy table: the call, and the record that it must post.
template <typename Filter>
struct sProxyCase {
  std::string name;
  std::function<int(Filter&)> call;
  int32_t type;
  uint64_t channel;
  uint8_t applyNow;
  std::vector<sField> fields;
  int result = 0;
};

/// Runs each row against a fresh record and checks what reached the executor.
template <typename Filter>
void ExpectRecords(Filter& filter, CProbeLog& log, const std::vector<sProxyCase<Filter>>& cases,
                   bool channelled = true) {
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    log.arrived.clear();
    EXPECT_EQ(row.call(filter), row.result);
    ASSERT_EQ(log.arrived.size(), 1u);
    const sSeenCommand& seen = log.arrived[0];
    EXPECT_EQ(seen.type, static_cast<uint64_t>(row.type));
    if (channelled) {
      EXPECT_EQ(seen.Channel(), row.channel);
      EXPECT_EQ(seen.ApplyNow(), row.applyNow);
    } else {
      EXPECT_EQ(seen.bytes[0], row.applyNow);
    }
    for (const sField& field : row.fields) {
      EXPECT_LE(field.offset + field.width, seen.length) << "field at " << field.offset;
      EXPECT_EQ(seen.Field(field.offset, field.width), field.value) << "field at " << field.offset;
    }
  }
}

}  // namespace irisk::testing
