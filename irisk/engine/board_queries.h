// What the register images ask of the board support: whether the back-end scaler's record block
// exists, and the tunable manager's default register values.

#pragma once

#include <cstdint>

namespace irisk {

/// Whether the system configurator reports hardware block 0 as supported; false without one.
bool BesRecordsSupported();
/// The tunable manager's {offset, mask, value} table of the default mode and its length in words;
/// null when there is no manager or it has no table.
const uint32_t* DefaultModeTunables(uint64_t* words);

}  // namespace irisk
