// The drivers' running state.
//
// Three locks, outermost first: the performance lock, which is that of "pm_work" and guards all
// that is here; that of "pm_rt_work", for the real-time requests; and the arbiter's.
#pragma once

#include "enrik/abi/events.h"
#include "enrik/perf/arbiter.h"
#include "enrik/perf/table.h"
#include "enrik/rules/clock_grant.h"
#include "ulmex/kernel/timer.h"
#include "ulmex/kernel/workloop.h"

namespace enrik {

extern ULX_workloop performance_loop;
extern ULX_workloop real_time_loop;

struct PerformanceGuard : ULX_workloop_guard {
  PerformanceGuard() : ULX_workloop_guard(&performance_loop) {}
};

struct RealTimeGuard : ULX_workloop_guard {
  RealTimeGuard() : ULX_workloop_guard(&real_time_loop) {}
};

struct Driver {
  /// Counters as they stood at one moment.
  struct Snapshot {
    uint64_t ticks;  // 0: none has been taken
    uint64_t read_bytes;
    uint64_t written_bytes;
    uint64_t dram_bytes;
    uint64_t nanojoules;
    uint64_t cycles;
    uint64_t stalls[2];  // each as a part of the same `busy`
    uint64_t busy[2];
    uint64_t misses;
    uint64_t accesses;
    uint64_t fills;
    uint64_t requests;
  };

  struct BandwidthInput {
    Driver* driver;
    uint8_t input;  // 0: free
    uint16_t read;
    uint16_t write;
    ULX_workitem work;
  };

  struct Clock {
    uint8_t input;  // 0: none
    ClockGrant grant;
    uint8_t level;  // at this moment of the dithering
    _ulx_timer_call timer;
    ULX_workitem request_work;
    ULX_workitem timer_work;
  };

  board::DriverIndex index() const;
  uint32_t bit() const { return base::Bit(index()); }
  DriverRecord& record() const { return table.drivers[index()]; }
  uint32_t EventCode(abi::event::Driver which) const {
    return abi::event::OfDriver(record().event_index, which);
  }

  uint8_t on;  // 0, or its own performance state
  uint64_t switched_at;
  bool is_group;
  uint8_t members_on;
  ULX_workitem hardware_work;

  uint8_t slots[abi::kClusters];
  uint8_t evaluated[abi::kClusters];  // the levels that its measured load calls for

  bool is_sampled;
  Snapshot snapshot;
  uint32_t metrics[kMetrics];

  BandwidthInput bandwidth_inputs[2];
  bool request_is_pending;
  uint64_t request_ticks;
  Clock clock;
};

extern Driver drivers[board::kDrivers];

inline board::DriverIndex Driver::index() const {
  return static_cast<board::DriverIndex>(this - drivers);
}

/// By the id that the host uses; null if there is none.
Driver* FindDriver(uint32_t id);

void SetUpDrivers();

// These return the clusters that need arbitrating.
ClusterMask enrik_driver_switch(Driver& driver, uint8_t value);
/// Puts the driver's wishes into its slots.
ClusterMask UpdateWishes(Driver& driver);

/// Lets the hardware and the host switch drivers, or switches them all off.
void EnableDrivers(bool on);

}  // namespace enrik
