#pragma once

#include <functional>

#include "sim/core/chip.h"
#include "sim/core/device.h"
#include "sim/core/signal.h"
#include "sim/host/media_bus/iop_ring.h"

namespace sim {

/// Another coprocessor as the firmware sees it over a pair of IOP rings: a doorbell register to
/// write to, and an interrupt that stays up until it is acknowledged. The caller maps the registers
/// and wires the line.
class LinkPeer : public RegisterFile {
 public:
  static constexpr uint64_t kBytes = 8;
  static constexpr base::Register32 kDoorbell{0};
  static constexpr base::Register32 kAcknowledge{4};
  /// What the firmware must write to either.
  static constexpr uint32_t kValue = 1;

  /// Allocates and formats both rings, each in pages of its own.
  LinkPeer(Chip& chip, uint32_t ring_bytes);

  IopRing to_firmware;
  IopRing from_firmware;
  Signal interrupt;

  /// Writes the message and raises the interrupt; false when it does not fit now.
  bool TrySend(const IopRing::Message& message);
  /// Runs the chip until it fits.
  void Send(const IopRing::Message& message);

  /// Gets each message, shortly after the firmware has rung. Without it they stay in the ring.
  std::function<void(const IopRing::Message&)> on_message;

 private:
  Chip& chip_;
  Timer reader_;
};

}  // namespace sim
