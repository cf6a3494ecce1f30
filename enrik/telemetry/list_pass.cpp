// One reading of a list: its raw sums become events, energy, the accessory's report and the
// listeners' values.

#include <algorithm>
#include <utility>

#include "base/arithmetic.h"
#include "enrik/report/accessory.h"
#include "enrik/report/events.h"
#include "enrik/soc.h"
#include "enrik/telemetry/list_state.h"
#include "ulmex/kernel/timebase.h"

namespace enrik {
namespace {

/// Where a rail's voltage comes from when no channel measures it. The values are ours.
struct Rail {
  bool is_adjustable = false;  // its regulator's code is in a register
  int32_t base_millivolts = 0;
  uint16_t nominal_millivolts = 1000;
};

constexpr Rail kRails[12] = {{true, 500}, {true, 500}};
constexpr base::Field kRegulatorCode{.shift = 0, .width = 8};

uint16_t regulated_millivolts[std::size(kRails)];

class Pass {
 public:
  Pass(ListState& list, const AdcResults& results, uint64_t now_us, uint32_t interval_us)
      : list_(list), results_(results), now_us_(now_us), interval_us_(interval_us) {}

  void Run() {
    for (size_t position = 0; position < list_.position_count; ++position) {
      Convert(position);
      const PmuChannel* next =
          position + 1 < list_.position_count ? &ChannelAt(position + 1) : nullptr;
      if (next == nullptr ||
          enrik_channel_event_code(*next) != enrik_channel_event_code(ChannelAt(position))) {
        CloseGroup(ChannelAt(position), next);
      }
    }
    for (const Listener* listener : list_.active_listeners()) {
      if (listener->callback != nullptr) {
        Deliver(*listener);
      }
    }
    SendAccessoryReport();
  }

 private:
  const PmuChannel& ChannelAt(size_t position) const {
    return list_.channels[list_.positions[position]];
  }
  bool Wants(const Listener& listener, size_t position) const {
    return (listener.channels & base::Bit64(list_.positions[position])) != 0;
  }

  void Convert(size_t position) {
    const PmuChannel& channel = ChannelAt(position);
    latest_ = group_.Add(
        channel, results_.sums[position], results_.samples,
        {regulated_millivolts[channel.key], kRails[channel.key].nominal_millivolts}, latest_);
    values_[position] = latest_.for_listeners;
    PutAccessoryValue(channel, latest_.for_accessory);
    feeds_energy_ |= Wants(list_.for_energy, position);
  }

  void CloseGroup(const PmuChannel& last, const PmuChannel* next) {
    if (const uint32_t code = enrik_channel_event_code(last); code != 0) {
      enrik_event(code, group_.values());
    }
    // A rail's voltage has an event of its own, but the current after it needs it for the power.
    if (last.kind == PmuChannel::kVoltage && next != nullptr &&
        next->kind == PmuChannel::kCurrent && next->key == last.key) {
      group_ = group_.KeepingVoltage();
      return;
    }
    if (feeds_energy_) {
      enrik_node_energy(list_.energy_source, last.key, now_us_,
                        std::max<int64_t>(group_.microwatts() * interval_us_, 0) / 1000,
                        group_.values());
    }
    group_ = {};
    feeds_energy_ = false;
  }

  void Deliver(const Listener& listener) const {
    uint32_t wanted[pmu::kListChannels] = {};
    size_t count = 0;
    for (size_t position = 0; position < list_.position_count; ++position) {
      if (Wants(listener, position)) {
        wanted[count++] = values_[position];
      }
    }
    listener.callback(interval_us_, {wanted, count});
  }

  ListState& list_;
  const AdcResults& results_;
  const uint64_t now_us_;
  const uint32_t interval_us_;

  PmuGroup group_;
  PmuGroup::Converted latest_;
  bool feeds_energy_ = false;
  uint32_t values_[pmu::kListChannels] = {};
};

}  // namespace

void RefreshRailVoltages() {
  for (size_t key = 0; const Rail& rail : kRails) {
    regulated_millivolts[key] =
        rail.is_adjustable
            ? rail.base_millivolts +
                  soc::gates.registers().Read(board::kRegulatorCodes[key], kRegulatorCode) * 3125 /
                      1000
            : rail.nominal_millivolts;
    ++key;
  }
}

void enrik_list_pass(ListState& list) {
  const ULX_lock_guard guard(&telemetry_lock);
  if (!list.running) {
    return;
  }
  AdcResults results{};
  ULX_dev_control(&list.adc.device, kRead, list.index, &results);
  if (results.samples != 0) {
    const uint64_t now_us = ULX_timebase_get_time();
    const uint64_t before_us = std::exchange(list.last_pass_us, now_us);
    if (before_us != 0) {
      if (abi::AccessoryReport* report = AccessoryReport()) {
        report->slots[abi::AccessoryReport::kSampleRate] =
            base::DivideOrZero(uint64_t{results.samples} * 1000, now_us - before_us);
      }
      Pass(list, results, now_us, now_us - before_us).Run();
    }
  }
  if (list.index == kSystemList) {
    RefreshRailVoltages();
  }
}

}  // namespace enrik
