// Transactions on a chip model as an I2C master makes them, for tests that judge a model from its
// bus: a write of an address and bytes, and a read after the address (a write of it, then a start).
#pragma once

#include <cstdint>
#include <initializer_list>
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

/// For a chip of 16-bit register addresses: `data` from `reg` on.
inline bool WriteAt16(I2cTarget& chip, uint16_t reg, std::initializer_list<uint8_t> data) {
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  bytes.insert(bytes.end(), data);
  return Write(chip, bytes);
}

/// For a chip of 16-bit register addresses: `count` bytes from `reg` on.
inline std::vector<uint8_t> ReadAt16(I2cTarget& chip, uint16_t reg, size_t count) {
  return Read(chip, {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)}, count);
}

}  // namespace sim::testing_bus
