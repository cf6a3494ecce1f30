// A measuring accessory on the FIFO. Nothing waits for it: what does not fit is lost, and counted.
#pragma once

#include <array>

#include "enrik/abi/events.h"
#include "enrik/rules/pmu_channel.h"

namespace enrik {

void SetUpAccessory();

void SendAccessoryEvent(uint32_t code, const std::array<uint32_t, 4>& values);

// The periodic report, which the telemetry thread fills in. Without an accessory that wants one,
// the first gives null and the others do nothing.
abi::AccessoryReport* AccessoryReport();
void PutAccessoryValue(const PmuChannel& channel, uint32_t value);
void SendAccessoryReport();

}  // namespace enrik
