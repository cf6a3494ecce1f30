// Transactions on a chip model as an I2C master makes them: a write of an address and bytes, and a
// read after the address and a repeated start.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/devices/buses/targets.h"

namespace sim::testing_bus {

/// `address` holds the register address, most significant byte first, then the data.
inline bool Write(I2cTarget& chip, const std::vector<uint8_t>& bytes) {
  if (!chip.Start(false)) {
    return false;
  }
  for (const uint8_t byte : bytes) {
    chip.WriteByte(byte);
  }
  chip.Stop();
  return true;
}

/// Empty when the chip does not answer.
inline std::vector<uint8_t> Read(I2cTarget& chip, const std::vector<uint8_t>& address,
                                 size_t count) {
  if (!chip.Start(false)) {
    return {};
  }
  for (const uint8_t byte : address) {
    chip.WriteByte(byte);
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
