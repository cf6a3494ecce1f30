// The board's GPIO map: every clock, reset, shutdown, rail enable, interrupt and monitor line of
// the cameras in one index space of rows, whichever controller drives it.

#pragma once

#include <cstdint>

namespace irisk {

class CGPIODriver;

/// One row of a board's constant table.
struct sGPIOMapEntry {
  static constexpr uint16_t kNotConnected = 0xFFFF;

  /// Usually a driver class's Instance(); null when the row is not connected.
  CGPIODriver* (*driverGet)();
  uint16_t pin;
  const char* name;
};

struct sGPIOConfig {
  static constexpr int kDrivers = 8;

  CGPIODriver* driver[kDrivers];  // slot 0 is the ISP's own controller
  uint16_t firstPin[kDrivers];    // the pin total when each was added
  const sGPIOMapEntry* rows;
  uint16_t rowCount;
  const uint32_t* shared;  // rows whose pin has several users, counted
  uint16_t sharedCount;
  uint16_t pinTotal;
  uint8_t* refCount;  // one per row
};

}  // namespace irisk
