// A power-management unit's power-state registers, 8 bytes a domain: the low byte reads 0xFF
// while the domain is on and 0x00 while it is off; 0x3FF asks for on, 0x3F0 for off. A change
// takes a moment. All domains start on.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/core/clock.h"
#include "sim/core/device.h"

namespace sim {

class PowerDomains : public Device {
 public:
  static constexpr uint32_t kRequestOn = 0x3FF;
  static constexpr uint32_t kRequestOff = 0x3F0;
  static constexpr uint64_t kStride = 8;
  static constexpr Time kSwitchTime = 10 * kMicrosecond;

  PowerDomains(Clock& clock, uint32_t count);

  uint64_t Read(uint64_t offset, unsigned bytes) override;
  void Write(uint64_t offset, unsigned bytes, uint64_t value) override;

  uint32_t count() const { return static_cast<uint32_t>(on_.size()); }
  /// The bytes of its register block.
  uint64_t bytes() const { return count() * kStride; }
  bool IsOn(uint32_t domain) const { return on_.at(domain); }
  /// As a resume does.
  void AllOn();
  /// Every domain on, with no switch under way and nothing asked, as at power-on.
  void LosePower();
  /// Told whenever a domain has switched.
  std::function<void(uint32_t domain, bool on)> on_switch;
  uint32_t switches() const { return switches_; }

 private:
  struct Change {
    uint32_t domain;
    bool on;
  };

  void Finish();
  void Switch(uint32_t domain, bool on);

  Clock& clock_;
  std::vector<bool> on_;
  std::vector<uint32_t> written_;
  std::vector<Change> changes_;
  Timer timer_;
  uint32_t switches_ = 0;
};

}  // namespace sim
