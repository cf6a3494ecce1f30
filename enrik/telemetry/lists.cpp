#include <algorithm>

#include "enrik/host/shared_buffer.h"
#include "enrik/power.h"
#include "enrik/settings.h"
#include "enrik/soc.h"
#include "enrik/telemetry/list_state.h"
#include "enrik/threads.h"
#include "ulmex/power/power.h"

namespace enrik {
namespace {

using enum PmuChannel::Kind;
using namespace board;

/// A host that asks for reports without pause must not starve the rest.
constexpr uint32_t kShortestIntervalUs = 1000;

// The channels and periods are ours.
constexpr PmuChannel kSystemChannels[] = {
    {"PMU_TEMP", kTemperature, 0, kTemperatureCode, 1000},
    {"BUCK0_V", kVoltage, 0, kRail0VoltageCode, kMicroUnitsPerCount},
    {"BUCK0_I", kCurrent, 0, kRail0CurrentCode, kMicroUnitsPerCount},
    {"BUCK1_I", kCurrent, 1, kRail1CurrentCode, kMicroUnitsPerCount},
    {"BUCK2_P", kPower, 2, kRail2PowerCode, kMicroUnitsPerCount},
    {"BUCK3_P", kExtraPower, 3, kRail3PowerCode, kMicroUnitsPerCount},
    {"SUPPLY_V", kVoltage, 4, kSupplyVoltageCode, kMicroUnitsPerCount},
    {"SUPPLY_I", kDetail, 4, kSupplyCurrentCode, kMicroUnitsPerCount},
};
static_assert(kSystemChannels[kSupplyVoltageChannel].code == kSupplyVoltageCode);
static_assert(kSystemChannels[kSupplyCurrentChannel].code == kSupplyCurrentCode);

/// This PMU takes no codes, and always gives these six.
constexpr PmuChannel kGaugeChannels[kBatteryChannels] = {
    {"BAT_V", kBatteryVoltage, 0, 1, 1}, {"BAT_I", kBatteryCurrent, 0, 2, 1},
    {"BAT_P", kBatteryPower, 0, 3, 1},   {"BAT_CHARGE", 1, 0, 4, 1000},
    {"BAT_CAPACITY", 2, 0, 5, 1000},     {"BAT_TEMP", 3, 0, 6, 1000},
};

constexpr uint32_t kDefaultIntervalUs = 256'000;
constexpr uint32_t kAlwaysOnRail = base::Bit(2);
constexpr Histogram kRailHistogram{"BUCK0", "mW", HistogramShape::Linear(20, 250).InSlot(61)};

ULX_workloop loop;

constinit ListState lists[abi::kPmuLists] = {
    {kSystemList,
     soc::system_pmu,
     kSystemChannels,
     EnergySource::kBuck,
     {0, 1000, kDefaultIntervalUs}},
    {kBatteryList,
     soc::battery_pmu,
     kGaugeChannels,
     EnergySource::kLdo,
     {0, 100'000, kDefaultIntervalUs}},
};

void enrik_list_ready(void* list) { ulx_workitem_signal(&static_cast<ListState*>(list)->work); }

void enrik_list_compose(ListState& list) {
  uint64_t channels = 0;
  uint32_t period = UINT32_MAX;
  uint32_t interval = UINT32_MAX;
  for (const Listener* listener : list.active_listeners()) {
    channels |= listener->channels;
    period = std::min(period, listener->sampling_period_us);
    interval = std::min(interval, listener->report_interval_us);
  }
  period = std::max(period, kShortestIntervalUs);
  list.report_interval_us = std::max(interval, period);

  AdcList& configuration = list.configuration = {
      .period_us = period,
      .on_sample = list.report_interval_us == period ? enrik_list_ready : nullptr,
      .argument = &list};
  configuration.codes.fill(pmu::kEndOfList);
  list.position_count = 0;
  for (size_t index = 0; index < list.channels.size() && list.position_count < pmu::kListChannels;
       ++index) {
    if (const PmuChannel& channel = list.channels[index]; (channels & base::Bit64(index)) != 0) {
      configuration.codes[list.position_count] = channel.code;
      list.positions[list.position_count++] = index;
      configuration.extra_channels |= channel.kind == kExtraPower ? base::Bit(channel.key) : 0;
    }
  }
}

void Halt(ListState& list) {
  ULX_timer_cancel(&list.timer);
  list.running = false;
  ULX_dev_control(&list.adc.device, kSet, list.index, nullptr);
}

void Restart(ListState& list) {
  Halt(list);
  if (list.listener_count == 0) {
    return;
  }
  enrik_list_compose(list);
  ULX_dev_control(&list.adc.device, kSet, list.index, &list.configuration);
  if (list.index == kSystemList) {
    RefreshRailVoltages();
  }
  if (list.configuration.on_sample == nullptr) {
    ULX_timer_call_every(&list.timer,
                         std::max(list.report_interval_us, list.configuration.period_us));
  }
  list.running = true;
  list.last_pass_us = 0;
}

uint64_t ChannelsOf(const ListState& list, uint8_t kind, uint8_t key) {
  const auto channel = std::ranges::find_if(
      list.channels, [=](const PmuChannel& each) { return each.kind == kind && each.key == key; });
  return channel != list.channels.end() ? base::Bit64(channel - list.channels.begin()) : 0;
}

/// The channels that give a rail's power.
uint64_t EnergyChannels(const ListState& list, uint8_t key) {
  if (list.index != kSystemList) {
    return ChannelsOf(list, kLdoCurrent, key);
  }
  if (const uint64_t power = ChannelsOf(list, kPower, key)) {
    return power;
  }
  const uint64_t current = ChannelsOf(list, kCurrent, key);
  return current != 0 ? current | ChannelsOf(list, kVoltage, key) : 0;
}

void enrik_energy_source_enable(bool on, EnergySource source, uint8_t key) {
  ListState& list = lists[source == EnergySource::kBuck ? kSystemList : kBatteryList];
  const ULX_lock_guard guard(&telemetry_lock);
  const uint64_t before = list.for_energy.channels;
  const uint64_t channels =
      on ? before | EnergyChannels(list, key) : before & ~EnergyChannels(list, key);
  if (channels != before) {
    list.for_energy.channels = channels;
    channels != 0 ? enrik_list_start(list.index, &list.for_energy)
                  : enrik_list_stop(list.index, &list.for_energy);
  }
}

void DefineRails(const ListState& list) {
  uint32_t rails = 0;
  for (const PmuChannel& channel : list.channels) {
    rails |= EnergyChannels(list, channel.key) != 0 ? base::Bit(channel.key) : 0;
  }
  const bool is_system = list.index == kSystemList;
  DefineEnergySource(list.energy_source,
                     {.sub_channels = rails,
                      .always_on = is_system ? kAlwaysOnRail : 0,
                      .interval_us = kDefaultIntervalUs,
                      .enable = enrik_energy_source_enable,
                      .power_histogram = is_system ? &kRailHistogram : nullptr});
}

void PublishChannels(const ListState& list) {
  const Shared table(&abi::SharedBuffer::pmu);
  for (size_t index = 0; const PmuChannel& channel : list.channels) {
    CopyName(table->names[list.index][index], channel.name);
    table->event_codes[list.index][index++] = enrik_channel_event_code(channel);
  }
}

void enrik_lists_power_callback(void*, uint32_t from, uint32_t to) {
  for (const ListState& list : lists) {
    if (IsGoingToSleep(from, to)) {
      enrik_list_stop(list.index, nullptr);
    } else if (IsWaking(from, to)) {
      enrik_list_start(list.index, nullptr);
    }
  }
}

}  // namespace

ULX_lock telemetry_lock;

void SetUpPmuLists() {
  kTelemetryThread.Start(loop);
  for (ListState& list : lists) {
    AddWork<enrik_list_pass>(loop, list.work, &list);
    list.timer = {SignalWork, &list.work};
    list.present = OpenDevice(&list.adc.device, settings.pmu_telemetry) == ULX_ST_OK;
    PublishChannels(list);
    DefineRails(list);
  }
  ULX_power_register_callback(enrik_lists_power_callback, nullptr);
}

bool HasPmuLists() { return lists[kSystemList].present; }

ULX_status enrik_list_start(unsigned index, Listener* listener) {
  ListState& list = lists[index];
  const ULX_lock_guard guard(&telemetry_lock);
  if (listener != nullptr) {
    listener->channels &= base::LowBits(list.channels.size());
    if (listener->channels == 0) {
      enrik_list_stop(index, listener);
      return ULX_ST_INVALID_PARAMETER;
    }
    if (std::ranges::count(list.active_listeners(), listener) == 0) {
      if (list.listener_count == ListState::kMaxListeners) {
        return ULX_ST_NO_MEMORY;
      }
      list.listeners[list.listener_count++] = listener;
    }
  }
  Restart(list);
  return ULX_ST_OK;
}

ULX_status enrik_list_stop(unsigned index, Listener* listener) {
  ListState& list = lists[index];
  const ULX_lock_guard guard(&telemetry_lock);
  if (!list.present) {
    return ULX_ST_OK;
  }
  if (listener == nullptr) {
    Halt(list);
    return ULX_ST_OK;
  }
  const size_t remaining =
      std::remove(list.listeners, list.listeners + list.listener_count, listener) - list.listeners;
  if (remaining == list.listener_count) {
    return ULX_ST_NOT_FOUND;
  }
  list.listener_count = remaining;
  Restart(list);
  return ULX_ST_OK;
}

bool SwitchHostListener(unsigned index, bool on, uint64_t channels) {
  Listener& listener = lists[index].for_host;
  if (!on) {
    enrik_list_stop(index, &listener);
    return false;
  }
  const ULX_lock_guard guard(&telemetry_lock);
  const Shared table(&abi::SharedBuffer::pmu);
  listener = {channels, table->sampling_period_us[index], table->report_interval_us[index]};
  return enrik_list_start(index, &listener) == ULX_ST_OK;
}

}  // namespace enrik
