#pragma once

#include <deque>

#include "sim/host/channels/channel_host.h"
#include "vrm/abi/buffer_exchange.h"

namespace sim {

/// The host's end of "BUF_H2T" and "BUF_T2H". Make it after the handshake.
class BufferLender {
 public:
  struct Delivery {
    vrm::sBufferRecord record;
    uint32_t pin;
    bool returned;  // buffers given back unused, which no frame filled
  };

  explicit BufferLender(ChannelHost& host);
  ~BufferLender();

  // These run the chip until there is a free slot, but do not wait for the acknowledgement.

  /// One buffer of one plane, in the slot itself.
  void Lend(uint32_t pool, uint32_t address, uint32_t tag);
  /// Up to eight buffers, in a record.
  void Lend(std::span<const vrm::vrmInterProcBuffDescr> buffers);
  /// A record as it stands, sound or not.
  void LendRecord(const vrm::vrmInterProcMsgBuff& message);

  /// Slots that the firmware has not acknowledged yet.
  size_t unacknowledged() const { return unacknowledged_; }
  /// Copies of what the firmware has sent; the records themselves have gone back to it.
  std::deque<Delivery> deliveries;

 private:
  void Post(const Slot& slot);

  ChannelHost& host_;
  size_t unacknowledged_ = 0;
};

}  // namespace sim
