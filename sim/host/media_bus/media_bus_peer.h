#pragma once

#include <deque>
#include <map>

#include "platform/abi/media_bus.h"
#include "sim/host/media_bus/link_peer.h"

namespace sim {

/// The far end of one media-bus endpoint. It acknowledges the firmware's requests by itself, and
/// keeps what they said.
class MediaBusPeer {
 public:
  struct Buffer {
    uint32_t handle;
    uint64_t offset;
    uint64_t size;

    bool operator==(const Buffer&) const = default;
  };
  struct BufferMessage {
    uint32_t sap;
    std::vector<Buffer> buffers;
    std::vector<uint8_t> payload;

    bool operator==(const BufferMessage&) const = default;
  };

  MediaBusPeer(Chip& chip, uint32_t ring_bytes);

  LinkPeer link;

  // Each request runs the chip until it has been acknowledged.

  /// Returns the answer's text.
  std::string Ping();
  vrm::media_bus::Status Remap(uint32_t handle, uint64_t size);
  vrm::media_bus::Status Unmap(uint32_t handle, uint64_t size = 0);
  void Send(const BufferMessage& message);
  /// The bytes of a buffer message, for a test that wants to spoil them. No answer is asked for.
  static std::vector<uint8_t> Encode(const BufferMessage& message);

  // What the firmware has sent.
  unsigned pings = 0;
  std::map<uint32_t, uint64_t> announced;  // sizes by handle
  std::deque<BufferMessage> received;

  /// Without this the firmware's requests stay unanswered.
  bool acknowledging = true;

 private:
  /// Fills in the header, sends the message and returns its acknowledgement.
  std::vector<uint8_t> Request(vrm::media_bus::Command command, std::vector<uint8_t> bytes);
  void Handle(std::vector<uint8_t> bytes);
  /// Returns the length of the acknowledgement.
  size_t Serve(const std::vector<uint8_t>& bytes);

  Chip& chip_;
  uint32_t transaction_ = 0;
  std::optional<std::vector<uint8_t>> answer_;
};

}  // namespace sim
