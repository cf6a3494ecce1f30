// The ISP's six timers, a block of registers 0x20 bytes apart each, with an interrupt line each.
//
// A timer counts the 24 MHz timebase divided by (divider + 1) (the divider is bits 7:0 of its
// configuration). When the count reaches the target it sets bit 4 of its interrupt status and,
// with auto-reload, starts again from 0 at that very moment, so that expiries keep their rate;
// without it, the count stops at the target. A target below the count is met after the count
// wraps at 2^32. Disabling holds the count; the clear bit of the control register (self-clearing)
// restarts it from 0.
//
// In trigger mode an enabled timer waits for an edge on its selected trigger input (bits 24:20;
// bit 25 set picks the falling edge, clear the rising one); each such edge starts the count from
// 0. Without auto-reload it then waits for the next edge after its expiry.
//
// Status bits stay until written with 1, and a line is up while its timer has a status bit that
// is also enabled. Only bit 4 has an event behind it here; the others can be raised by a test.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "sim/core/clock.h"
#include "sim/core/device.h"
#include "sim/core/signal.h"

namespace sim {

class IspTimers final : public Device {
 public:
  static constexpr unsigned kTimers = 6;
  static constexpr uint64_t kStride = 0x20;
  static constexpr uint64_t kBytes = kTimers * kStride;
  static constexpr unsigned kTriggerInputs = 32;
  /// The interrupt-status bit of an expiry.
  static constexpr uint32_t kExpired = 1u << 4;

  explicit IspTimers(Clock& clock);
  ~IspTimers() override;

  uint64_t Read(uint64_t offset, unsigned bytes) override;
  void Write(uint64_t offset, unsigned bytes, uint64_t value) override;

  /// One per timer.
  std::array<Signal, kTimers> lines;
  /// The sensors' and strobes' signals that start a timer in trigger mode.
  std::array<Signal, kTriggerInputs> triggers;

  /// For tests: how often the timer has expired, and a status bit to raise.
  uint64_t expiries(unsigned timer) const;
  void RaiseStatus(unsigned timer, uint32_t bits);

  /// Every timer stopped and its registers at 0.
  void LosePower();

 private:
  class Unit;

  Unit& At(uint64_t offset, unsigned bytes, uint64_t& within);
  void OnTrigger(unsigned input, bool level);

  std::array<std::unique_ptr<Unit>, kTimers> units_;
};

}  // namespace sim
