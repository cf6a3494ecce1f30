#pragma once

#include <deque>
#include <functional>
#include <string>

#include "platform/abi/channel_table.h"
#include "sim/core/clock.h"
#include "sim/core/ram.h"

namespace sim {

struct Slot {
  uint32_t address = 0;
  uint32_t argument1 = 0;
  uint32_t argument2 = 0;
};

/// The host's end of one ring. Nothing here waits. Every slot that crosses, but those of the
/// terminal (which are log lines), shows in the trace.
class Channel {
 public:
  /// Prepares the slots, if the host is the side that speaks first.
  Channel(Memory& memory, const Clock& clock, const vrm::vrmIOPChannelDescriptor& descriptor,
          std::function<void()> ring_doorbell);

  const std::string& name() const { return name_; }
  vrm::CChannelManagerType type() const { return type_; }
  unsigned doorbell() const { return doorbell_; }
  size_t size() const { return slots_.size(); }

  /// Whether the host holds a slot: on a ring of its own one that is not out with the firmware, and
  /// on one of the firmware's a request that it has not answered yet.
  bool CanSend() const;
  /// Posts a request, or answers the oldest one, and rings. Fails the run unless CanSend.
  void Send(const Slot& slot);

  /// Takes all that the firmware has handed over, and gives each slot to `on_receive`, or without
  /// one to `received`.
  void Poll();
  std::function<void(const Slot&)> on_receive;
  std::deque<Slot> received;

 private:
  bool HostSpeaksFirst() const { return type_ == vrm::kChannelHostToTarget; }
  bool IsExpecting() const;
  void Trace(std::string_view direction, const Slot& slot) const;

  const Clock& clock_;
  std::string name_;
  vrm::CChannelManagerType type_;
  unsigned doorbell_;
  std::span<vrm::vrmIOPMessageEntry> slots_;
  std::function<void()> ring_doorbell_;
  uint64_t sends_ = 0;
  uint64_t takes_ = 0;
};

}  // namespace sim
