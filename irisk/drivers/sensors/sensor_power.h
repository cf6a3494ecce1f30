// A camera module's supply and control lines as the sensor probes and power sequences switch them:
// the rail record that the board's power supply maps for a channel, each entry a row of the
// board's GPIO map or 0xFFFF for a line the module does not have.

#pragma once

#include <cstdint>

#include "irisk/bases/CDeviceDriverPeripheral.h"

namespace irisk {

/// The record's entries by the board's rail tokens: tokens 3 to 10 fill entries 0 to 7, the clock
/// enable (token 1) entry 8 and the shutdown line (token 2) entry 9.
inline constexpr int kRailEntryClock = 8;
inline constexpr int kRailEntryShutdown = 9;
constexpr int RailEntryOfToken(int token) { return token >= 3 ? token - 3 : token + 7; }

/// Fills `rails` with "no line", then with the channel's sensor rail when the board has a power
/// supply that gives one. True when it did.
bool SensorRailsGet(uint32_t channel, sPowerRailInfo* rails);
/// Drives the line of entry `entry` through the board's GPIO map; false, and nothing happens, when
/// the module has no such line.
bool SensorRailSet(const sPowerRailInfo& rails, int entry, bool on);
/// Whether the module has the line of entry `entry`.
inline bool SensorRailExists(const sPowerRailInfo& rails, int entry) {
  return rails.gpio[entry] != sPowerRailInfo::kNone;
}

}  // namespace irisk
