/*
 * Estimates the DRAM's traffic and energy from hardware counters, kept apart for each operating
 * point. MeasureDram reads the counters, takes the difference from its previous reading, turns it
 * into energy and adds it to the totals that the report channels read. SetUpDramLoad has to run
 * before the first measurement, since it prepares the controller's model and power figures.
 * SetUpDramTelemetry adds the host's figures for the memory itself, without which the DRAM's
 * energy comes out as 0. After ResetDramStatistics the next measurement only sets a new starting
 * point.
 */
#include "enrik/perf/dram.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>

#include "enrik/host/shared_buffer.h"
#include "enrik/perf/sampling.h"
#include "enrik/report/channel.h"
#include "enrik/report/events.h"
#include "enrik/settings.h"
#include "enrik/soc.h"
#include "ulmex/ulmex.h"

namespace enrik {
namespace {

using namespace board;

/// What is counted at each operating point. Times are in microseconds.
enum Count : uint8_t {
  // The entries up to kPowerDown are used as offsets from kReadBytes in ReadCounts, so their order
  // has to follow the hardware's counters.
  kBytesRead,
  kBytesWritten,
  kColumns,
  kRows,
  kSelfRefresh,
  kPowerDown,
  kActive,
  kIdle,
  kHardwareCounts,
  // Calculated, not read. ReadCounts leaves it at 0, and MeasureDram fills it in for each
  // difference.
  kNanojoules = kHardwareCounts,
  kCounts
};
using Counts = std::array<uint64_t, kCounts>;

// The controller's power. These figures are ours.
constexpr uint32_t kActiveMilliwatts = 90;  // at 850 mV, and hot
constexpr uint32_t kIdleMilliwatts[abi::kLevels] = {4, 7, 12};
constexpr uint32_t kNanojoulesPerMebibyte[abi::kLevels] = {9000, 12000, 16000};
constexpr uint32_t kDramDies = 2;

/// Over a longer period the hub would get a mean that hides the peaks.
constexpr uint64_t kLongestReportedTicks = 28'800;

constexpr Histogram kBandwidthHistograms[] = {
    {"DRAM RD", "GB/s", HistogramShape::Linear(30, 1).Shifted(10).InSlot(0)},
    {"DRAM WR", "GB/s", HistogramShape::Linear(30, 1).Shifted(10).InSlot(1)}};

// `last` holds the raw readings of the latest measurement and `total` the sum of the differences,
// so a total leaves out whatever was counted before a new starting point.
struct Point {
  uint32_t active_milliwatts;
  abi::DramTable::Point dram;  // in sixteenths
  Counts last;
  Counts total;
};

Point points[abi::kLevels];
uint64_t last_ticks = 0;
uint64_t last_leakage = 0;

Counts ReadCounts(unsigned point) {
  Counts counts{};
  for (uint32_t count = kBytesRead; count <= kPowerDown; ++count) {
    counts[count] = ReadCounter(&soc::dram_points[point], kReadBytes + count);
  }
  // The active and idle times come from the traffic counters, not from the point's own device as
  // the others do.
  counts[kActive] =
      ReadCounter(&soc::traffic, kSelectorBank(SourceSet::kGroupB) | ActiveTimeCounter(point));
  counts[kIdle] =
      ReadCounter(&soc::traffic, kSelectorBank(SourceSet::kGroupB) | IdleTimeCounter(point));
  return counts;
}

/// The controller's active power halves for every 20 degrees below 105.
unsigned ColdHalvings() {
  // The sensor counts in 64ths of a degree.
  constexpr int64_t kTwentyDegrees = 20 * 64;
  int64_t temperature = SensorArray::kNoReading;
  if (soc::sensors.rdi_mapped) {
    ULX_dev_control(&soc::sensors, kRead, kSelectorBank(kDramSensor), &temperature);
  }
  unsigned halvings = 0;
  // Adds 20 degrees until 85 is reached: 50 degrees goes to 70 and then 90, which makes two
  // halvings, a quarter of the power. From 85 degrees up there are none.
  for (; temperature < 85 * 64; temperature += kTwentyDegrees) {
    ++halvings;
  }
  return halvings;
}

uint64_t ControllerEnergy(unsigned point, const Counts& delta, unsigned halvings) {
  // Microseconds times milliwatts give nanojoules. The traffic is in bytes and its cost per
  // mebibyte, hence the shift by 20, which comes after the multiplication to keep the fraction: 2
  // MiB at point 0 cost 18000 nJ.
  return delta[kActive] * (points[point].active_milliwatts >> halvings) +
         delta[kIdle] * kIdleMilliwatts[point] +
         ((delta[kBytesRead] + delta[kBytesWritten]) * kNanojoulesPerMebibyte[point] >> 20);
}

/// Each state's power for its time, and the energy of every access.
uint64_t DramEnergy(const abi::DramTable::Point& dram, const Counts& delta) {
  // Standby is charged for active and idle time alike, and active time then adds its excess on
  // top.
  const uint64_t awake = delta[kActive] + delta[kIdle];
  const uint64_t states = delta[kSelfRefresh] * dram.self_refresh +
                          delta[kPowerDown] * dram.power_down + awake * dram.standby +
                          delta[kActive] * dram.active;
  const uint64_t accesses =
      delta[kRows] * dram.activate + delta[kColumns] * dram.column_access / 1000;
  // The figures are in sixteenths and for one die. With a standby figure of 160, 1000 us awake
  // give 1000 * 160 * 2 / 16 = 20000 nJ.
  return kDramDies *
         (states + accesses +
          ((delta[kBytesRead] * dram.read + delta[kBytesWritten] * dram.write) >> 20)) /
         16;
}

/// Leaves each figure as its excess over standby, in sixteenths; reading and writing per mebibyte.
abi::DramTable::Point Convert(const abi::DramTable::Point& given) {
  const uint32_t standby = given.standby * 16;
  const uint32_t clock = given.clock * 16;
  const auto per_mebibyte = [=](uint32_t current) -> uint32_t {
    // Widened before the shift, as an excess of 4096 or more would overflow 32 bits. A current of
    // 200 over a standby of 100 at clock 800 gives (1600 << 20) / 12800 = 131072, and 131 after
    // the divisions by 8 and 125. A clock of 0 gives 0.
    return base::DivideOrZero(uint64_t{current * 16 - standby} << 20, clock) / 8 / 125;
  };
  return {.activate = (given.activate - given.standby) * 16 / 4167,
          .self_refresh = given.self_refresh * 16,
          .standby = standby,
          .column_access = given.column_access,
          .refresh = given.refresh * 32 - standby,
          .read = per_mebibyte(given.read),
          .write = per_mebibyte(given.write),
          .active = (given.active - given.standby) * 16,
          .power_down = given.power_down * 16,
          .clock = clock};
}

void ReportEnergy(EnergySource source, uint64_t nanojoules, uint64_t ticks) {
  // A period that is too long is kept from the hub only; MeasureDram still adds it to the totals
  // and sends its events.
  if (ticks < kLongestReportedTicks) {
    enrik_node_energy(source, 0, last_ticks / kTicksPerMicrosecond, nanojoules,
                      {PerMicrosecond(nanojoules, ticks)});
  }
}

// Report channels. Their names count the points from the fastest.

constexpr std::pair<const char*, Count> kStates[] = {
    {"SR", kSelfRefresh}, {"PD", kPowerDown}, {"AC", kActive}};

uint64_t ReadResidency(void*, uint32_t channel, uint64_t*) {
  // The channels run through the three states of one point before the next: channel 4 is point 1
  // in power-down. RegisterChannels hands out the names in the same order.
  return points[channel / std::size(kStates)].total[kStates[channel % std::size(kStates)].second];
}

uint64_t ReadTotal(uint32_t selector) {
  const uint32_t count = kSelectorIndex.Get(selector);
  // Energy is added up in nanojoules but reported in millijoules, so that small periods are not
  // rounded away in the sum.
  return points[kSelectorBank.Get(selector)].total[count] / (count == kNanojoules ? 1'000'000 : 1);
}

void RegisterChannels() {
  struct Row {
    const char* key;
    const char* group;
    const char* name;
    Count count;
  };
  static constexpr Row kChannels[] = {{"DRAMFRD", "DRAM Bandwidth", "F%u RD", kBytesRead},
                                      {"DRAMFWR", "DRAM Bandwidth", "F%u WR", kBytesWritten},
                                      {"DRAMFCS", "DRAM CAS/RAS", "F%u CAS", kColumns},
                                      {"DRAMFRS", "DRAM CAS/RAS", "F%u RAS", kRows},
                                      {"DRAMFEN", "DRAM Energy", "F%u", kNanojoules}};
  const uint64_t states_key = ULX_zorvik_pack_name("DRAMFPS");
  ulx_zorvik_group_add({.key = states_key,
                        .name = "DRAM State",
                        .group = "DRAM State",
                        .unit = ULX_ZORVIK_UNIT_MICROSECONDS,
                        .channels = abi::kLevels * std::size(kStates),
                        .kind = ULX_ZORVIK_STATE_SET,
                        .routine = ReadResidency});
  char name[16];
  for (uint32_t point = 0, channel = 0; point < abi::kLevels; ++point) {
    // Keys use the point's own number and names the reversed one: with three levels, the channel
    // with key "DRAMFRD0" is called "F2 RD".
    const uint32_t printed = abi::kLevels - 1 - point;
    for (const auto& [state, count] : kStates) {
      snprintf(name, sizeof name, "F%u %s", printed, state);
      ulx_zorvik_set_name(states_key, channel++, name);
    }
    for (const Row& row : kChannels) {
      snprintf(name, sizeof name, row.name, printed);
      AddChannel<ReadTotal>(ChannelKey("%s%u", row.key, point), row.group, name,
                            kSelectorBank(point) | row.count);
    }
  }
}

}  // namespace

void SetUpDramLoad() {
  for (unsigned point = 0; point < abi::kLevels; ++point) {
    // The figure holds for 850 mV, so it is scaled to the voltage of each point. PointMillivolts
    // reads that from the gates' registers, which must be open by now.
    points[point].active_milliwatts =
        AtVoltage(kActiveMilliwatts, PointMillivolts(kDcsCluster, point));
  }
  PrepareModel(table.dram_controller);
  DefineEnergySource(EnergySource::kDcs,
                     {.sub_channels = 1, .interval_us = table.sampling_period_us});
  for (const Histogram& histogram :
       std::span(kBandwidthHistograms).first(settings.sampler ? 0 : 2)) {
    enrik_histogram_register(histogram, "Bandwidth");
  }
}

void SetUpDramTelemetry() {
  RegisterChannels();
  const Shared given(&abi::SharedBuffer::dram);
  for (unsigned point = 0; point < abi::kLevels; ++point) {
    // Converted once into private memory, so what the host writes to its table later has no effect
    // on the model.
    points[point].dram = Convert(given->points[point]);
  }
  DefineEnergySource(EnergySource::kDram,
                     {.sub_channels = 1, .interval_us = table.sampling_period_us});
}

void ResetDramStatistics() {
  // A time of 0 tells MeasureDram that it has no earlier reading to compare with. The totals are
  // kept.
  last_ticks = 0;
  enrik_event(abi::event::kDramTraffic, {0, 0, 100, 100});
  enrik_event(abi::event::kDramPower);
}

uint32_t MeasureDram() {
  const uint64_t before = std::exchange(last_ticks, ulx_timebase_get_ticks());
  // The model's energy is treated as a running sum, so only its growth since the last call is
  // counted. It is stored even when there is no earlier reading, which leaves the gap out of the
  // next period.
  const uint64_t leakage = ModelledEnergy(table.dram_controller, clusters[kDcsCluster].current);
  uint64_t controller_energy = leakage - std::exchange(last_leakage, leakage);
  const unsigned halvings = ColdHalvings();
  Counts sum{};
  for (unsigned index = 0; index < abi::kLevels; ++index) {
    Point& point = points[index];
    // The new readings are stored before the check below, so a first measurement gives the next
    // one its starting point.
    const Counts last = std::exchange(point.last, ReadCounts(index));
    if (before == 0) {
      continue;
    }
    Counts delta;
    std::ranges::transform(point.last, last, delta.begin(), std::minus());
    // Has to be filled in before the loop below adds the difference to the totals, or the energy
    // would be missing from them.
    delta[kNanojoules] = DramEnergy(point.dram, delta);
    controller_energy += ControllerEnergy(index, delta, halvings);
    for (Counts* counts : {&point.total, &sum}) {
      std::ranges::transform(*counts, delta, counts->begin(), std::plus());
    }
  }
  if (before == 0) {
    return 0;
  }

  const uint64_t ticks = last_ticks - before;
  // The counters and the clock are not read at the same instant, so the active time can come out
  // longer than the period. The larger of the two is used, which keeps the rate from being
  // overstated: 1010 us active in a period of 1000 us divides by 1010.
  const uint64_t busy_ticks = std::max(ticks, sum[kActive] * kTicksPerMicrosecond);
  const uint32_t read = MebibytesPerSecond(sum[kBytesRead], busy_ticks);
  const uint32_t write = MebibytesPerSecond(sum[kBytesWritten], busy_ticks);
  const auto share = [&](Count time) {
    // Cut to 100 for the same reason.
    return std::min(Percentage(sum[time] * kTicksPerMicrosecond, ticks), 100u);
  };
  enrik_histogram_record(kBandwidthHistograms[0], read);
  enrik_histogram_record(kBandwidthHistograms[1], write);
  ReportEnergy(EnergySource::kDcs, controller_energy, ticks);
  ReportEnergy(EnergySource::kDram, sum[kNanojoules], ticks);
  enrik_event(abi::event::kDramTraffic, {read, write, share(kActive), share(kIdle)});
  enrik_event(abi::event::kDramPower,
              {PerMicrosecond(controller_energy, ticks), PerMicrosecond(sum[kNanojoules], ticks),
               share(kSelfRefresh), share(kPowerDown)});
  // The combined rate in mebibytes per second; a first measurement gives 0 instead.
  return read + write;
}

}  // namespace enrik
