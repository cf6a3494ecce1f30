// A camera module's supply and control lines.

#include "irisk/drivers/sensors/sensor_power.h"

#include <cstring>

#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"

namespace irisk {

bool SensorRailsGet(uint32_t channel, sPowerRailInfo* rails) {
  // All ones marks each entry as "no line", so after a failed lookup SensorRailExists answers
  // false for every entry.
  std::memset(rails, 0xFF, sizeof *rails);
  CPowerSupply* supply = CPowerSupply::instance;
  const sPowerRailDescr* descriptor = nullptr;
  if (supply == nullptr || !supply->GetPowerRail(channel, kRailSensor, &descriptor) ||
      descriptor == nullptr) {
    return false;
  }
  supply->PowerRailMapping(descriptor, rails);
  return true;
}

bool SensorRailSet(const sPowerRailInfo& rails, int entry, bool on) {
  if (!SensorRailExists(rails, entry)) {
    return false;
  }
  // Without a configurator nothing is driven and the answer is still true: it says that the module
  // has the line, not that its level changed.
  if (CSystemConfigurator* configurator = CSystemConfigurator::instance; configurator != nullptr) {
    configurator->GpioSet(rails.gpio[entry], on);
  }
  return true;
}

}  // namespace irisk
