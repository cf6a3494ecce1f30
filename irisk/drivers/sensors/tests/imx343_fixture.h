// The IMX343 tests' bench: the SMBus controller on the simulator's master model, a recording
// register chip at the sensor's address that answers the identity and the calibration memory's
// ready bit, and module images that a test writes byte by byte and hands to the driver as the
// board's module data.
#pragma once

#include <gmock/gmock.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "irisk/bases/image_sensor_records.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/sensors/CImageSensorIMX343.h"
#include "irisk/drivers/sensors/tests/recording_chip.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {

/// A module memory of 4096 bytes behind the header of the board's module data.
struct ModuleImage {
  static constexpr uint32_t kBytes = 4096;

  ModuleImage() {
    auto* header = reinterpret_cast<sSensorModuleDeviceData*>(raw);
    header->sensorId = CImageSensorIMX343::kSensorId;
    header->present = 1;
    header->length = kBytes;
    bytes = raw + offsetof(sSensorModuleDeviceData, bytes);
  }
  ModuleImage(const ModuleImage&) = delete;
  ModuleImage& operator=(const ModuleImage&) = delete;

  const sSensorModuleDeviceData* data() const {
    return reinterpret_cast<const sSensorModuleDeviceData*>(raw);
  }
  /// A big-endian word at `at`.
  void Word(uint32_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<uint8_t>(value);
  }

  alignas(8) uint8_t raw[sizeof(sSensorModuleDeviceData) + kBytes] = {};
  uint8_t* bytes;
};

class Imx343 : public SmbOnTheModel {
 protected:
  static constexpr uint8_t kAddress = 0x10;

  explicit Imx343(vrm::sRigOptions options = {}) : SmbOnTheModel(std::move(options)) {
    master_.Attach(kAddress, chip_);
    chip_.registers[0x0000] = 0x03;
    chip_.registers[0x0001] = 0x43;
    chip_.registers[0x3201] = 0x01;
    standard_.bytes[0] = 0x01;  // a programmed memory of the old layout
    standard_.bytes[1] = 0x05;  // a ZV module
  }
  ~Imx343() override { Release(); }

  /// A driver on `module` (which must outlive it) on a chip of `revision`, after ModuleInfoGet;
  /// the traffic and log so far are forgotten.
  CImageSensorIMX343* Build(const ModuleImage& module, uint8_t revision) {
    Release();
    chip_.registers[0x0008] = revision;
    sensor_ = new CImageSensorIMX343("Sensor", vrm::CRoot::Instance(), smb_, module.data(), false);
    sensor_->ModuleInfoGet();
    chip_.Take();
    vrm::CNativeRig::LogTake();
    return sensor_;
  }
  /// A second-silicon ZV module configured for `mode`.
  CImageSensorIMX343* Configured(uint32_t mode) {
    Build(standard_, 2);
    sensor_->ConfigSet(mode);
    Drain();
    chip_.Take();
    vrm::CNativeRig::LogTake();
    return sensor_;
  }
  void Release() {
    delete sensor_;
    sensor_ = nullptr;
  }

  /// Lets the queued batch finish on the wire.
  void Drain() { ASSERT_EQ(smb_->Wait(20, 0), 0u); }

  /// The AUX bridge idle with a good transaction, the lane-status bytes it reads back and the
  /// training result register.
  void BridgeAnswers(std::initializer_list<uint8_t> laneStatus,
                     std::initializer_list<uint8_t> result) {
    chip_.registers[0x05E8] = 1;
    chip_.registers[0x05E4] = 1;
    chip_.registers[0x05E5] = 0;
    chip_.registers[0x05E6] = 0;
    std::copy(laneStatus.begin(), laneStatus.end(), chip_.registers.begin() + 0x05F0);
    std::copy(result.begin(), result.end(), chip_.registers.begin() + 0x05C4);
  }

  static uBTColorEntry16 Gain(uint16_t value) {
    uBTColorEntry16 gain{};
    gain.channel.r = value;
    return gain;
  }

  RecordingChip chip_{machine_.clock};
  ModuleImage standard_;
  CImageSensorIMX343* sensor_ = nullptr;
};

}  // namespace irisk
