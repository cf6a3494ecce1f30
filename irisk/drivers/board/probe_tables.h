// The candidates that device discovery tries, one after another, on a channel's I2C bus until one
// answers with a driver; the walk belongs to the capture filters. Tables are constant, ended by a
// null row, and a driver's row stands in them once the driver is part of the image: a table
// without rows finds nothing, as a board without the device would.

#pragma once

#include <cstdint>

#include "irisk/bases/image_sensor_records.h"
#include "vrm/core/CObject.h"

namespace irisk {

class CImageSensor;
class CSensorTuningParam;
class CSMBusController;
class CDeviceDriverPeripheral;
class CStrobeDriver;
class CSystemConfigurator;

/// A sensor's attach test, and how its tuning parameters are made. Both null end a table. The
/// module record is the address of the host's sensor block (0 for none), or for a fake sensor that
/// of the probe record the capture filter built; the last argument is the channel, or for a fake
/// sensor its selector.
struct sSensorProbe {
  CImageSensor* (*IsAttached)(CSMBusController* bus, const char* name, vrm::CObject* owner,
                              uint64_t moduleRecord, uint8_t moduleConfiguration, uint32_t channel);
  CSensorTuningParam* (*Create)(const char* name, vrm::CObject* owner);
};

/// What the fake-sensor probes take as their module: the selector, the fake mark, then the
/// channel's fake-sensor boot argument. A sensor that a probe makes may keep pointing at it.
struct sFakeSensorRecord {
  sSensorModuleDeviceData module;
  uint32_t bootArgument;
};
static_assert(sizeof(sFakeSensorRecord) == sizeof(sSensorModuleDeviceData) + sizeof(uint32_t));

/// The attach test of an actuator, strobe or calibration memory; null ends a table. The last two
/// arguments are the kind's own (for an actuator, what the channel's sensor filled in and the
/// caller's value).
using DeviceProbe = CDeviceDriverPeripheral* (*)(CSMBusController* bus, const char* name,
                                                 vrm::CObject* owner, const void* record,
                                                 uint32_t value);

/// A strobe's attach test, which the configurator picks by the sensor (StrobeConfiguratorGet).
using StrobeProbe = CStrobeDriver* (*)(CSMBusController* bus, const char* name,
                                       CSystemConfigurator* configurator, uint32_t channel);

/// The rows of _strobeArray, by position.
enum eStrobeProbe : uint32_t {
  kStrobeFenn,
  kStrobeLM3566,
  kStrobeDrobel,
  kStrobeDisplay,
  kStrobeGosk,
  kStrobeLM3567,
  kStrobeProbes,
};

extern const sSensorProbe _sensorArray[];
extern const sSensorProbe _sensorArrayKq57Wide[];
extern const sSensorProbe _sensorArrayKq57FCAM[];
extern const sSensorProbe _sensorArrayWq218Wide[];
extern const sSensorProbe _sensorArrayWq218Front[];
extern const sSensorProbe _sensorArrayWq218SWide[];
extern const sSensorProbe _sensorArrayWq218Cavrel[];
extern const sSensorProbe _sensorArrayKq8xWide[];
extern const sSensorProbe _sensorArrayKq8xTele[];
extern const sSensorProbe _sensorArrayKq8xFront[];
extern const sSensorProbe _sensorArrayEcams[];
extern const sSensorProbe _sensorArrayKq8xSWide[];
extern const sSensorProbe _sensorArrayKq8xCavrel[];
extern const sSensorProbe _sensorArrayKq8xIvek[];
extern const sSensorProbe _sensorArrayVq918Front[];
extern const sSensorProbe _sensorArrayVq57xWide[];
extern const sSensorProbe _sensorArrayVq57xFront[];
extern const sSensorProbe _fakeSensorArray[];

extern const DeviceProbe _focusArray[];
extern const DeviceProbe _oisArray[];
extern const DeviceProbe _nvStorageArrayYq514[];
extern const DeviceProbe _nvStorageArray[];
extern const DeviceProbe _nvStorageArrayVq918[];

/// Indexed by eStrobeProbe; a null entry is a strobe without a driver in the image.
extern const StrobeProbe _strobeArray[kStrobeProbes + 1];

/// The strobe of a sensor on `board`: the probes of `probes` (indexed by eStrobeProbe) that the
/// sensor may have there, tried in order; the first that answers is given the LED type of the
/// pair and returned. Null when none answers or the sensor is unknown.
CStrobeDriver* StrobeFind(const StrobeProbe* probes, uint32_t board, CSMBusController* smb,
                          const char* name, uint32_t sensorId, CSystemConfigurator* configurator,
                          uint32_t channel);

/// The calibration-memory table of a board.
const DeviceProbe* NVStorageArrayGet(uint32_t board);
/// The number of rows before the terminator.
uint32_t SensorProbeCount(const sSensorProbe* table);
uint32_t DeviceProbeCount(const DeviceProbe* table);

}  // namespace irisk
