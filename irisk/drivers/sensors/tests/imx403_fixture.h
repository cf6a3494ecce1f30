// The IMX403 tests' bench: the SMBus controller on the simulator's master model, a recording
// register chip at the sensor's address that answers the identity and the calibration memory's
// ready bit, and a 6144-byte module image that a test writes byte by byte and hands to the driver
// as the board's module data.
#pragma once

#include <gmock/gmock.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "irisk/bases/image_sensor_records.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/sensors/CImageSensorIMX403.h"
#include "irisk/drivers/sensors/tests/recording_chip.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {

/// A module memory of 6144 bytes behind the header of the board's module data.
struct Imx403Image {
  static constexpr uint32_t kBytes = 6144;

  Imx403Image() {
    auto* header = reinterpret_cast<sSensorModuleDeviceData*>(raw);
    header->sensorId = CImageSensorIMX403::kSensorId;
    header->present = 1;
    header->length = kBytes;
    bytes = raw + offsetof(sSensorModuleDeviceData, bytes);
    bytes[0] = 0x01;  // a programmed memory of the older layout
  }
  Imx403Image(const Imx403Image&) = delete;
  Imx403Image& operator=(const Imx403Image&) = delete;

  const sSensorModuleDeviceData* data() const {
    return reinterpret_cast<const sSensorModuleDeviceData*>(raw);
  }
  /// Writes `count` bits of `value`, most significant first, from bit 7 of byte `at` on.
  void Bits(uint32_t& bit, uint32_t value, uint32_t count) {
    for (uint32_t i = count; i-- > 0;) {
      const uint32_t byte = bit / 8;
      const uint32_t shift = 7 - bit % 8;
      bytes[byte] = static_cast<uint8_t>(bytes[byte] | ((value >> i) & 1) << shift);
      ++bit;
    }
  }

  alignas(8) uint8_t raw[sizeof(sSensorModuleDeviceData) + kBytes] = {};
  uint8_t* bytes;
};

class Imx403Bench : public SmbOnTheModel {
 protected:
  static constexpr uint8_t kAddress = 0x10;

  explicit Imx403Bench(uint32_t board = 0) : SmbOnTheModel({.platformId = board}) {
    master_.Attach(kAddress, chip_);
    chip_.registers[0x0000] = 0x04;
    chip_.registers[0x0001] = 0x03;
    chip_.registers[0x3201] = 0x01;
  }
  ~Imx403Bench() override { Release(); }

  /// A plain driver on `module` (which must outlive it) on a chip of `revision` and `variant`
  /// (register 0x0002), after ModuleInfoGet; the traffic and log so far are forgotten.
  template <typename Driver = CImageSensorIMX403>
  Driver* Build(const Imx403Image& module, uint8_t revision, uint8_t variant = 0) {
    Release();
    chip_.registers[0x0008] = revision;
    chip_.registers[0x0002] = variant;
    auto* sensor = new Driver("Sensor", vrm::CRoot::Instance(), smb_, module.data());
    sensor_ = sensor;
    sensor->CameraChannelSet(0);
    sensor->ModuleInfoGet();
    chip_.Take();
    vrm::CNativeRig::LogTake();
    return sensor;
  }
  /// A production sensor configured for `mode`.
  CImageSensorIMX403* Configured(uint32_t mode) {
    auto* sensor = Build(standard_, 1);
    sensor->ConfigSet(mode);
    Drain();
    chip_.Take();
    vrm::CNativeRig::LogTake();
    return sensor;
  }
  void Release() {
    delete sensor_;
    sensor_ = nullptr;
  }

  /// Lets the queued batch finish on the wire.
  void Drain() { ASSERT_EQ(smb_->Wait(20, 0), 0u); }

  static uBTColorEntry16 Gain(uint16_t value) {
    uBTColorEntry16 gain{};
    gain.channel.r = value;
    return gain;
  }

  RecordingChip chip_{machine_.clock};
  Imx403Image standard_;
  CImageSensor* sensor_ = nullptr;
};

}  // namespace irisk
