// The generation-6 capture filter's devices: the image sensor in use and the one held in reserve,
// the focus actuator, stabilisation device, strobe, LED, tuning parameters and calibration memory
// with its sections. A device that the module lacks, or whose driver does not exist yet, is null.

#pragma once

#include <cstdint>

#include "irisk/bases/image_sensor_records.h"
#include "irisk/drivers/board/probe_tables.h"
#include "irisk/records/capture_modes.h"

namespace irisk {

class CAutoFocusDevice;
class CDeviceDriver;
class CDeviceDriverPeripheral;
class CImageSensor;
class CImageSensorDummy;
class CLEDDriver;
class CNVStorageCilCal;
class CNVStorageColorCal;
class CNVStorageDpc;
class CNVStorageLscCal;
class CNVStorageRegion;
class CNVStorageSerialNumber;
class COisDevice;
class CSensorTuningParam;
class CStrobeDriver;

/// The devices of one channel's module.
struct sQuilDeviceState {
  // Devices.
  CDeviceDriver* devices_[kDeviceTypes] = {};
  CImageSensor* sensor_ = nullptr;      // the current one
  CImageSensor* heldSensor_ = nullptr;  // the discovered or installed fake one
  bool heldSensorOwned_ = false;        // a probe made it: deleted when replaced
  sFakeSensorRecord fakeModule_ = {};   // what the fake-sensor probes take as their module
  bool hostDataWired_ = false;
  uint8_t moduleConfig_ = 0;
  uint8_t nvmFormat_ = 0;
  CImageSensorDummy* dummySensor_ = nullptr;
  CAutoFocusDevice* focus_ = nullptr;
  COisDevice* ois_ = nullptr;
  CStrobeDriver* strobe_ = nullptr;
  CLEDDriver* led_ = nullptr;
  CSensorTuningParam* tuning_ = nullptr;
  CDeviceDriverPeripheral* nvStorage_ = nullptr;
  CNVStorageSerialNumber* serialNumber_ = nullptr;
  CNVStorageColorCal* colorCal_ = nullptr;
  CNVStorageLscCal* lscCal_ = nullptr;
  CNVStorageDpc* dpc_ = nullptr;
  CNVStorageRegion* displayAls_ = nullptr;
  CNVStorageCilCal* cilCal_ = nullptr;
  sCImageSensorInfo sensorInfo_ = {};
  bool moduleFlags_[3] = {};
  eSensorType moduleType_ = {};
  // The sensor's NVM copied into each frame's metadata, and its size.
  bool nvmInMetadata_ = false;
  uint32_t nvmMetadataSize_ = 0;
};

}  // namespace irisk
