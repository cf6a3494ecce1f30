// The host's side of irisk's command channel "IO": messages built from the firmware's records,
// sent with the host's room for the answer, and the answer read back in place.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "irisk/abi/commands.h"
#include "irisk/abi/global_commands.h"
#include "sim/host/channels/channel_host.h"

namespace sim {

class IriskCommands {
 public:
  /// What came back: the status word and the answer's bytes, head included.
  struct Answer {
    uint16_t status = 0;
    std::vector<uint8_t> bytes;

    template <typename Record>
    Record As() const {
      Record record{};
      std::memcpy(&record, bytes.data(), std::min(sizeof record, bytes.size()));
      return record;
    }
  };

  explicit IriskCommands(ChannelHost& channels) : channels_(channels) {}

  /// A controller-wide command: the head, then `payload`. `room` 0 gives the message's length.
  Answer Send(uint16_t id, std::span<const uint8_t> payload = {}, uint32_t room = 0,
              Time timeout = Chip::kDefaultTimeout);
  /// A channel command: the head, the channel word, then `payload`.
  Answer SendChannel(uint16_t id, uint32_t channel, std::span<const uint8_t> payload = {},
                     uint32_t room = 0, Time timeout = Chip::kDefaultTimeout);
  /// The same with a record that begins with its head, whose id is filled in.
  template <typename Record>
  Record Send(uint16_t id, Record record) {
    record.header.id = static_cast<irisk::eCIspCmdID>(id);
    return channels_.Command(record);
  }

  /// Places a message in the host's memory and posts it without waiting; its answer is awaited by
  /// the address that this returns.
  uint32_t Post(std::span<const uint8_t> message, uint32_t room);
  Answer Await(uint32_t address, Time timeout = Chip::kDefaultTimeout);

  irisk::sCIspCmdConfigGet ConfigGet() {
    return Send(irisk::CISP_CMD_CONFIG_GET, irisk::sCIspCmdConfigGet{});
  }
  irisk::sCIspCmdBuildInfo BuildInfo() {
    return Send(irisk::CISP_CMD_BUILDINFO, irisk::sCIspCmdBuildInfo{});
  }
  /// Returns the answer: the previous flag in `value`.
  irisk::sCIspCmdWord PrintEnable(bool enable) {
    return Send(irisk::CISP_CMD_PRINT_ENABLE, irisk::sCIspCmdWord{.value = enable ? 1u : 0u});
  }

  /// Answers on "IO" that no one has awaited: a message answered twice leaves one here. Runs the
  /// chip until it is quiet first.
  size_t StrayAnswers();

 private:
  static std::vector<uint8_t> Message(uint16_t id, std::span<const uint8_t> payload,
                                      std::span<const uint8_t> channel);

  ChannelHost& channels_;
};

}  // namespace sim
