#include "enrik/perf/requests.h"

#include <algorithm>
#include <utility>

#include "enrik/host/endpoint.h"
#include "enrik/host/shared_buffer.h"
#include "enrik/perf/peer_requests.h"
#include "enrik/perf/sampling.h"
#include "enrik/report/events.h"
#include "enrik/soc.h"
#include "enrik/threads.h"

namespace enrik {
namespace {

using namespace abi::request;

struct Request {
  uint32_t a;
  uint32_t b;
  uint32_t cluster;
  uint32_t driver;
};

/// A request for a level is answered once the cluster has got there.
struct Completion {
  Id id;
  Cluster::FixedSlot slot;
  ClusterMask pending = 0;
};

ULX_queue_service queue;
bool has_queue = false;
ULX_workitem level_work;
constinit Completion host_level{kHostLevel, Cluster::kHostLevelSlot};
constinit Completion host_range{kHostRange, Cluster::kHostRangeSlot};

void Reply(uint64_t payload) {
  SendToHost(abi::kType(abi::Type::kPerformance) | kId.Set(payload, kId.Get(payload) + 1));
}

bool IsComplete(const Completion& completion, uint32_t cluster) {
  return clusters[cluster].HasReached(clusters[cluster].slots[completion.slot].level);
}

bool AnswerNowOrLater(Completion& completion, uint32_t cluster) {
  const bool is_complete = IsComplete(completion, cluster);
  completion.pending |= is_complete ? 0 : base::Bit(cluster);
  return is_complete;
}

void ArbitrateHostSlot(Cluster::FixedSlot slot, ClusterMask changed, uint32_t event) {
  if (changed != 0) {
    enrik_arbitrate(changed);
    EmitSlots(event, {{slot, slot, slot, slot}});
  }
}

// Each handler returns whether to reply now.

bool RegisterOffsets(const Request& request) {
  SetRequestOffsets(request.a, request.b);
  return true;
}

// Every change of mode is arbitrated, the one to kOn included: coming from kUncappedOnly, the
// wishes that it ignored must count at once, not after the next change of some slot.
bool SetMode(const Request& request) {
  if (const abi::Mode wanted{request.a}; wanted <= abi::Mode::kRealTimeOnly) {
    enrik_set_mode(wanted);
    enrik_arbitrate(kAllClusters);
  }
  return true;
}

bool SetHostLevel(const Request& request) {
  if (request.cluster >= abi::kClusters) {
    return true;
  }
  ArbitrateHostSlot(
      host_level.slot,
      SetSlot(request.cluster, host_level.slot, ValidLevel(request.cluster, request.a)),
      abi::event::kHostLevels);
  return mode != abi::Mode::kOn || AnswerNowOrLater(host_level, request.cluster);
}

bool SetHostRange(const Request& request) {
  const uint32_t index = request.cluster;
  if (index >= abi::kClusters) {
    return true;
  }
  const uint8_t floor = ValidLevel(index, request.a);
  const uint8_t top_offset = ValidLevel(index, request.b);
  const uint8_t cap = LevelCount(index) - 1 - top_offset;
  const ClusterMask cap_changed =
      std::exchange(clusters[index].cap, cap) != cap ? base::Bit(index) : 0;
  ArbitrateHostSlot(host_range.slot, SetSlot(index, host_range.slot, floor) | cap_changed,
                    abi::event::kHostFloors);
  {
    const Shared names(&abi::SharedBuffer::names);
    names->floors[index] = floor;
    names->top_offsets[index] = top_offset;
  }
  return AnswerNowOrLater(host_range, index);
}

bool SwitchDriver(const Request& request) {
  if (Driver* driver = FindDriver(request.a);
      driver != nullptr && (request.b == 0 || driver->record().kind != DriverRecord::kGpu)) {
    enrik_arbitrate(enrik_driver_switch(*driver, request.b != 0));
  }
  return true;
}

bool SwitchDriverQuietly(const Request& request) { return !SwitchDriver(request); }

bool RegisterBandwidth(const Request& request) {
  if (Driver* driver = FindDriver(request.a)) {
    RegisterBandwidthRequest(*driver, request.b);
  }
  return true;
}

bool RegisterClock(const Request& request) {
  Driver* driver = FindDriver(request.a);
  return driver == nullptr || RegisterClockRequest(*driver, request.b);
}

bool SetConstraint(const Request& request) {
  if (request.driver >= board::kDrivers || LevelCount(request.cluster) == 0) {
    return false;
  }
  Driver& driver = drivers[request.driver];
  if (auto& constraint = driver.record().policies[request.cluster].constraint) {
    std::ranges::fill(std::span(constraint->levels).subspan(1),
                      ValidLevel(request.cluster, request.a));
    enrik_arbitrate(UpdateWishes(driver));
  }
  return false;
}

bool SetPowerLimit(const Request& request) {
  if (request.a < std::size(soc::cpu_clusters)) {
    ULX_dev_control(&soc::cpu_clusters[request.a], kSet, request.b);
  }
  return false;
}

struct Handler {
  Id id;
  bool needs_mode;
  bool (*handle)(const Request&);
};

constexpr Handler kHandlers[] = {
    {kRegisterOffsets, false, RegisterOffsets}, {kSetMode, false, SetMode},
    {kHostLevel, true, SetHostLevel},           {kHostRange, true, SetHostRange},
    {kSwitchDriver, true, SwitchDriver},        {kRegisterBandwidth, false, RegisterBandwidth},
    {kRegisterClock, false, RegisterClock},     {kSwitchDriverQuietly, true, SwitchDriverQuietly},
    {kConstraint, true, SetConstraint},         {kPowerLimit, true, SetPowerLimit},
};

void enrik_pm_request(void* entry, void*) {
  const uint64_t payload = *static_cast<uint64_t*>(entry);
  const auto field = [payload](base::Field64 which) {
    return static_cast<uint32_t>(which.Get(payload));
  };
  const Request request{field(kValueA), field(kValueB), field(kCluster), field(kDriver)};
  const TracedScope scope(abi::event::kRequest,
                          {field(kId), request.cluster, request.a, request.b});
  const auto handler = std::ranges::find(kHandlers, field(kId), &Handler::id);
  if (handler != std::end(kHandlers) && (!handler->needs_mode || mode != abi::Mode::kOff) &&
      handler->handle(request)) {
    Reply(payload);
  }
}

void SendCompletions(Completion& completion) {
  for (uint32_t cluster = 0; cluster < abi::kClusters; ++cluster) {
    if ((completion.pending & base::Bit(cluster)) != 0 && IsComplete(completion, cluster)) {
      completion.pending &= ~base::Bit(cluster);
      Reply(kId(completion.id) | kCluster(cluster));
    }
  }
}

void enrik_level_changed() {
  if (mode == abi::Mode::kOff) {
    return;
  }
  const Levels levels = enrik_domain_levels(soc::state_controller);
  const TracedScope scope(abi::event::kLevelChange);
  for (uint32_t index = 0; index < abi::kClusters; ++index) {
    const Cluster& cluster = clusters[index];
    if (levels[index] == cluster.current) {
      continue;
    }
    CloseAccountingPeriods(index, cluster.current);
    NoteLevel(index, levels[index]);
    if (cluster.IsSettled()) {
      RestartDebouncing(index);
    }
  }
  SendCompletions(host_level);
  SendCompletions(host_range);
  CompleteBandwidthRequests();
  EmitLevels();
}

}  // namespace

void StartRequestQueue() {
  AddWork<enrik_level_changed>(performance_loop, level_work);
  if (ulx_workloop_queue_service_init(&queue, table.request_queue_depth, sizeof(uint64_t),
                                      enrik_pm_request, nullptr) == ULX_ST_OK) {
    ulx_workloop_add_item(&performance_loop, &queue.item);
    has_queue = true;
  }
}

ULX_status QueueRequest(uint64_t payload) {
  if (!has_queue) {
    return ULX_ST_NOT_READY;
  }
  const ULX_status status = ULX_queue_try_add(&queue.queue, &payload);
  ulx_workitem_signal(&queue.item);
  return ULX_ST_IS_ERROR(status) ? status : ULX_ST_OK;
}

void SignalLevelChange() { ulx_workitem_signal(&level_work); }

void enrik_set_mode(abi::Mode new_mode) {
  const bool had_drivers = AreDriversActive();
  const bool was_on = std::exchange(mode, new_mode) != abi::Mode::kOff;
  const bool is_on = mode != abi::Mode::kOff;
  if (was_on && !is_on) {
    EnableBandwidthRequests(false);
  }
  if (had_drivers != AreDriversActive()) {
    EnableDrivers(AreDriversActive());
  }
  if (!was_on && is_on) {
    EnableBandwidthRequests(true);
    SignalLevelChange();  // nobody followed the levels while the mode was off
  }
}

}  // namespace enrik
