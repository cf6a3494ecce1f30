// The activity engine's alarm table, which the host arms and clears with its SetAlarm command:
// one duration per trigger, all ones meaning disarmed, and the two flags that triggers 20 and 21
// stand for.
#pragma once

#include <cstdint>

#include "lumo/abi/motion.h"

namespace lumo::wistra {

struct AlarmTable {
  static constexpr uint64_t kDisarmed = ~uint64_t{0};

  AlarmTable() {
    for (uint64_t& duration : durations) {
      duration = kDisarmed;
    }
  }

  /// Whether any condition is armed.
  bool armed() const {
    for (uint64_t duration : durations) {
      if (duration != kDisarmed) {
        return true;
      }
    }
    return false;
  }

  uint64_t durations[motion::kAlarmTriggers];
  bool flag20 = false;
  bool flag21 = false;
};

}  // namespace lumo::wistra
