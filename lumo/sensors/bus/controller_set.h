// The bus controllers of the always-on processor, made once on first use: the controller of each
// I2C sequencer, places for up to three directly driven I2C controllers (none on this board), the
// buses' flags and the pins by function. The SPI sequencer's controller stands alone.
#pragma once

#include <cstdint>

#include "lumo/sensors/bus/scm_controller.h"

namespace lumo {

class I2CController;

class ScmControllerSet {
 public:
  static constexpr uint32_t kI2cSequencers = 2;
  static constexpr uint32_t kDirectControllers = 3;
  static constexpr uint32_t kBuses = 3;
  static constexpr uint32_t kPinFunctions = 23;
  static constexpr uint16_t kNoPin = 255;

  // By index; an index with nothing there gives null (a flag 1, a pin kNoPin).
  I2CController* directController(uint32_t index) const;
  ULX_device* scmDevice(uint32_t index) const;
  I2CSCMController* i2cController(uint32_t index) const;
  uint32_t busFlag(uint32_t index) const;
  uint16_t pin(uint32_t function) const;

 private:
  friend ScmControllerSet& scm_controllers_get();

  /// Starts the direct controllers that the board has.
  void init();

  ULX_device* scm_[kI2cSequencers] = {};
  I2CSCMController* i2c_[kI2cSequencers] = {};
  I2CController* direct_[kDirectControllers] = {};
  uint32_t busFlags_[kBuses] = {};
  uint16_t pins_[kPinFunctions] = {};
};

/// The set, made on the first call. Threads only.
ScmControllerSet& scm_controllers_get();

/// Whether the set has been made. Makes nothing; any context.
bool scm_controllers_exist();

/// The controller of the SPI sequencer.
SPISCMController& spi_scm_controller();

}  // namespace lumo
