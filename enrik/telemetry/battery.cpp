#include "enrik/telemetry/battery.h"

#include "enrik/energy/hub.h"
#include "enrik/host/endpoint.h"
#include "enrik/host/shared_buffer.h"
#include "enrik/report/events.h"
#include "enrik/telemetry/lists.h"
#include "ulmex/kernel/timebase.h"

namespace enrik {
namespace {

constexpr uint32_t kSamplingPeriodUs = 10'000;  // ours

/// The first three are 16.16.
enum Value { kVolts, kAmperes, kWatts, kFirstGauge };

bool is_set_up = false;

uint32_t Thousandths(uint32_t fixed_point) { return uint64_t{fixed_point} * 1000 >> 16; }

void enrik_battery_sample(uint32_t interval_us, std::span<const uint32_t> values) {
  const uint32_t milliwatts = Thousandths(values[kWatts]);
  enrik_node_energy(EnergySource::kBattery, 0, ULX_timebase_get_time(),
                    uint64_t{interval_us} * milliwatts,
                    {milliwatts, Thousandths(values[kAmperes]), Thousandths(values[kVolts])});
  const std::span<const uint32_t> gauge = values.subspan(kFirstGauge);
  {
    const Shared record(&abi::SharedBuffer::battery);
    *record = {
        {gauge[0], gauge[1], gauge[2]}, values[kVolts], values[kAmperes], record->samples + 1};
  }
  enrik_event(abi::event::kBattery, {values[kWatts], gauge[0], gauge[1], gauge[2]});
  SendToHost(abi::Kind::kBatteryRecord);
}

constinit Listener listener{.channels = base::LowBits(kBatteryChannels),
                            .sampling_period_us = kSamplingPeriodUs,
                            .callback = enrik_battery_sample};

}  // namespace

void SetUpBattery() {
  DefineEnergySource(EnergySource::kBattery, {.sub_channels = 1, .interval_us = kSamplingPeriodUs});
  is_set_up = true;
}

void SwitchBattery(bool on, uint32_t interval_us) {
  if (is_set_up && !on) {
    enrik_list_stop(kBatteryList, &listener);
  } else if (is_set_up && interval_us != 0) {
    listener.report_interval_us = interval_us;
    enrik_list_start(kBatteryList, &listener);
  }
}

}  // namespace enrik
