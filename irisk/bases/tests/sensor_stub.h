// An image sensor for tests of the sensor's users: every operation that a driver must give does
// nothing and succeeds. `Base` is CImageSensor or one of its interfaces, such as CTOFSensor.
#pragma once

#include <cstdint>

#include "irisk/bases/CImageSensor.h"

namespace irisk::stubs {

template <typename Base>
class CSensorStub : public Base {
 public:
  using Base::Base;
  int InitSettingsSet(uint32_t) override { return 0; }
  int ModuleInfoGet() override { return 0; }
  int ConfigSet(uint32_t) override { return 0; }
  const sCImageSensorConfig* ConfigGet(uint32_t) override { return nullptr; }
  int FrameRateSet(uint16_t) override { return 0; }
  int AnalogGainUpdate(uBTColorEntry16) override { return 0; }
  int DigitalGainUpdate(uBTColorEntry16) override { return 0; }
  int ExposureUpdate(uint32_t) override { return 0; }
  int ExposureWithTotalVUpdate(uint32_t, uint32_t) override { return 0; }
  int StreamingStart() override { return 0; }
  int StreamingStop() override { return 0; }
  int OutputSizeSet(uint16_t, uint16_t) override { return 0; }
  int StartPositionSet(uint16_t, uint16_t) override { return 0; }
  int TotalVSizeSet(uint32_t) override { return 0; }
  int InfoGet(sCImageSensorInfo*) override { return 0; }
  uint32_t LatchPointLineCountGet(eImageSensorUpdateType) override { return 0; }
  int SensorAnalogGainQuery(uint16_t&) override { return 0; }
};

}  // namespace irisk::stubs
