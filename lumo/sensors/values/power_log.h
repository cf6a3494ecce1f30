// The time spent in each of a few power states, and how often each was entered. The owner sets
// the state from its run loop; the I/O report reads it.
#pragma once

#include <cstdint>
#include <span>

namespace lumo {

class PowerLog {
 public:
  struct StateRecord {
    uint32_t ticks;
    uint32_t entries;
  };
  using Clock = uint64_t (*)();

  /// `thresholds` descend; `states` has a record for each state.
  PowerLog(Clock clock, std::span<StateRecord> states, std::span<const uint32_t> thresholds,
           uint32_t defaultState);

  void reset();
  void setState(uint32_t state);
  /// The state's record, with the time up to now accounted.
  StateRecord read(uint32_t index);
  /// 0 picks the default state; else the first threshold at or below `value` gives the state.
  void selectByValue(uint32_t value);

  uint32_t state() const { return current_; }

 private:
  void account();

  Clock clock_;
  std::span<StateRecord> states_;
  std::span<const uint32_t> thresholds_;
  uint32_t defaultState_;
  uint64_t lastChange_ = 0;
  uint32_t current_ = 0;
};

}  // namespace lumo
