// The VD56G0 tests' fixture: the SMBus controller on the simulator's master model with the tests'
// own VD56G0 chip at the sensor's address, a B0 revision unless a test says otherwise. The probe
// is the VD56G0's, which also makes the VD56G2's driver.
#pragma once

#include <gmock/gmock.h>

#include "irisk/abi/sensor_vd56g0.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/sensors/CImageSensorVD56G0.h"
#include "irisk/drivers/sensors/CImageSensorVD56G2.h"
#include "irisk/drivers/sensors/tests/vd56g0_chip.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {

/// `Sensor` is the driver class the probe is expected to make.
template <typename Sensor>
class Vd56Fixture : public SmbOnTheModel {
 protected:
  Vd56Fixture() {
    master_.Attach(vd56g0::kBusAddress, chip_);
    chip_.Identity(vd56g0::kDeviceIdB, vd56g0::kMajorB, 0x05);
  }
  ~Vd56Fixture() override { delete sensor_; }

  /// Probes, keeps the driver and forgets the probe's traffic and log.
  Sensor* Attach() {
    sensor_ = static_cast<Sensor*>(
        CImageSensorVD56G0::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 2));
    chip_.Take();
    vrm::CNativeRig::LogTake();
    return sensor_;
  }
  /// A booted sensor in `mode`, its traffic forgotten.
  Sensor* Configured(uint32_t mode = 0) {
    Attach();
    EXPECT_EQ(sensor_->ConfigSet(mode), 0);
    // What the start-up left queued goes out with a trigger.
    smb_->Trigger(false, kI2CUpdateNone, 0);
    Drain();
    chip_.Take();
    vrm::CNativeRig::LogTake();
    return sensor_;
  }
  void Drain() { ASSERT_EQ(smb_->Wait(50, 0), 0u); }
  static uBTColorEntry16 Gain(uint16_t value) {
    uBTColorEntry16 gain{};
    gain.channel.r = value;
    return gain;
  }

  Vd56g0Chip chip_{machine_.clock};
  Sensor* sensor_ = nullptr;
};

using Vd56g0 = Vd56Fixture<CImageSensorVD56G0>;

}  // namespace irisk
