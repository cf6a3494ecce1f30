// The OV7739 and the OV7736: VGA sensors of one die family with 10-bit raw output on MIPI CSI-2,
// reached over I2C at 0x3C with 16-bit register addresses. The OV7739 has two modes, the OV7736
// one; the OV7736 driver is the OV7739's with its own probe, mode, register list, standby and
// streaming sequences, gain update and white-balance source.
//
// The module's one-time-programmable memory is 16 bytes: identification, manufacture date, vendor,
// lens and IR filter, and two white-balance sets.
//
// Per-frame updates are queued on the bus controller and sent by one trigger, which refuses a
// batch that would not fit before the sensor's latch point (the OV7736's gain update asks for no
// such check); the frame length is kept only when the batch went out. Configuration writes are
// immediate. Waits are kernel ticks of 1 ms. The calls run on the capture task; the drivers take
// no lock of their own.

#pragma once

#include <cstdint>

#include "irisk/bases/CImageSensor.h"

namespace irisk {

enum eDeviceI2CUpdateType : uint32_t;

class CImageSensorOV7739 : public CImageSensor {
 public:
  static constexpr uint32_t kSensorId = 0x7739;
  static constexpr uint32_t kModes = 2;
  static constexpr uint32_t kNvmSize = 16;

  /// Reads the identity and builds the driver for an OV7739. Null when a module record names
  /// another sensor, the read fails or the identity is another one. The option and the channel
  /// are not used.
  static CImageSensor* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* owner,
                                  uint64_t moduleRecord, uint8_t option, uint32_t channel);

  /// Decodes the module's memory as it goes.
  CImageSensorOV7739(const char* name, vrm::CObject* parent, CSMBusController* bus,
                     const sSensorModuleDeviceData* moduleData);
  ~CImageSensorOV7739() override = default;

  uint64_t IDGet() const override { return kSensorId; }
  int Reset() override;
  /// Entering stands the sensor by and starts a memory load; leaving starts the stream.
  int Standby(bool enter) override;
  int InitSettingsSet(uint32_t type) override;
  void NVMDataLoadFromSensor(uint32_t offset, uint32_t count) override;
  int ModuleInfoGet() override;
  /// 1, and nothing changes, for a mode that the sensor does not have.
  int ConfigSet(uint32_t mode) override;
  const sCImageSensorConfig* ConfigGet(uint32_t mode) override;
  /// `rate` in 8.8 frames per second; answers the rate after clamping, 0 without a mode.
  int FrameRateSet(uint16_t rate) override;
  int AnalogGainUpdate(uBTColorEntry16 gain) override;
  int DigitalGainUpdate(uBTColorEntry16) override { return 0; }
  /// `exposure` in pixel clocks.
  int ExposureUpdate(uint32_t exposure) override;
  int ExposureWithTotalVUpdate(uint32_t frameLength, uint32_t exposure) override;
  int StreamingStart() override;
  int StreamingStop() override { return Standby(true); }
  int OutputSizeSet(uint16_t width, uint16_t height) override;
  int StartPositionSet(uint16_t x, uint16_t y) override;
  int TotalVSizeSet(uint32_t lines) override;
  /// The one pattern, whatever `pattern` is.
  int TestPatternSet(uint32_t pattern, bool enable) override;
  int InfoGet(sCImageSensorInfo* info) override;
  uint32_t LatchPointLineCountGet(eImageSensorUpdateType type) override;
  /// The code of the measured gain for `gain` (8.8); `gain` becomes that gain.
  int SensorAnalogGainQuery(uint16_t& gain) override;

  bool OtpLoadedGet() const { return otpLoaded; }

 protected:
  uint32_t Write8(uint16_t reg, uint8_t value);
  uint32_t Write16(uint16_t reg, uint16_t value);
  uint32_t Queue(uint16_t reg, uint32_t length, uint32_t value);
  uint32_t Trigger(bool checkTime, eDeviceI2CUpdateType type);
  uint8_t Nvm(uint32_t offset) const { return static_cast<const uint8_t*>(nvmData)[offset]; }
  /// The gain code queued and sent as an update of `type`.
  int GainSend(uint16_t gain, eDeviceI2CUpdateType type);
  /// Stands the sensor by, starting a memory load on the way.
  void StandbySequence();
  /// Takes the timing of `config` as the current mode's.
  void TimingTake(uint32_t mode, uint16_t lineLength, uint32_t frameLength, uint32_t clock);

  bool otpLoaded = false;  // a memory load has been started
};

class CImageSensorOV7736 final : public CImageSensorOV7739 {
 public:
  static constexpr uint32_t kSensorId = 0x7736;

  /// Reads the identity and builds the driver for an OV7736, which may also show the OV7739's
  /// identity: then a reset and its mark decide. Null otherwise, leaving the chip to the OV7739's
  /// probe.
  static CImageSensor* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* owner,
                                  uint64_t moduleRecord, uint8_t option, uint32_t channel);

  CImageSensorOV7736(const char* name, vrm::CObject* parent, CSMBusController* bus,
                     const sSensorModuleDeviceData* moduleData);

  uint64_t IDGet() const override { return kSensorId; }
  int Standby(bool enter) override;
  /// The list only for 0.
  int InitSettingsSet(uint32_t flag) override;
  int ConfigSet(uint32_t mode) override;
  const sCImageSensorConfig* ConfigGet(uint32_t mode) override;
  /// Sent without a time check.
  int AnalogGainUpdate(uBTColorEntry16 gain) override;
  int StreamingStart() override;
};

}  // namespace irisk
