/*
 * Keeps the on or off state of a row of power domains behind registers. A valid write is only
 * queued and starts the one timer; `Finish` then applies the queue in the order written, so off
 * followed by on within one wait switches a domain twice. `Switch` is the single place where the
 * state changes and `on_switch` is told.
 */
#include "sim/devices/power_domains/power_domains.h"

#include <algorithm>

namespace sim {

PowerDomains::PowerDomains(Clock& clock, uint32_t count)
    : clock_(clock), on_(count, true), written_(count, 0), timer_(clock, [this] { Finish(); }) {}

uint64_t PowerDomains::Read(uint64_t offset, unsigned) {
  const uint64_t domain = offset / kStride;
  if (offset % kStride != 0 || domain >= count()) {
    return 0;
  }
  // The low byte shows the present state, the rest the last request: with 0x3F0 written and the
  // domain still on, this reads 0x3FF.
  return (written_[domain] & ~0xFFu) | (on_[domain] ? 0xFF : 0x00);
}

void PowerDomains::Write(uint64_t offset, unsigned, uint64_t value) {
  const uint64_t domain = offset / kStride;
  if (offset % kStride != 0 || domain >= count() || (value != kRequestOn && value != kRequestOff)) {
    return;
  }
  written_[domain] = static_cast<uint32_t>(value);
  changes_.push_back({static_cast<uint32_t>(domain), value == kRequestOn});
  timer_.Start(kSwitchTime);
}

void PowerDomains::Finish() {
  for (const Change& change : changes_) {
    if (on_[change.domain] != change.on) {
      ++switches_;
      clock_.Trace("pmu", "domain {} {}", change.domain, change.on ? "on" : "off");
      Switch(change.domain, change.on);
    }
  }
  changes_.clear();
}

// These switches are not counted in `switches_`, and queued changes stay queued.
void PowerDomains::AllOn() {
  for (uint32_t domain = 0; domain < count(); ++domain) {
    if (!on_[domain]) {
      Switch(domain, true);
    }
  }
}

void PowerDomains::LosePower() {
  timer_.Cancel();
  changes_.clear();
  std::ranges::fill(written_, 0);
  AllOn();
}

void PowerDomains::Switch(uint32_t domain, bool on) {
  on_[domain] = on;
  if (on_switch) {
    on_switch(domain, on);
  }
}

}  // namespace sim
