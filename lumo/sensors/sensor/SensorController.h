// The clients of one sensor: what each asked for, which of them a sample is due to, and the one
// interval and batch that the chip is to run at for all of them.
//
// Runs on the sensor's run loop.
#pragma once

#include <array>
#include <cstdint>

#include "lumo/kalp/KalpService.h"

namespace lumo {

struct SensorClient {
  const void* client = nullptr;  // null: a free entry
  uint32_t interval = 0;         // µs; 0: not sampling
  uint32_t batch = 0;            // µs; 0: none
  uint32_t referenceInterval = 0;
  uint64_t nextDue = 0;  // µs of the always-on timebase
  bool enabled = true;
  bool isHost = false;
};

class SensorController {
 public:
  static constexpr size_t kCapacity = 8;

  /// The client's entry, a free one on first use. A ninth client stops the firmware.
  SensorClient& take(KalpClient client);
  SensorClient* find(const void* client);

  /// The smallest interval of the enabled clients that sample; 0 when none does.
  uint32_t effectiveInterval() const;
  /// The smallest of max(batch, interval) over those that batch, else the effective interval.
  uint32_t effectiveBatch() const;

  /// Sets the client's interval, keeping its deliveries in phase with the chip's `applied` one.
  void setInterval(SensorClient& entry, uint32_t interval, uint32_t applied);
  /// The chip's interval became `applied`: every client's next due time moves by half the change.
  void rephase(uint32_t applied);

  /// Whether a sample taken at `t` is due to this entry, and if so the next one's time.
  bool claimDue(SensorClient& entry, uint64_t t);

  std::array<SensorClient, kCapacity>& entries() { return entries_; }

 private:
  std::array<SensorClient, kCapacity> entries_;
};

}  // namespace lumo
