// The candidates that device discovery tries, one after another, on a channel's I2C bus until one
// answers with a driver. Each driver adds its own row as it comes; the walk belongs to the
// capture filters.

#pragma once

#include <cstdint>

#include "vrm/core/CObject.h"

namespace irisk {

class CImageSensor;
class CSensorTuningParam;
class CSMBusController;
class CDeviceDriverPeripheral;

/// A sensor's attach test, and how its tuning parameters are made. Both null end a table.
struct sSensorProbe {
  CImageSensor* (*IsAttached)(CSMBusController* bus, const char* name, vrm::CObject* owner,
                              uint32_t bootArgument, uint8_t moduleConfiguration, uint32_t channel);
  CSensorTuningParam* (*Create)(const char* name, vrm::CObject* owner);
};

/// The attach test of an actuator, strobe or calibration memory; null ends a table. The last two
/// arguments are the kind's own (for an actuator, what the channel's sensor filled in and the
/// caller's value).
using DeviceProbe = CDeviceDriverPeripheral* (*)(CSMBusController* bus, const char* name,
                                                 vrm::CObject* owner, const void* record,
                                                 uint32_t value);

}  // namespace irisk
