#pragma once

#include <functional>

#include "sim/core/core.h"
#include "sim/devices/wrapper/kic.h"
#include "sim/devices/wrapper/mailbox.h"

namespace sim {

/// Everything around an Ulmex coprocessor's core: the Corvo block, the interrupt controller, the
/// mailbox, and the power switch.
///
/// A core that has marked itself stopped loses power at its next WFI, and so do these blocks. The
/// next message from the host starts it again at its reset entry.
class Wrapper {
 public:
  static constexpr uint64_t kSize = 0x80000;

  /// Maps itself on the core's bus and wires the core's lines. The Corvo block lies just below.
  Wrapper(Core& core, uint64_t base, bool core_has_retention);

  uint64_t base() const { return base_; }
  uint64_t corvo_base() const { return base_ - ulmex::corvo::kWindowSize; }

  /// A cold start, with no messages left over.
  void PowerOn(uint64_t entry, unsigned exception_level = 1);
  void PowerOff();

  bool IsAsleep() const { return asleep_; }
  /// Ends a sleep without a message.
  void Wake();

  RegisterFile corvo;
  Kic kic;
  Mailbox mailbox;
  /// For the board's other blocks in the same power domain.
  std::function<void()> on_power_loss;

 private:
  bool IsStopped() const;
  void UpdateCoreLines();
  void SleepOnceIdle();
  void CutPower();

  Core& core_;
  uint64_t base_;
  uint64_t entry_ = 0;
  unsigned exception_level_ = 1;
  bool asleep_ = false;
  Timer falling_asleep_;
  Timer waking_;
};

}  // namespace sim
