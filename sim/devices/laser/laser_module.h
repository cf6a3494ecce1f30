// The time-of-flight camera's laser module as a board carries it on the strobe's bus: the laser
// driver (Gosk, 0x33), its over-voltage-protection companion (0x34: state register 0x14, which
// reads 3 when all is well, and fault register 0x10), a companion with two-byte register
// addresses (0x10) and the module's revision store (0x51, two-byte addresses, the revision at
// 0x0004). The companions are plain register files beyond those registers.
//
// On a bus that the time-of-flight sensor shares, its own registers and module memory sit at 0x10
// and 0x51; AttachTo() then leaves those two addresses to it.
#pragma once

#include <cstdint>
#include <string>

#include "sim/core/clock.h"
#include "sim/devices/buses/i2c_bus.h"
#include "sim/devices/buses/register_file_chip.h"
#include "sim/devices/laser/gosk.h"

namespace sim {

class LaserModule {
 public:
  static constexpr uint8_t kOvpAddress = 0x34, kCompanionAddress = 0x10, kStoreAddress = 0x51;
  static constexpr uint8_t kOvpState = 0x14, kOvpFaults = 0x10, kOvpGood = 3;
  static constexpr uint16_t kStoreRevision = 0x0004;

  LaserModule(Clock& clock, const std::string& name, Gosk::Options options = {});

  /// Puts the chips on a bus; the companion and the store only where nothing answers yet.
  void AttachTo(I2cBus& bus);
  void DetachFrom(I2cBus& bus);
  /// The module's supply, which a board GPIO gates.
  void SetPowered(bool on);
  /// Every start on the module's chips holds the bus's clock through this (the master's Stall).
  void ConnectStall(std::function<void(Time)> stall);

  Gosk laser;
  RegisterFileChip ovp;
  RegisterFileChip companion;
  RegisterFileChip store;

 private:
  bool companion_attached_ = false, store_attached_ = false;
};

}  // namespace sim
