#include "lumo/sensors/values/power_log.h"

#include <algorithm>

#include "lumo/kalp/log.h"

namespace lumo {

PowerLog::PowerLog(Clock clock, std::span<StateRecord> states, std::span<const uint32_t> thresholds,
                   uint32_t defaultState)
    : clock_(clock),
      states_(states),
      thresholds_(thresholds),
      defaultState_(defaultState),
      current_(defaultState) {}

void PowerLog::reset() {
  std::ranges::fill(states_, StateRecord{});
  lastChange_ = clock_();
  if (current_ < states_.size()) {
    ++states_[current_].entries;
  }
}

void PowerLog::account() {
  const uint64_t now = clock_();
  if (current_ < states_.size()) {
    states_[current_].ticks += static_cast<uint32_t>(now - lastChange_);
  }
  lastChange_ = now;
}

void PowerLog::setState(uint32_t state) {
  account();
  if (state != current_ && state < states_.size()) {
    current_ = state;
    ++states_[current_].entries;
  }
}

PowerLog::StateRecord PowerLog::read(uint32_t index) {
  if (states_.empty()) {
    Kalp_assert_fail("powerlog", __LINE__, index);
  }
  account();
  return index < states_.size() ? states_[index] : StateRecord{};
}

void PowerLog::selectByValue(uint32_t value) {
  if (states_.empty()) {
    return;
  }
  const uint32_t last = static_cast<uint32_t>(states_.size() - 1);
  uint32_t state = defaultState_;
  if (value != 0) {
    const auto found = std::ranges::find_if(thresholds_, [&](uint32_t t) { return t <= value; });
    state = found == thresholds_.end() ? last : static_cast<uint32_t>(found - thresholds_.begin());
    if (state == defaultState_) {
      state = last;
    }
  }
  setState(state);
}

}  // namespace lumo
