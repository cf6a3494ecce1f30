// What the engine asks of the board support: whether the back-end scaler's record block exists,
// the tunable manager's default register values, and the stream ids that the companion channels
// take.

#pragma once

#include <cstdint>

namespace irisk {

/// Whether the system configurator reports hardware block 0 as supported; false without one.
bool BesRecordsSupported();
/// The tunable manager's {offset, mask, value} table of the default mode and its length in words;
/// null when there is no manager or it has no table.
const uint32_t* DefaultModeTunables(uint64_t* words);
/// The system configurator's stream-id table (15 words) and its rotation counter; null without a
/// configurator.
const uint32_t* StreamIdTable();
uint8_t* StreamIdRotation();

}  // namespace irisk
