// A sensor's four reporting channels: whether it is on, its power mode, its sample interval and
// its batch interval. Each keeps the time spent in each of its states and how often each was
// entered, and the host reads them through the reporting endpoint.
//
// The sensor sets the states from its run loop; the reporting work loop reads them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "lumo/sensors/values/power_log.h"

namespace lumo {

class SensorStateChannels {
 public:
  enum OnOff : uint32_t { kOff = 0, kOn = 1 };
  enum PowerState : uint32_t { kPowerOff = 0, kPowerLowNoise = 1, kPowerLowPower = 2 };
  /// Room for the chip's intervals and "off".
  static constexpr size_t kMaxIntervals = 12;

  /// Adds the four groups under keys `key` to `key` + 3, for the service `name`. Blocks until the
  /// host has seen them; without a reporting buffer the channels only count.
  void create(uint64_t key, const char* name, std::span<const uint32_t> intervals);

  // Before create, these change nothing.
  void setOnOff(OnOff state) {
    if (onOff_) {
      onOff_->setState(state);
    }
  }
  void setPowerMode(PowerState state) {
    if (powerMode_) {
      powerMode_->setState(state);
    }
  }
  void setSampleInterval(uint32_t us) {
    if (sampleInterval_) {
      sampleInterval_->selectByValue(us);
    }
  }
  void setBatchInterval(uint32_t us) {
    if (batchInterval_) {
      batchInterval_->selectByValue(us);
    }
  }

 private:
  std::array<PowerLog::StateRecord, 2> onOffStates_{};
  std::array<PowerLog::StateRecord, 3> powerModeStates_{};
  std::array<uint32_t, kMaxIntervals> intervals_{};
  std::array<PowerLog::StateRecord, kMaxIntervals + 1> intervalStates_{};
  std::array<PowerLog::StateRecord, 11> batchStates_{};
  std::optional<PowerLog> onOff_;
  std::optional<PowerLog> powerMode_;
  std::optional<PowerLog> sampleInterval_;
  std::optional<PowerLog> batchInterval_;
};

}  // namespace lumo
