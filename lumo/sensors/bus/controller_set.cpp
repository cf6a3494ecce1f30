/*
 * Keeps the board's bus controllers in constant-initialised storage, so no start-up constructor
 * has to run before they can be used. The first scm_controllers_get() call runs init() under the
 * once flag, which fills the tables that the range-checked getters read. spi_scm_controller()
 * bypasses the set and does not cause it to be made.
 */
#include "lumo/sensors/bus/controller_set.h"

#include <algorithm>

#include "lumo/devices/devices.h"
#include "lumo/sensors/i2c/i2c_controller.h"
#include "ulmex/kernel/atomic.h"
#include "ulmex/kernel/thread_mutex.h"

namespace lumo {
namespace {

constinit SPISCMController spi_controller(devices::spi_sequencer);
constinit I2CSCMController i2c_controllers[] = {I2CSCMController(devices::i2c_sequencers[0]),
                                                I2CSCMController(devices::i2c_sequencers[1])};
constinit ScmControllerSet controller_set;
constinit ULX_once_flag made = {};

// The pins of the three functions that this board wires; the others have none.
constexpr std::pair<uint32_t, uint16_t> kPins[] = {{0, 25}, {11, 26}, {20, 21}};

}  // namespace

I2CController* ScmControllerSet::directController(uint32_t index) const {
  return index < kDirectControllers ? direct_[index] : nullptr;
}

ULX_device* ScmControllerSet::scmDevice(uint32_t index) const {
  return index < kI2cSequencers ? scm_[index] : nullptr;
}

I2CSCMController* ScmControllerSet::i2cController(uint32_t index) const {
  return index < kI2cSequencers ? i2c_[index] : nullptr;
}

uint32_t ScmControllerSet::busFlag(uint32_t index) const {
  return index < kBuses ? busFlags_[index] : 1;
}

uint16_t ScmControllerSet::pin(uint32_t function) const {
  return function < kPinFunctions ? pins_[function] : kNoPin;
}

void ScmControllerSet::init() {
  for (uint32_t i = 0; i < kI2cSequencers; ++i) {
    // Entry i of both tables belongs to the same sequencer, so a caller can find a controller
    // through the index of its device.
    scm_[i] = &devices::i2c_sequencers[i];
    i2c_[i] = &i2c_controllers[i];
  }
  // The array starts as zeros, which would read as a wired pin 0, so kNoPin goes in before the
  // wired ones: pin(11) gives 26, while pin(1) and pin(23) give 255.
  std::fill(std::begin(pins_), std::end(pins_), kNoPin);
  for (const auto& [function, pin] : kPins) {
    pins_[function] = pin;
  }
  // Places without a controller stay null and are passed over.
  for (I2CController* controller : direct_) {
    if (controller != nullptr) {
      controller->init(0);
    }
  }
}

ScmControllerSet& scm_controllers_get() {
  ULX_call_once(&made, [] { controller_set.init(); });
  return controller_set;
}

bool scm_controllers_exist() { return ulx_atomic_load(&made.called); }

SPISCMController& spi_scm_controller() { return spi_controller; }

}  // namespace lumo
