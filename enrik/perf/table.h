// The performance drivers: the SoC's sources of traffic, and what each does to the levels.
#pragma once

#include <optional>

#include "enrik/board.h"
#include "enrik/energy/hub.h"
#include "enrik/energy/model.h"
#include "enrik/rules/threshold.h"

namespace enrik {

/// What sampling works out for a driver. Bandwidths are in MiB/s, rates in MHz and ratios in
/// percent.
enum Metric : uint8_t {
  kReadBandwidth,
  kWriteBandwidth,
  kDramBandwidth,
  kDevicePower,  // milliwatts
  kMissRatio,
  kStallFrequency,  // this pair and the next: for reading and for writing, where there are two
  kSecondStallFrequency,
  kStallRatio,
  kSecondStallRatio,
  kFillRate,  // this and the next: per 100 microseconds
  kRequestRate,
  kMetrics,
};

struct MetricHistogram {
  Metric metric;
  Histogram histogram;
};

/// What ties a driver to one cluster. The host can change all of it.
struct ClusterPolicy {
  enum Direction { kTotal, kRead, kWrite, kDirections };

  /// The least level, by the value with which the driver is on.
  struct Constraint {
    uint32_t levels[10];
    bool is_resettable = false;  // the host's setting ends with the mode
  };

  bool exists() const {
    return bandwidth[kTotal] || bandwidth[kRead] || bandwidth[kWrite] || stall || constraint;
  }

  std::optional<Threshold> bandwidth[kDirections] = {};
  std::optional<Threshold> stall = {};  // of the stall frequency on "SOC", the fill rate on "DCS"
  std::optional<Constraint> constraint = {};
};

struct DriverRecord {
  enum Kind : uint8_t {
    kPlain,
    kCpuGroup,
    kFirstCpu,  // the CPU clusters and the GPU are switched by their hardware requests
    kSecondCpu,
    kGpu,
    kStalling,
  };

  static constexpr uint8_t kNoGroup = 0xff;

  bool is_cpu_cluster() const { return kind == kFirstCpu || kind == kSecondCpu; }
  bool has_clocks() const { return clocks[0] != 0; }

  const char* name;
  Kind kind = kPlain;
  char letter = 'O';
  uint8_t event_index;
  bool has_statistics = true;
  bool may_request_bandwidth = false;

  uint8_t group = kNoGroup;     // the driver that is on while enough of its members are
  uint8_t group_threshold = 0;  // of a group: more members than this
  uint8_t input = 0;            // of its hardware request

  uint8_t clock_cluster = 0;
  uint16_t clocks[abi::kLevels] = {};  // MHz

  EnergySource energy_source = EnergySource::kNone;
  std::optional<board::Meter> meter = {};
  std::span<ModelledDevice> model = {};  // in place of a meter

  ClusterPolicy policies[abi::kClusters] = {};
  std::span<const MetricHistogram> histograms = {};
  std::span<const Histogram> request_histograms = {};  // read, then write
  const Histogram* clock_histogram = nullptr;

  /// Of the traffic counters: two for reading, two for writing and two at the DRAM's ports.
  static constexpr uint8_t kNoCounter = 0xff;
  uint8_t counters[6] = {};
};

struct RealTimeThresholds {
  uint32_t read;  // MB/s; 0 is unused
  uint32_t write;
  uint32_t total;
};

using RealTimeLevels = std::array<RealTimeThresholds, abi::kLevels>;

struct PerformanceTable {
  DriverRecord drivers[board::kDrivers];

  uint32_t sampling_period_us;
  uint32_t request_queue_depth;
  uint32_t sampling_mask;  // a set bit keeps a driver from being sampled
  uint32_t counter_mask;   // a set bit adds its miss, fill and stall counters

  Threshold dram_load;
  std::span<ModelledDevice> dram_controller;

  std::optional<RealTimeLevels> real_time[abi::kClusters];
  /// While this driver is on, more reading than this needs the fabric's top level.
  board::DriverIndex urgent_driver;
  uint32_t urgent_read;
};

extern PerformanceTable table;

/// Some boards' GPU has a second port, on the counters of a driver that has no traffic.
void UseAlternativeGpuCounters();

}  // namespace enrik
