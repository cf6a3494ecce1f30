// The IMX303 tests' fixture: the driver against the SMBus controller on the simulator's model of
// its master block, with the tests' recording register chip at the sensor's address. A small
// page window over the chip serves the module memory from a fixture image authored from the
// memory's layout, so that the driver is judged by the transactions that reach the chip and by
// what it makes of the bytes.
#pragma once

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "irisk/abi/sensor_imx303.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/sensors/CImageSensorIMX303.h"
#include "irisk/drivers/sensors/tests/recording_chip.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {

class Imx303 : public SmbOnTheModel {
 protected:
  explicit Imx303(vrm::sRigOptions options = {}) : SmbOnTheModel(std::move(options)) {
    master_.Attach(imx303::kBusAddress, chip_);
    chip_.registers[imx303::kPatchReady] = 1;
    chip_.registers[imx303::kAuxReady] = 1;
    // The page window: a read command loads the selected page of the image into the data window
    // and reports it good, unless it is the bad page.
    chip_.onWrite = [this](uint16_t reg, uint8_t value) {
      if (reg == imx303::kNvmRead && value == 1) {
        const uint32_t page = chip_.registers[imx303::kNvmPage];
        std::memcpy(&chip_.registers[imx303::kNvmData], &memory_[page * 64], 64);
        chip_.registers[imx303::kNvmStatus] = static_cast<int>(page) == badPage_ ? 0 : 1;
      }
    };
  }
  ~Imx303() override { delete sensor_; }

  /// Builds the driver on the bus, reads the module memory and forgets the traffic.
  CImageSensorIMX303* Make(uint8_t revision) {
    chip_.registers[imx303::kChipRevision] = revision;
    sensor_ = new CImageSensorIMX303("Sensor", vrm::CRoot::Instance(), smb_, nullptr, false);
    sensor_->ModuleInfoGet();
    chip_.Take();
    vrm::CNativeRig::LogTake();
    return sensor_;
  }
  /// A mode applied and streaming, its traffic forgotten.
  void Stream(uint32_t mode) {
    ASSERT_EQ(sensor_->ConfigSet(mode), 0);
    sensor_->StreamingStart();
    Drain();
    chip_.Take();
    vrm::CNativeRig::LogTake();
  }
  void Drain() { ASSERT_EQ(smb_->Wait(50, 0), 0u); }
  uint8_t* image() { return memory_.data(); }
  void Fill(uint8_t value) { std::fill(memory_.begin(), memory_.end(), value); }
  void Put16(uint32_t at, uint16_t value) {
    image()[at] = static_cast<uint8_t>(value >> 8);
    image()[at + 1] = static_cast<uint8_t>(value);
  }
  static uBTColorEntry16 Gain(uint16_t value) {
    uBTColorEntry16 gain{};
    gain.channel.r = value;
    return gain;
  }

  RecordingChip chip_{machine_.clock};
  std::vector<uint8_t> memory_ = std::vector<uint8_t>(4096);  // the module memory
  int badPage_ = -1;
  CImageSensorIMX303* sensor_ = nullptr;
};

}  // namespace irisk
