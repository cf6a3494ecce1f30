// Virtual time. Nothing in the simulator looks at the wall clock, so a run repeats exactly.
#pragma once

#include <fmt/core.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string_view>

namespace sim {

/// A moment or a duration, in cycles. A core runs one instruction a cycle.
using Time = uint64_t;

inline constexpr Time kTick = 20;  // of the 24 MHz timebase
inline constexpr Time kMicrosecond = 24 * kTick;
inline constexpr Time kMillisecond = 1000 * kMicrosecond;
inline constexpr Time kSecond = 1000 * kMillisecond;
inline constexpr Time kNever = UINT64_MAX;

constexpr double ToSeconds(Time time) { return static_cast<double>(time) / kSecond; }
constexpr Time FromSeconds(double seconds) { return static_cast<Time>(seconds * kSecond + 0.5); }

class Timer;

class Clock {
 public:
  Clock() = default;
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;

  /// Moves with the instructions of the running core, and never backwards.
  Time Now() const { return running_ != nullptr ? std::max(now_, running_->now) : now_; }
  uint64_t Ticks() const { return Now() / kTick; }

  /// Prints a line with the time on stderr, if tracing is on.
  template <typename... Arguments>
  void Trace(std::string_view source, fmt::format_string<Arguments...> format,
             Arguments&&... arguments) const {
    if (tracing_) {
      PrintTrace(source, fmt::format(format, std::forward<Arguments>(arguments)...));
    }
  }
  void SetTracing(bool on) { tracing_ = on; }

  // The rest is for what drives the clock: the chip, and the native machine.

  /// A core's turn. Starting a timer that falls within it cuts it short.
  struct Slice {
    Time now;
    Time end;
  };
  void BeginSlice(Slice& slice) { running_ = &slice; }
  void EndSlice();

  Time NextEvent() const { return timers_.empty() ? kNever : timers_.begin()->first; }
  /// Runs every timer that is due by `moment`, in order.
  void AdvanceTo(Time moment);

 private:
  friend class Timer;
  using Timers = std::multimap<Time, Timer*>;

  void PrintTrace(std::string_view source, std::string_view text) const;

  Time now_ = 0;
  Slice* running_ = nullptr;
  Timers timers_;
  bool tracing_ = false;
};

/// Calls its action once, when its moment comes. Timers due together run in the order they were
/// started. The action runs between instructions, never inside a register access, so `Start(0)` is
/// how a model hands work to the host.
class Timer {
 public:
  Timer(Clock& clock, std::function<void()> action) : clock_(clock), action_(std::move(action)) {}
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer() { Cancel(); }

  /// Starting a running timer moves it.
  void Start(Time delay) { StartAt(clock_.Now() + delay); }
  void StartAt(Time moment);
  void Cancel();

  bool IsRunning() const { return running_; }
  /// When it is, or last was, due. The action may run a few instructions later than that, so a
  /// periodic model keeps its rate with `StartAt(deadline() + period)`.
  Time deadline() const { return deadline_; }

 private:
  friend class Clock;

  Clock& clock_;
  std::function<void()> action_;
  Clock::Timers::iterator entry_;
  Time deadline_ = 0;
  bool running_ = false;
};

}  // namespace sim
