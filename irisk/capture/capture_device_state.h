// What the capture core keeps of the camera's devices: the driver of each type, the sensor that a
// probe installed and the placeholder, the calibration memory, stabiliser and LED drivers, which
// of them discovery made and so deletes, the tuning parameters, and what the sensor told of its
// module. All of it is used on the serving task.

#pragma once

#include "irisk/bases/image_sensor_records.h"
#include "irisk/drivers/board/probe_tables.h"
#include "irisk/drivers/nvm/nvm_sections.h"
#include "irisk/records/capture_modes.h"

namespace irisk {

class CDeviceDriver;
class CDeviceDriverPeripheral;
class CImageSensor;
class CImageSensorDummy;
class CLEDDriver;
class CNVStorageRegion;
class COisDevice;
class CSensorTuningParam;

/// The capture core's device state; the core takes it in as a base.
struct sCaptureCoreDeviceState {
 protected:
  CDeviceDriver* devices_[kDeviceTypes] = {};
  CImageSensorDummy* dummySensor_ = nullptr;
  CImageSensor* installedSensor_ = nullptr;
  bool installedOwned_ = false;       // a probe made it: deleted when replaced, or with the core
  sFakeSensorRecord fakeProbe_ = {};  // what the fake-sensor probes take as their module
  CDeviceDriverPeripheral* nvStorage_ = nullptr;
  // The calibration memory's sections and its display-ALS window, the core's own.
  sNvmSections nvmSections_ = {};
  CNVStorageRegion* displayAls_ = nullptr;
  COisDevice* ois_ = nullptr;
  CLEDDriver* ledDriver_ = nullptr;
  // The drivers that discovery's probes made are the core's own: deleted with it, or when a
  // property deletes them. One attached from outside stays with its maker.
  bool strobeOwned_ = false;
  bool focusOwned_ = false;
  bool nvStorageOwned_ = false;
  CSensorTuningParam* tuning_ = nullptr;
  sCImageSensorInfo sensorInfo_ = {};
  bool moduleFlags_[3] = {};
  eSensorType moduleType_ = {};
  bool discovered_ = false;
  bool moduleRead_ = false;  // the sensor's module information is in sensorInfo_
  bool powered_ = false;

 public:
  CImageSensor* InstalledSensor() const { return installedSensor_; }
  CDeviceDriverPeripheral* NVStorage() const { return nvStorage_; }
  const sNvmSections& NVStorageSections() const { return nvmSections_; }
  CNVStorageRegion* DisplayAlsRegion() const { return displayAls_; }
  COisDevice* OisDevice() const { return ois_; }
  CLEDDriver* LedDriver() const { return ledDriver_; }
  CSensorTuningParam* TuningParameters() const { return tuning_; }
  CDeviceDriver* Device(eDeviceType type) const { return devices_[type]; }
};

}  // namespace irisk
