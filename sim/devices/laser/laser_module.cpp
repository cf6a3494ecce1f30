/*
 * Runs the laser module's four chips as one unit for attachment, power and stalls; attaching
 * records which shared addresses it took, so that detaching gives up just those.
 */
#include "sim/devices/laser/laser_module.h"

namespace sim {

// The options are copied into the laser, not moved, because the store's initialiser reads
// module_revision from them afterwards.
LaserModule::LaserModule(Clock& clock, const std::string& name, Gosk::Options options)
    : laser(clock, name, options),
      ovp(clock, name + "OVP", {}, {}, {{kOvpState, kOvpGood}}),
      companion(clock, name + "CMP", {.address_bytes = 2, .registers = 0x10000}),
      store(clock, name + "REV", {.address_bytes = 2, .registers = 0x10000},
            {{kStoreRevision, options.module_revision}}) {}

void LaserModule::AttachTo(I2cBus& bus) {
  bus.Attach(gosk::kBusAddress, laser.i2c());
  bus.Attach(kOvpAddress, ovp);
  // This sees only chips already on the bus, so a sensor sharing it must be attached first.
  companion_attached_ = !bus.HasChipAt(kCompanionAddress);
  if (companion_attached_) {
    bus.Attach(kCompanionAddress, companion);
  }
  store_attached_ = !bus.HasChipAt(kStoreAddress);
  if (store_attached_) {
    bus.Attach(kStoreAddress, store);
  }
}

void LaserModule::DetachFrom(I2cBus& bus) {
  bus.Detach(gosk::kBusAddress);
  bus.Detach(kOvpAddress);
  // When the sensor holds 0x10 the flag is false; detaching regardless would target the sensor's
  // address.
  if (companion_attached_) {
    bus.Detach(kCompanionAddress);
  }
  if (store_attached_) {
    bus.Detach(kStoreAddress);
  }
  companion_attached_ = store_attached_ = false;
}

void LaserModule::SetPowered(bool on) {
  laser.SetPowered(on);
  ovp.SetPowered(on);
  companion.SetPowered(on);
  store.SetPowered(on);
}

void LaserModule::ConnectStall(std::function<void(Time)> stall) {
  for (RegisterFileChip* chip : {&laser.chip(), &ovp, &companion, &store}) {
    chip->stall_bus = stall;
  }
}

}  // namespace sim
