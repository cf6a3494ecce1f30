#pragma once

#include <array>
#include <functional>

#include "sim/core/device.h"
#include "sim/core/signal.h"
#include "ulmex/abi/wrapper_registers.h"

namespace sim {

/// The wrapper block's first page: the interrupt controller, and the configuration registers, which
/// are plain storage. Every input is a level, and acknowledging one masks it.
class Kic : public RegisterFile {
 public:
  Kic();

  /// The input for an interrupt number such as 0x10065.
  Signal& Input(uint32_t number);
  bool IsMasked(uint32_t external_line) const;

  /// Raises the FIQ, and keeps it up.
  void RequestCrashLog();
  void LosePower();

  Signal irq;
  Signal fiq;
  /// A wrapper line has its mask in the device that drives it.
  std::function<void(uint32_t line)> on_wrapper_line_acknowledged;

 private:
  using Words = std::array<uint32_t, ulmex::kic::kMaskWords>;

  void DefineSetAndClear(base::Register32 set, base::Register32 clear, uint32_t& bits);
  /// The most urgent interrupt, or 0.
  uint32_t Pending() const;
  uint32_t Acknowledge();
  void Reset();
  void Update() { irq.Set(Pending() != 0); }

  std::array<Signal, ulmex::kic::kExternalLines> external_;
  std::array<Signal, ulmex::kic::kWrapperLines> wrapper_;
  std::array<Signal, ulmex::kic::kTimers> timers_;

  Words levels_{};
  Words software_{};
  Words masks_{};
  std::array<uint32_t, ulmex::kic::kTimers> timer_masks_{};
};

}  // namespace sim
