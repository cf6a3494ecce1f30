// The IMX248: a 1296 x 736 Bayer sensor with 10-bit raw output on MIPI CSI-2, reached over I2C at
// 0x36 with 16-bit register addresses. It has one mode, no power sequence of its own, no
// calibration memory and no lens shading table.
//
// Per-frame updates (exposure, gains, frame length) are queued on the bus controller and sent
// together by one trigger, which refuses a batch that would not fit before the frame boundary;
// what the trigger answers is what the update answers, and the frame length is kept only when the
// batch went out. Configuration writes are immediate. Waits are kernel ticks of 1 ms.
//
// The calls run on the capture task; the driver takes no lock of its own and leaves the bus's
// serialisation to the controller.

#pragma once

#include <cstdint>

#include "irisk/bases/CImageSensor.h"

namespace irisk {

enum eDeviceI2CUpdateType : uint32_t;

class CImageSensorIMX248 final : public CImageSensor {
 public:
  static constexpr uint32_t kSensorId = 0x248;
  static constexpr uint16_t kWidth = 1296;
  static constexpr uint16_t kHeight = 736;
  static constexpr uint16_t kLineLength = 1428;          // pixel clocks
  static constexpr uint32_t kFrameLength = 896;          // lines
  static constexpr uint32_t kPixelRate = 38400000;       // Hz
  static constexpr uint32_t kMipiFrequency = 180000000;  // Hz
  static constexpr uint32_t kInputClock = 12000000;      // Hz
  static constexpr uint16_t kMinFrameRate = 256;         // 8.8 frames per second
  static constexpr uint16_t kMaxFrameRate = 7672;
  static constexpr uint32_t kTestPatterns = 7;

  /// With `option` 0 the probe reads the sensor's identity; with 1 or 16 it builds the driver
  /// without a read. Null when a module record names another sensor, the read fails or gives
  /// another identity, or the option is any other. `moduleRecord` is the address of the host's
  /// sensor block, already mapped, or of a fake sensor's probe record (0: none).
  static CImageSensor* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* owner,
                                  uint64_t moduleRecord, uint8_t option, uint32_t channel);

  CImageSensorIMX248(const char* name, vrm::CObject* parent, CSMBusController* bus,
                     const sSensorModuleDeviceData* moduleData);
  ~CImageSensorIMX248() override = default;

  uint64_t IDGet() const override { return kSensorId; }
  int Reset() override;
  /// Stops the stream whatever `enter` is.
  int Standby(bool enter) override;
  /// Reset, access codes and the start-up list; 0, or the first failing write's status.
  int InitSettingsSet(uint32_t index) override;
  /// The sensor has no calibration memory: nothing to read.
  int ModuleInfoGet() override { return 0; }
  /// 1 for any mode but 0.
  int ConfigSet(uint32_t mode) override;
  int ConfigUpdate(uint32_t mode) override;
  const sCImageSensorConfig* ConfigGet(uint32_t mode) override;
  uint32_t MipiFreqGet(uint32_t entry) override;
  uint32_t PixFreqGet(uint32_t entry) override;
  /// `rate` in 8.8 frames per second; answers the rate after clamping, 0 without a mode.
  int FrameRateSet(uint16_t rate) override;
  int AnalogGainUpdate(uBTColorEntry16 gain) override;
  int DigitalGainUpdate(uBTColorEntry16 gain) override;
  /// The lines of a frame that integration leaves free, as ExposureUpdate keeps them.
  uint32_t ExposureMarginGet() const override;
  /// `exposure` in pixel clocks.
  int ExposureUpdate(uint32_t exposure) override;
  /// Writes nothing and answers 0 while the sensor is not streaming.
  int ExposureWithTotalVUpdate(uint32_t frameLength, uint32_t exposure) override;
  int StreamingStart() override;
  int StreamingStop() override;
  void ContextSwitchStreamingSuspend() override { StreamingStop(); }
  void ContextSwitchStreamingResume() override { StreamingStart(); }
  /// The one mode fixes the window: nothing to write.
  int OutputSizeSet(uint16_t, uint16_t) override { return 0; }
  int StartPositionSet(uint16_t, uint16_t) override { return 0; }
  int TotalVSizeSet(uint32_t lines) override;
  int TestPatternSet(uint32_t type, bool enable) override;
  /// Degrees Celsius; a new reading only while streaming.
  float SensorTemperatureReadGet() override;
  int InfoGet(sCImageSensorInfo* info) override;
  uint32_t LatchPointLineCountGet(eImageSensorUpdateType) override { return 1; }
  /// The sensor's one mode has no context partner.
  uint32_t ContextSwitchConfigGet(uint32_t) override { return kNoPartner; }
  const sCImageSensorConfig* ContextSensorConfigGet(uint32_t mode,
                                                    eContextSwitchConfiguration context) override;
  /// 1, and nothing changes, when the context has no mode to move to.
  int ContextSwitch(uint32_t context) override;
  /// The code for `gain` (8.8), rounded down; `gain` becomes the gain that the code gives.
  int SensorAnalogGainQuery(uint16_t& gain) override;
  void PerModuleLSCInfoGet(uint8_t* columns, uint8_t* rows, uint16_t* bytes) override;

  uint32_t RegisterBankGet() const { return registerBank; }

 private:
  static constexpr uint32_t kNoPartner = 0xFFFF;

  uint32_t Write8(uint16_t reg, uint8_t value);
  uint32_t Write16(uint16_t reg, uint16_t value);
  /// Queues `length` bytes of `value`, most significant first, for the next trigger.
  uint32_t Queue(uint16_t reg, uint32_t length, uint32_t value);
  /// Sends what is queued; `checkTime` makes the controller refuse a batch that would not finish
  /// before the frame boundary.
  uint32_t Trigger(bool checkTime, eDeviceI2CUpdateType type);
  /// Coarse integration lines for `exposure` pixel clocks in a frame of `frameLines`.
  uint32_t IntegrationLines(uint32_t exposure, uint32_t frameLines) const;
  /// 0, or the first failing write's status.
  uint32_t AccessCodesSend();

  uint32_t registerBank = 0;  // the register context that ContextSwitch selected
};

}  // namespace irisk
