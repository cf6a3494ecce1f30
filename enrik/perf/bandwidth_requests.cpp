// Real-time bandwidth: a block that cannot wait, such as the camera or the display, says in advance
// what it will need. These requests ignore the host's cap, and have a thread of their own.

#include <algorithm>

#include "enrik/perf/peer_requests.h"
#include "enrik/report/events.h"
#include "enrik/soc.h"
#include "enrik/threads.h"
#include "ulmex/kernel/timebase.h"

namespace enrik {
namespace {

using Input = Driver::BandwidthInput;

constexpr Histogram kRequestDelay{"RT", "us", HistogramShape{0x4a15}.InSlot(kHistogramSlots - 2)};

struct Bandwidth {
  void Add(const Driver& driver) {
    for (const Input& input : driver.bandwidth_inputs) {
      read += input.read;
      write += input.write;
    }
  }

  uint32_t read = 0;
  uint32_t write = 0;
};

Bandwidth RequestOf(const Driver& driver) {
  Bandwidth sum;
  sum.Add(driver);
  return sum;
}

void EmitRequest(const Driver& driver, bool is_pending) {
  const auto [read, write] = RequestOf(driver);
  enrik_event(driver.EventCode(abi::event::Driver::kRealTime), {read, write, is_pending});
}

// Gives the highest level with a threshold that the read, the write or their sum reaches; a
// threshold of 0 is not in use. If level 2 asks for a total of 3000 and level 1 for a read of
// 1000, then 1200 read and 400 written give level 1. The cluster must have an entry in
// table.real_time.
uint8_t LevelFor(uint32_t cluster, Bandwidth wanted) {
  // While the urgent driver is on, a total read above its limit takes the SoC cluster straight to
  // the top, whatever the thresholds say.
  if (cluster == board::kSocCluster && drivers[table.urgent_driver].on != 0 &&
      table.urgent_read != 0 && table.urgent_read < wanted.read) {
    return abi::kLevels - 1;
  }
  const auto reaches = [](uint32_t value, uint32_t threshold) {
    return threshold != 0 && value >= threshold;
  };
  for (uint8_t level = abi::kLevels - 1; level > 0; --level) {
    const RealTimeThresholds& thresholds = (*table.real_time[cluster])[level];
    if (reaches(wanted.read, thresholds.read) || reaches(wanted.write, thresholds.write) ||
        reaches(wanted.read + wanted.write, thresholds.total)) {
      return level;
    }
  }
  return 0;
}

void RecordRequest(const Driver& driver) {
  const std::span<const Histogram> histograms = driver.record().request_histograms;
  if (!histograms.empty()) {
    const auto [read, write] = RequestOf(driver);
    enrik_histogram_set_state(histograms[0], read, ulx_timebase_get_ticks());
    enrik_histogram_set_state(histograms[1], write, ulx_timebase_get_ticks());
  }
}

// The register holds what the block needs now, not a change, so running this again for the same
// request does no harm to the sums. The total is added up afresh over the drivers' inputs, because
// the clusters have to serve them together.
void enrik_rt_request_work(Input& input) {
  if (mode == abi::Mode::kOff) {
    return;
  }
  const uint32_t request = soc::gates.registers().Read(InputRequestRegister(input.input));
  input.read = abi::bandwidth_request::kRead.Get(request);
  input.write = abi::bandwidth_request::kWrite.Get(request);

  Bandwidth total;
  for (const Driver& driver : drivers) {
    total.Add(driver);
  }
  ClusterMask changed = 0;
  for (uint32_t cluster = 0; cluster < abi::kClusters; ++cluster) {
    if (table.real_time[cluster]) {
      changed |= SetSlot(cluster, clusters[cluster].real_time_slot, LevelFor(cluster, total));
    }
  }
  enrik_arbitrate(changed);
  // The clusters may be high enough already, so completion is tested at once instead of waiting
  // for a level to change.
  CompleteBandwidthRequests();
  RecordRequest(*input.driver);
  enrik_event(abi::event::kRealTimeTotal, {total.read, total.write});
  // The call above may have cleared the flag, so this event shows whether the request is still
  // waiting.
  EmitRequest(*input.driver, input.driver->request_is_pending);
}

void OnDoorbell(void* argument) {
  Input& input = *static_cast<Input*>(argument);
  // The time is taken in the handler, so the delay includes the wait for the work loop. It is
  // stored before the flag because CompleteBandwidthRequests uses it as soon as it sees the flag.
  input.driver->request_ticks = ulx_timebase_get_ticks();
  input.driver->request_is_pending = true;
  EmitRequest(*input.driver, true);
  ulx_workitem_signal(&input.work);
}

}  // namespace

void SetUpPeerRequests() { enrik_histogram_register(kRequestDelay, "BW Req. Delay"); }

void RegisterBandwidthRequest(Driver& driver, uint32_t number) {
  // Input number 0 marks a free entry. The registration is dropped without a word if the driver
  // may not ask for bandwidth, has no entry left or names an input that is taken.
  const auto input = std::ranges::find(driver.bandwidth_inputs, 0, &Input::input);
  if (!driver.record().may_request_bandwidth || input == std::end(driver.bandwidth_inputs) ||
      !IsInputFree(number)) {
    return;
  }
  *input = {.driver = &driver, .input = static_cast<uint8_t>(number)};
  // The entry and its work item have to be complete before the input is claimed, since OnDoorbell
  // uses both. The input is enabled last.
  AddWork<enrik_rt_request_work>(real_time_loop, input->work, input);
  ClaimInput(driver, abi::RequestKind::kBandwidth, number, OnDoorbell, input);
  for (const Histogram& histogram : driver.record().request_histograms) {
    RegisterHistogramUnlocked(histogram, "RT BW Req.");
  }
  EnableInput(number, mode != abi::Mode::kOff);
}

// Switching on clears the old figures just as switching off does, so a driver counts for nothing
// until its register is read again. The real-time wishes go to 0 too, but no arbitration takes
// place here.
void EnableBandwidthRequests(bool on) {
  const RealTimeGuard guard;
  for (Driver& driver : drivers) {
    for (Input& input : driver.bandwidth_inputs) {
      if (input.input != 0) {
        EnableInput(input.input, on);
        input.read = input.write = 0;
      }
    }
    driver.request_is_pending = false;
  }
  for (uint32_t cluster = 0; cluster < abi::kClusters; ++cluster) {
    SetSlot(cluster, clusters[cluster].real_time_slot, 0);
  }
}

// Has the registers read again without a doorbell. The pending flag is not set, so this adds no
// delay to the histogram.
void ReviewBandwidthRequests(Driver& driver) {
  for (Input& input : driver.bandwidth_inputs) {
    if (input.input != 0) {
      ulx_workitem_signal(&input.work);
    }
  }
}

void CompleteBandwidthRequests() {
  const RealTimeGuard guard;
  // Requests are not matched to clusters: they complete together, once every cluster has both its
  // current level and its target at or above its real-time wish. A single cluster with a wish and
  // a target of 2 that is still at 1 keeps them all pending.
  if (!std::ranges::all_of(clusters, [](const Cluster& cluster) {
        return cluster.HasReached(cluster.slots[cluster.real_time_slot].level);
      })) {
    return;
  }
  for (Driver& driver : drivers) {
    if (driver.request_is_pending) {
      driver.request_is_pending = false;
      enrik_histogram_record(
          kRequestDelay, ulx_timebase_ticks_to_us(ulx_timebase_get_ticks() - driver.request_ticks));
      EmitRequest(driver, false);
    }
  }
}

}  // namespace enrik
