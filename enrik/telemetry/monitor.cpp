#include "enrik/telemetry/monitor.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "enrik/energy/hub.h"
#include "enrik/host/endpoint.h"
#include "enrik/host/parameters.h"
#include "enrik/report/accessory.h"
#include "enrik/report/events.h"
#include "enrik/rules/power_window.h"
#include "enrik/telemetry/lists.h"
#include "ulmex/kernel/timebase.h"

namespace enrik {
namespace {

struct MonitorRecord {
  uint8_t power_channel;  // 0: none, and the power is the product of the two readings
  uint8_t first_channel;
  uint8_t second_channel;
  uint32_t period_us;
  bool keeps_histogram;  // or else it feeds the energy hub, and runs only when that is asked to
  bool can_report;
};

// The record and the windows' settings are ours.
constexpr MonitorRecord kRecord{0,   kSupplyVoltageChannel, kSupplyCurrentChannel, 64'000, true,
                                true};
constexpr Histogram kHistogram{"PMON", "mW", HistogramShape::Linear(20, 1000).InSlot(60)};

constexpr uint32_t kOne = 1 << 16;
constinit std::optional<PowerWindow> windows[] = {
    PowerWindow{.tau = kOne / 4, .target = 12 * kOne, .kp = kOne / 8, .ki = kOne / 4},
    PowerWindow{.tau = 8 * kOne, .target = 6 * kOne, .kp = kOne / 16, .ki = kOne / 32},
};

uint32_t reports_readings = 0;
uint32_t sent_level = 0;

struct Readings {
  uint32_t milliwatts;
  uint32_t first;
  uint32_t second;
};

/// Values come in the list's order, which need not be the record's.
Readings Sort(std::span<const uint32_t> values) {
  const bool is_swapped = kRecord.second_channel < kRecord.first_channel;
  const std::span<const uint32_t> pair = values.subspan(kRecord.power_channel != 0);
  const uint32_t first = pair[is_swapped];
  const uint32_t second = pair[!is_swapped];
  return {kRecord.power_channel != 0 ? values[0] : first * second / 1000, first, second};
}

uint32_t ThrottleLevel(uint32_t milliwatts) {
  uint32_t level = 0;
  for (uint32_t index = 0; index < std::size(windows); ++index) {
    if (!windows[index]) {
      continue;
    }
    const PowerWindow::Result result = windows[index]->Add(milliwatts);
    const auto error = static_cast<uint32_t>(result.error);
    enrik_event(abi::event::kMonitorWindow + index * abi::event::kClassStep,
                {milliwatts, result.filtered, error, result.level});
    if (abi::AccessoryReport* report = AccessoryReport()) {
      report->milliwatts = milliwatts;
      report->windows[index] = {result.filtered, error, result.level};
    }
    level = std::max(level, result.level);
  }
  return level;
}

void enrik_pmon_sample(uint32_t interval_us, std::span<const uint32_t> values) {
  using namespace abi::monitor_readings;
  const uint64_t ticks = ulx_timebase_get_ticks();
  const auto [milliwatts, first, second] = Sort(values);
  enrik_event(abi::event::kMonitorSample, {milliwatts, first, second});
  if (kRecord.keeps_histogram) {
    enrik_histogram_record(kHistogram, milliwatts);
  } else {
    enrik_node_energy(EnergySource::kBattery, 0, ulx_timebase_ticks_to_us(ticks),
                      uint64_t{interval_us} * milliwatts, {milliwatts, first, second});
  }
  if (const uint32_t level = ThrottleLevel(milliwatts); level != sent_level) {
    SendToHost(abi::Kind::kThrottleLevel, sent_level = level);
  }
  if (kRecord.can_report && reports_readings != 0) {
    SendToHost(abi::Kind::kMonitorReadings, kTime(ticks) | kFirst(first) | kSecond(second));
  }
}

constinit Listener listener{
    .channels = (kRecord.power_channel != 0 ? base::Bit64(kRecord.power_channel) : 0) |
                base::Bit64(kRecord.first_channel) | base::Bit64(kRecord.second_channel),
    .sampling_period_us = kRecord.period_us,
    .report_interval_us = kRecord.period_us,
    .callback = enrik_pmon_sample};

void enrik_pmon_enable(bool on, EnergySource = {}, uint8_t = 0) {
  on ? enrik_list_start(kSystemList, &listener) : enrik_list_stop(kSystemList, &listener);
}

// Parameters. Id 0 is the report switch; the others name a window and a field.

constexpr uint32_t kIds[] = {0, 0x100, 0x101, 0x102, 0x103, 0x110, 0x111, 0x112, 0x113};
constexpr base::Field kFieldOfId{.shift = 0, .width = 2};
constexpr base::Field kWindowOfId{.shift = 4};

constexpr const char* kWindowNames[] = {"peak", "sustained"};
constexpr std::pair<const char*, uint32_t PowerWindow::*> kFields[] = {
    {"tau", &PowerWindow::tau},
    {"target", &PowerWindow::target},
    {"kp", &PowerWindow::kp},
    {"ki", &PowerWindow::ki}};

uint32_t* FindParameter(uint32_t id) {
  if (id == 0) {
    return &reports_readings;
  }
  std::optional<PowerWindow>& window = windows[kWindowOfId.Get(id)];
  return window ? &(*window.*kFields[kFieldOfId.Get(id)].second) : nullptr;
}

void enrik_pmon_param_name(uint32_t id, char* name, size_t size) {
  if (id == 0) {
    snprintf(name, size, "pmon-hid-report");
  } else {
    snprintf(name, size, "pmon-%s-%s", kWindowNames[kWindowOfId.Get(id)],
             kFields[kFieldOfId.Get(id)].first);
  }
}

uint32_t enrik_pmon_param_get(uint32_t id) {
  const uint32_t* value = FindParameter(id);
  return value != nullptr ? *value : abi::parameter::kRefused;
}

uint32_t enrik_pmon_param_set(uint32_t id, uint32_t value) {
  uint32_t* parameter = FindParameter(id);
  if (parameter == nullptr) {
    return abi::parameter::kRefused;
  }
  *parameter = value;
  if (id != 0) {
    windows[kWindowOfId.Get(id)]->Prepare(kRecord.period_us);
  }
  return value;
}

}  // namespace

uint64_t MonitorCapabilities() {
  using namespace abi::hello;
  return kPeakWindow(windows[0].has_value()) | kSustainedWindow(windows[1].has_value()) |
         kMonitorFlags(kRecord.can_report);
}

void SetUpPowerMonitor() {
  for (std::optional<PowerWindow>& window : windows) {
    if (window) {
      window->Prepare(kRecord.period_us);
    }
  }
  const std::span<const uint32_t> ids =
      std::span(kIds).first(windows[0] || windows[1] ? std::size(kIds) : 1);
  enrik_param_group_add({"PMON", 1, ids.subspan(kRecord.can_report ? 0 : 1), enrik_pmon_param_name,
                         enrik_pmon_param_get, enrik_pmon_param_set});
  if (kRecord.keeps_histogram) {
    enrik_histogram_register(kHistogram, "PMON");
    enrik_pmon_enable(true);
  } else {
    DefineEnergySource(
        EnergySource::kBattery,
        {.sub_channels = 1, .interval_us = kRecord.period_us, .enable = enrik_pmon_enable});
  }
}

}  // namespace enrik
