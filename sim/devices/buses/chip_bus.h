// Transactions on a chip model as an I2C master makes them, for tests that judge a model from its
// bus: a write of an address and bytes, and a read after the address (a write of it, then a start).
#pragma once

#include <cstdint>
#include <vector>

#include "sim/devices/buses/targets.h"

namespace sim::testing_bus {

/// `bytes` holds the register address, most significant byte first, then the data. False when
/// the chip refuses the start or a byte; the write ends there, with a stop.
inline bool Write(I2cTarget& chip, const std::vector<uint8_t>& bytes) {
  if (!chip.Start(false)) {
    return false;
  }
  for (const uint8_t byte : bytes) {
    if (!chip.WriteByte(byte)) {
      chip.Stop();
      return false;
    }
  }
  chip.Stop();
  return true;
}

/// Empty when the chip does not answer.
inline std::vector<uint8_t> Read(I2cTarget& chip, const std::vector<uint8_t>& address,
                                 size_t count) {
  if (!address.empty() && !Write(chip, address)) {
    return {};
  }
  if (!chip.Start(true)) {
    return {};
  }
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < count; ++i) {
    bytes.push_back(chip.ReadByte());
  }
  chip.Stop();
  return bytes;
}

}  // namespace sim::testing_bus
