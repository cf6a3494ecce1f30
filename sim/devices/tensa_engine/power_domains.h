// The power-management unit's power-state registers, 8 bytes a domain: the low byte reads 0xFF
// while the domain is on and 0x00 while it is off; 0x3FF asks for on, 0x3F0 for off. A change
// takes a moment. All domains start on.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "sim/core/clock.h"
#include "sim/core/device.h"

namespace sim {

class PowerDomains : public Device {
 public:
  static constexpr uint32_t kDomains = 5;
  static constexpr uint32_t kRequestOn = 0x3FF;
  static constexpr uint32_t kRequestOff = 0x3F0;
  static constexpr Time kSwitchTime = 10 * kMicrosecond;

  explicit PowerDomains(Clock& clock);

  uint64_t Read(uint64_t offset, unsigned bytes) override;
  void Write(uint64_t offset, unsigned bytes, uint64_t value) override;

  bool IsOn(uint32_t domain) const { return on_.at(domain); }
  /// As a resume does.
  void AllOn();
  /// Told whenever a domain has switched.
  std::function<void(uint32_t domain, bool on)> on_switch;
  uint32_t switches() const { return switches_; }

 private:
  struct Change {
    uint32_t domain;
    bool on;
  };

  void Finish();

  Clock& clock_;
  std::array<bool, kDomains> on_{true, true, true, true, true};
  std::array<uint32_t, kDomains> written_{};
  std::vector<Change> changes_;
  Timer timer_;
  uint32_t switches_ = 0;
};

}  // namespace sim
