#pragma once

#include <array>
#include <deque>
#include <functional>

#include "sim/core/clock.h"
#include "sim/core/device.h"
#include "sim/devices/wrapper/kic.h"

namespace sim {

/// The two FIFOs between a coprocessor and the host, with the host's end of each. The host moves
/// one message at a time each way, and keeps what it has to say while the inbox is full.
class Mailbox {
 public:
  static constexpr size_t kDepth = 8;
  static constexpr Time kMessageTime = 4 * kMicrosecond;

  struct Message {
    uint32_t endpoint;
    uint64_t word;
  };

  Mailbox(Clock& clock, Kic& kic);

  void Send(Message message);
  /// Whether the coprocessor has taken all that was sent.
  bool AllTaken() const { return backlog_.empty() && inbox().entries.empty(); }
  bool InboxHasMessages() const { return !inbox().entries.empty(); }
  bool OutboxIsFull() const { return outbox().entries.size() == kDepth; }

  /// While stalled, the host leaves the outbox alone.
  void StallHost(bool stalled);
  /// As a host that wrote without looking would.
  void OverflowInbox();

  /// Forgets masks and enables. The entries survive, unless they are discarded too.
  void LosePower();
  void DiscardMessages();

  RegisterFile registers;
  RegisterFile ap_registers;
  std::function<void(Message)> on_message;
  /// A message has been put into the inbox.
  std::function<void()> on_delivery;

 private:
  struct Fifo {
    std::deque<Message> entries;
    uint32_t flags = 0;  // the enable and the errors
    uint64_t staged_word = 0;
  };

  Fifo& inbox() { return fifos_[ulmex::mailbox::kInbox]; }
  const Fifo& inbox() const { return fifos_[ulmex::mailbox::kInbox]; }
  Fifo& outbox() { return fifos_[ulmex::mailbox::kOutbox]; }
  const Fifo& outbox() const { return fifos_[ulmex::mailbox::kOutbox]; }

  void DefineMask(RegisterFile& file, uint32_t& mask);
  void DefineFifo(uint32_t index);
  static uint32_t Status(const Fifo& fifo);
  void Push(Fifo& fifo, Message message);
  uint64_t PopDescriptor(Fifo& fifo);
  void Deliver();
  void Collect();
  void Update();

  Kic& kic_;
  std::array<Fifo, 2> fifos_;
  uint32_t mask_ = UINT32_MAX;
  uint32_t ap_mask_ = UINT32_MAX;
  std::deque<Message> backlog_;
  bool stalled_ = false;
  Timer delivery_;
  Timer collection_;
};

}  // namespace sim
