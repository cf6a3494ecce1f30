// The bench of the IMX343 family's members at I2C 0x20: the SMBus controller on the simulator's
// master model, a recording register chip that answers the identity and the calibration
// memory's ready bit, and a module image that a test writes byte by byte.
#pragma once

#include <gmock/gmock.h>

#include <cstdint>

#include "irisk/drivers/sensors/CImageSensorIMX353.h"
#include "irisk/drivers/sensors/tests/imx343_fixture.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {

class Imx353 : public SmbOnTheModel {
 protected:
  static constexpr uint8_t kAddress = 0x20;

  explicit Imx353(uint32_t board = 0, uint8_t idLow = 0x53, uint32_t sensorId = 0x353)
      : SmbOnTheModel({.platformId = board}) {
    master_.Attach(kAddress, chip_);
    chip_.registers[0x0000] = 0x03;
    chip_.registers[0x0001] = idLow;
    chip_.registers[0x3201] = 0x01;
    module_.bytes[0] = 0x01;  // the old layout
    module_.bytes[1] = 0x05;  // a ZB module
    reinterpret_cast<sSensorModuleDeviceData*>(module_.raw)->sensorId = sensorId;
  }
  ~Imx353() override { Release(); }

  /// A driver on a chip of `revision` and fab `fab`, after ModuleInfoGet; what it sent so far
  /// is forgotten.
  template <typename Sensor = CImageSensorIMX353>
  Sensor* Build(uint8_t revision, uint8_t fab, uint32_t pixFreq = 1) {
    Release();
    chip_.registers[0x0008] = revision;
    chip_.registers[0x0002] = static_cast<uint8_t>(fab << 6);
    auto* sensor = new Sensor("Sensor", vrm::CRoot::Instance(), smb_, module_.data(), false);
    sensor_ = sensor;
    sensor->ModuleInfoGet();
    sensor->PixFreqConfigSet(pixFreq);
    chip_.Take();
    vrm::CNativeRig::LogTake();
    return sensor;
  }
  void Release() {
    delete sensor_;
    sensor_ = nullptr;
  }
  void Drain() { ASSERT_EQ(smb_->Wait(20, 0), 0u); }

  RecordingChip chip_{machine_.clock};
  ModuleImage module_;
  CImageSensorIMX353* sensor_ = nullptr;
};

}  // namespace irisk
