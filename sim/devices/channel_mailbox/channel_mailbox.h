#pragma once

#include <array>
#include <functional>

#include "platform/abi/channel_table.h"
#include "platform/abi/mailbox_registers.h"
#include "sim/core/device.h"
#include "sim/core/signal.h"

namespace sim {

/// What irisk, tensa and vexo share with their host besides memory: eight scratch registers, and
/// doorbells in both directions. A doorbell rings until it is cleared. The board maps the two
/// register files.
class ChannelMailbox {
 public:
  static constexpr uint64_t kScratchBytes = 0x20;
  static constexpr uint64_t kDoorbellBlockBytes = 0xa10;

  ChannelMailbox();

  RegisterFile scratch_registers;
  RegisterFile doorbell_registers;
  std::array<Signal, vrm::kDoorbellCount> to_target;
  Signal any_to_target;  // for a core that has one line for all of them

  // The host's side.

  uint32_t Scratch(unsigned index) const {
    return scratch_registers.Get(mailbox_block::kScratch[index]);
  }
  void SetScratch(unsigned index, uint32_t value) {
    scratch_registers.Set(mailbox_block::kScratch[index], value);
  }

  void RingTarget(unsigned doorbell) { SetToTarget(ringing_target_ | base::Bit(doorbell)); }
  /// The doorbells that ring for the host, a bit each. Clears them.
  uint32_t TakeHostDoorbells();
  /// Called from inside the firmware's register access.
  std::function<void()> on_host_doorbell;
  /// How often the firmware has rung this one.
  uint64_t rings(unsigned doorbell) const { return rings_.at(doorbell); }

  /// The scratch registers are always powered; only the doorbells are lost.
  void LosePower();

 private:
  void SetToTarget(uint32_t doorbells);
  void RingHost(uint32_t doorbells);

  uint32_t ringing_target_ = 0;
  uint32_t ringing_host_ = 0;
  std::array<uint64_t, vrm::kDoorbellCount> rings_{};
};

}  // namespace sim
