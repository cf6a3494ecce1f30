/*
 * Keeps virtual time by running due timers in order and moving the clock up to each; while a core
 * has its turn, the time comes from its slice.
 */
#include "sim/core/clock.h"

namespace sim {

void Clock::EndSlice() {
  now_ = Now();
  running_ = nullptr;
}

void Clock::AdvanceTo(Time moment) {
  while (NextEvent() <= std::max(moment, now_)) {
    Timer& timer = *timers_.begin()->second;
    now_ = std::max(now_, timer.deadline_);
    // Cancelled before the action runs, so that the action can start the same timer again.
    timer.Cancel();
    timer.action_();
  }
  now_ = std::max(now_, moment);
}

void Clock::PrintTrace(std::string_view source, std::string_view text) const {
  fmt::print(stderr, "[{:12.6f}] {}: {}\n", ToSeconds(Now()), source, text);
}

void Timer::StartAt(Time moment) {
  Cancel();
  deadline_ = moment;
  entry_ = clock_.timers_.emplace(moment, this);
  running_ = true;
  if (clock_.running_ != nullptr) {
    clock_.running_->end = std::min(clock_.running_->end, moment);
  }
}

void Timer::Cancel() {
  if (running_) {
    clock_.timers_.erase(entry_);
    running_ = false;
  }
}

}  // namespace sim
