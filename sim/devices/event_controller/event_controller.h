#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/rtxc/registers/interrupt_controller.h"
#include "sim/core/device.h"
#include "sim/core/signal.h"

namespace sim {

/// irisk's interrupt controller. Its inputs are level-triggered. Reading the event register names
/// the most urgent raised and unmasked one, and masks it. Nothing is delivered until the controller
/// has been configured, nor a timer until it has been routed.
class EventController : public RegisterFile {
 public:
  static constexpr uint64_t kBytes = 0x8000;

  EventController();

  // In order of urgency.
  std::array<Signal, 2> timers;  // the physical, then the virtual
  std::array<Signal, interrupt_controller::kMailboxes> mailboxes;
  std::array<Signal, interrupt_controller::kHardwareLines> lines;

  Signal output;

  /// The status register of the doorbells that other processors ring into this core. Each
  /// doorbell has a bit of its own here and a line; a ring latches the bit, which holds the line
  /// up until the firmware writes the bit back here to acknowledge it. Reading gives the bits
  /// latched.
  static constexpr base::Register32 kPeerDoorbells{0x98C};
  /// Gives the doorbell of `line` its acknowledge bit.
  void AddPeerDoorbell(unsigned line, uint32_t bit);
  /// As the other processor's ring.
  void RingPeer(unsigned line);
  bool PeerLatched(unsigned line) const;
  /// Told of every write to that status register, after the doorbells whose bits it names are
  /// acknowledged: for a peer that holds a line of its own up until the firmware writes its bit.
  std::function<void(uint32_t bits)> on_peer_acknowledge;

  /// Back to its state at power-on, with everything masked.
  void LosePower();

 private:
  using Groups = std::array<uint32_t, interrupt_controller::kGroups>;

  void InstallLines();
  void InstallTimers();
  void InstallMailboxes();
  void AcknowledgePeers(uint32_t bits);
  /// With `take`, also masks the event's source.
  uint32_t NextEvent(bool take);
  void Update() { output.Set(NextEvent(false) != 0); }

  Groups raised_{};
  Groups masks_{};
  std::array<bool, 2> timer_masked_{};
  uint32_t mailbox_mask_ = 0;
  struct PeerDoorbell {
    unsigned line;
    uint32_t bit;
    bool latched;
  };
  std::vector<PeerDoorbell> peers_;
};

}  // namespace sim
