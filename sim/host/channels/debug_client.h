#pragma once

#include <string>

#include "sim/host/channels/channel_host.h"
#include "vrm/abi/debug_requests.h"

namespace sim {

/// The host's end of "DEBUG". Every call runs the chip until the answer is in.
class DebugClient {
 public:
  static constexpr uint32_t kDefaultRoom = 128 * 1024;

  explicit DebugClient(ChannelHost& host) : host_(host) {}

  /// Sends the bytes with `room` more behind them, and returns all of that as it comes back.
  std::vector<uint8_t> Exchange(std::span<const uint8_t> request, uint32_t room = 0);

  /// Sends a record of "vrm/abi/debug_requests.h" under this code. The status is the caller's to
  /// look at.
  template <typename Record>
  Record Call(vrm::eDebugRequest code, Record record = {}) {
    record.header.code = code;
    const std::span bytes(reinterpret_cast<uint8_t*>(&record), sizeof record);
    std::ranges::copy(Exchange(bytes), bytes.begin());
    return record;
  }

  // These fail the run when the firmware refuses.

  std::string Report(vrm::eDebugRequest code, uint32_t room = kDefaultRoom);
  std::string ObjectReport(vrm::eDebugRequest code, uint32_t handle, uint32_t room = kDefaultRoom);
  /// The same, but a report that fills its room fails the run too: the firmware cuts what does not
  /// fit without a word, so such a report may have lost its end.
  std::string WholeObjectReport(vrm::eDebugRequest code, uint32_t handle,
                                uint32_t room = kDefaultRoom);
  uint32_t HandleOf(std::string_view name);
  /// What the named object says about itself.
  std::string Info(std::string_view name) {
    return ObjectReport(vrm::eDebugRequest::kObjectInfo, HandleOf(name));
  }

 private:
  template <typename Record>
  std::string TextOf(const Record& record);

  ChannelHost& host_;
};

}  // namespace sim
