/*
 * Queues each valid request for a power domain and carries it out a moment later. Write records
 * the change and starts the timer, Finish applies what has gathered in arrival order and tells
 * on_switch.
 */
#include "sim/devices/tensa_engine/power_domains.h"

namespace sim {

PowerDomains::PowerDomains(Clock& clock) : clock_(clock), timer_(clock, [this] { Finish(); }) {}

uint64_t PowerDomains::Read(uint64_t offset, unsigned) {
  const uint64_t domain = offset / 8;
  if (offset % 8 != 0 || domain >= kDomains) {
    return 0;
  }
  // The upper bits echo the last request and the low byte the real state: after 0x3FF, a domain
  // that is still off reads 0x300.
  return (written_[domain] & ~0xFFu) | (on_[domain] ? 0xFF : 0x00);
}

void PowerDomains::Write(uint64_t offset, unsigned, uint64_t value) {
  const uint64_t domain = offset / 8;
  if (offset % 8 != 0 || domain >= kDomains || (value != kRequestOn && value != kRequestOff)) {
    return;
  }
  written_[domain] = static_cast<uint32_t>(value);
  changes_.push_back({static_cast<uint32_t>(domain), value == kRequestOn});
  timer_.Start(kSwitchTime);
}

void PowerDomains::Finish() {
  for (const Change& change : changes_) {
    if (on_[change.domain] != change.on) {
      on_[change.domain] = change.on;
      ++switches_;
      clock_.Trace("pmu", "domain {} {}", change.domain, change.on ? "on" : "off");
      if (on_switch) {
        on_switch(change.domain, change.on);
      }
    }
  }
  changes_.clear();
}

// Skips the queue and the delay, and leaves switches_ as it was.
void PowerDomains::AllOn() {
  for (uint32_t domain = 0; domain < kDomains; ++domain) {
    if (!on_[domain]) {
      on_[domain] = true;
      if (on_switch) {
        on_switch(domain, true);
      }
    }
  }
}

}  // namespace sim
