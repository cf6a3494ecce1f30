// The parameter group "PM". An id says where in the performance table its value lies.

#include "enrik/host/parameters.h"

#include <array>
#include <cctype>
#include <cstdio>

#include "enrik/perf/requests.h"
#include "enrik/perf/sampling.h"

namespace enrik {
namespace {

using base::Field;

constexpr Field kClass{.shift = 28, .width = 4};
enum Class : uint32_t { kMasks, kDram, kOfDriver };

constexpr Field kWhichMask{.shift = 24, .width = 4};

namespace dram_id {
constexpr Field kMetric{.shift = 24, .width = 4};
constexpr Field kPoint{.shift = 20, .width = 4};
constexpr Field kField{.shift = 16, .width = 4};
}  // namespace dram_id

namespace driver_id {
constexpr Field kDriver{.shift = 24, .width = 4};
constexpr Field kMetric{.shift = 20, .width = 4};
constexpr Field kDirection{.shift = 16, .width = 4};  // of a constraint: the on value
constexpr Field kCluster{.shift = 12, .width = 4};
constexpr Field kPoint{.shift = 8, .width = 4};
constexpr Field kField{.shift = 4, .width = 4};
}  // namespace driver_id

enum ParameterMetric : uint32_t {
  kConstraint = 2,
  kRealTimeRead,
  kRealTimeWrite,
  kRealTimeTotal,
  kBandwidth,
  kStalls,
  kFills
};
constexpr const char* kMetricNames[] = {nullptr,
                                        nullptr,
                                        "constraint",
                                        "rt-rd-bw-threshold",
                                        "rt-wr-bw-threshold",
                                        "rt-rdwr-bw-threshold",
                                        "bw-threshold",
                                        "stall-freq-threshold",
                                        "l2c-fill-rate-threshold"};

enum ThresholdField : uint32_t { kUpLevel, kUpDebounce, kDownLevel, kDownDebounce };
constexpr std::pair<const char*, uint32_t Threshold::Point::*> kFields[] = {
    {"up-level", &Threshold::Point::up_level},
    {"up-debounce", &Threshold::Point::up_debounce},
    {"down-level", &Threshold::Point::down_level},
    {"down-debounce", &Threshold::Point::down_debounce}};

/// The ids that this board offers. Which they are is our choice; all name a record that exists.
struct IdList {
  constexpr IdList() {
    using namespace board;
    Add(kClass(kMasks) | kWhichMask(0));
    Add(kClass(kMasks) | kWhichMask(1));
    for (uint32_t point = 1; point < abi::kLevels; ++point) {
      for (const uint32_t metric : {kRealTimeRead, kRealTimeWrite, kRealTimeTotal}) {
        Add(kClass(kDram) | dram_id::kMetric(metric) | dram_id::kPoint(point));
      }
    }
    AddThreshold(kClass(kDram) | dram_id::kMetric(kBandwidth), dram_id::kPoint, dram_id::kField);
    AddThreshold(kCpu, kBandwidth, kSocCluster);
    AddThreshold(kCpu, kBandwidth, kDcsCluster);
    AddThreshold(kPcpu, kStalls, kSocCluster);
    AddThreshold(kPcpu, kFills, kDcsCluster);
    AddThreshold(kGpu, kBandwidth, kSocCluster);
    AddThreshold(kGpu, kBandwidth, kSocCluster, ClusterPolicy::kRead);
    AddThreshold(kGpu, kBandwidth, kDcsCluster);
    AddThreshold(kVdec, kBandwidth, kSocCluster);
    AddThreshold(kTensa, kBandwidth, kDcsCluster);
    for (uint32_t on_value = 1; on_value <= 9; ++on_value) {
      Add(OfDriver(kGpu, kConstraint, kSocCluster, on_value));
    }
  }

  static constexpr uint32_t OfDriver(uint32_t driver, uint32_t metric, uint32_t cluster,
                                     uint32_t direction) {
    using namespace driver_id;
    return kClass(kOfDriver) | kDriver(driver) | kMetric(metric) | kCluster(cluster) |
           kDirection(direction);
  }

  constexpr void Add(uint32_t id) { ids[count++] = id; }

  /// The top level has no way up, and the bottom none down.
  constexpr void AddThreshold(uint32_t id, Field point, Field field) {
    for (uint32_t level = 0; level + 1 < abi::kLevels; ++level) {
      Add(id | point(level) | field(kUpLevel));
      Add(id | point(level) | field(kUpDebounce));
      Add(id | point(level + 1) | field(kDownLevel));
      Add(id | point(level + 1) | field(kDownDebounce));
    }
  }

  constexpr void AddThreshold(board::DriverIndex driver, uint32_t metric, uint32_t cluster,
                              uint32_t direction = ClusterPolicy::kTotal) {
    AddThreshold(OfDriver(driver, metric, cluster, direction), driver_id::kPoint,
                 driver_id::kField);
  }

  std::array<uint32_t, 100> ids = {};
  size_t count = 0;
};

constexpr IdList kIds;

uint32_t* FindDramParameter(uint32_t id) {
  using namespace dram_id;
  if (kMetric.Get(id) == kBandwidth) {
    return &(table.dram_load.points[kPoint.Get(id)].*kFields[kField.Get(id)].second);
  }
  RealTimeThresholds& thresholds = (*table.real_time[board::kDcsCluster])[kPoint.Get(id)];
  return kMetric.Get(id) == kRealTimeRead    ? &thresholds.read
         : kMetric.Get(id) == kRealTimeWrite ? &thresholds.write
                                             : &thresholds.total;
}

uint32_t* FindDriverParameter(uint32_t id) {
  using namespace driver_id;
  ClusterPolicy& policy = table.drivers[kDriver.Get(id)].policies[kCluster.Get(id)];
  if (kMetric.Get(id) == kConstraint) {
    return policy.constraint ? &policy.constraint->levels[kDirection.Get(id)] : nullptr;
  }
  std::optional<Threshold>& threshold =
      kMetric.Get(id) == kBandwidth ? policy.bandwidth[kDirection.Get(id)] : policy.stall;
  return threshold ? &(threshold->points[kPoint.Get(id)].*kFields[kField.Get(id)].second) : nullptr;
}

uint32_t* Find(uint32_t id) {
  if (kClass.Get(id) == kMasks) {
    return kWhichMask.Get(id) == 0 ? &table.sampling_mask : &table.counter_mask;
  }
  return kClass.Get(id) == kDram ? FindDramParameter(id) : FindDriverParameter(id);
}

void NameDramParameter(uint32_t id, char* name, size_t size) {
  using namespace dram_id;
  const char* metric = kMetricNames[kMetric.Get(id)];
  if (kMetric.Get(id) == kBandwidth) {
    snprintf(name, size, "pm-dcs-%s-%s-%s", metric, kPointNames[kPoint.Get(id)],
             kFields[kField.Get(id)].first);
  } else {
    snprintf(name, size, "pm-dcs-%s-%s", metric, kPointNames[kPoint.Get(id)]);
  }
}

void NameDriverParameter(uint32_t id, char* name, size_t size) {
  using namespace driver_id;
  const char* driver = table.drivers[kDriver.Get(id)].name;
  const char* metric = kMetricNames[kMetric.Get(id)];
  const char* cluster = board::kDomains[kCluster.Get(id)].name;
  const char* point = kPointNames[kPoint.Get(id)];
  const char* field = kFields[kField.Get(id)].first;
  const uint32_t direction = kDirection.Get(id);
  if (kMetric.Get(id) == kConstraint) {
    snprintf(name, size, "pm-%s-%s-p%u-%s", driver, metric, direction, cluster);
  } else if (direction == ClusterPolicy::kTotal) {
    snprintf(name, size, "pm-%s-%s-%s-%s-%s", driver, metric, cluster, point, field);
  } else {
    snprintf(name, size, "pm-%s-%s-%s-%s-%s-%s", driver,
             direction == ClusterPolicy::kRead ? "read" : "write", metric, cluster, point, field);
  }
}

void enrik_pm_param_name(uint32_t id, char* name, size_t size) {
  if (kClass.Get(id) == kMasks) {
    snprintf(name, size, "%s",
             kWhichMask.Get(id) == 0 ? "pm-device-sampling-mask" : "pm-device-counter-mask");
  } else {
    kClass.Get(id) == kDram ? NameDramParameter(id, name, size)
                            : NameDriverParameter(id, name, size);
  }
  for (; *name != '\0'; ++name) {
    *name = tolower(*name);
  }
}

uint32_t enrik_pm_param_get(uint32_t id) {
  const uint32_t* value = Find(id);
  return value != nullptr ? *value : abi::parameter::kRefused;
}

void ApplySamplingMask() {
  table.sampling_mask &= base::LowBits(board::kDrivers);
  for (Driver& driver : drivers) {
    enrik_driver_sampling(driver, driver.on != 0 && (table.sampling_mask & driver.bit()) == 0);
  }
  const RealTimeGuard guard;
  enrik_arbitrate(kAllClusters);
}

uint32_t enrik_pm_param_set(uint32_t id, uint32_t value) {
  uint32_t* parameter = Find(id);
  if (parameter == nullptr) {
    return abi::parameter::kRefused;
  }
  const PerformanceGuard guard;
  *parameter = value;
  if (parameter == &table.sampling_mask) {
    ApplySamplingMask();
  }
  return *parameter;
}

}  // namespace

void AddPerformanceParameters() {
  enrik_param_group_add({"PM", 0, std::span(kIds.ids).first(kIds.count), enrik_pm_param_name,
                         enrik_pm_param_get, enrik_pm_param_set});
}

}  // namespace enrik
