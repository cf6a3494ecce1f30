// The IMX229: a 3264 x 2456 Bayer sensor with 10-bit raw output on MIPI CSI-2, reached over I2C at
// 0x10 with 16-bit register addresses. Five modes, two of them 2x2 binned, in which the sensor's
// frame-length and integration registers count pairs of lines. The per-frame registers exist
// twice, one set per register context; the driver writes the set of the context it selected.
//
// The module's one-time-programmable memory (688 bytes read in 64-byte pages) holds the module
// record, the serial number, two factory defect lists, an 11 x 9 lens-shading table with its
// checksum and two distortion values.
//
// Per-frame updates (exposure, gains, frame length) are queued on the bus controller and sent
// together by one trigger, which refuses a batch that would not fit before the frame boundary;
// what the trigger answers is what the update answers, and the frame length is kept only when the
// batch went out. Configuration writes are immediate. Waits are kernel ticks of 1 ms.
//
// The calls run on the capture task; the driver takes no lock of its own.

#pragma once

#include <cstdint>

#include "irisk/bases/CImageSensor.h"
#include "irisk/drivers/sensors/CStaticDefectTable.h"

namespace irisk {

enum eDeviceI2CUpdateType : uint32_t;

class CImageSensorIMX229 final : public CImageSensor {
 public:
  static constexpr uint32_t kSensorId = 0x229;
  static constexpr uint32_t kModes = 5;
  static constexpr uint32_t kMipiFrequencies = 9;
  static constexpr uint32_t kPixelRate = 280800000;  // Hz
  static constexpr uint32_t kTestPatterns = 6;
  static constexpr uint32_t kNvmSize = 768;
  static constexpr uint32_t kDefectListSize = 50;
  static constexpr uint32_t kSerialTextSize = 18;

  /// Switches the module's clock and shutdown lines on where the board has a power supply, reads
  /// the identity, and builds the driver when it is an IMX229; otherwise switches the lines off
  /// again and answers null. `moduleRecord` is the address of the host's sensor block, already
  /// mapped (0: none); `option` is not used.
  static CImageSensor* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* owner,
                                  uint64_t moduleRecord, uint8_t option, uint32_t channel);
  /// The module's power-off: auxiliary line, shutdown line, then the clock enable.
  static void PowerOffSequence(const sPowerRailInfo& rails);

  CImageSensorIMX229(const char* name, vrm::CObject* parent, CSMBusController* bus,
                     const sSensorModuleDeviceData* moduleData);
  ~CImageSensorIMX229() override;

  uint64_t IDGet() const override { return kSensorId; }
  int Reset() override;
  /// Stops the stream whatever `enter` is.
  int Standby(bool enter) override;
  void PowerOn() override;
  void PowerOff() override;
  int InitSettingsSet(uint32_t index) override;
  void NVMDataLoadFromSensor(uint32_t offset, uint32_t length) override;
  int ModuleInfoGet() override;
  /// 1, and nothing changes, for a mode that the sensor does not have.
  int ConfigSet(uint32_t mode) override;
  int ConfigUpdate(uint32_t mode) override;
  const sCImageSensorConfig* ConfigGet(uint32_t mode) override;
  /// 1 for an entry beyond the table; while streaming, the trigger's answer.
  int MipiFreqConfigSet(uint32_t entry) override;
  uint32_t MipiFreqGet(uint32_t entry) override;
  uint32_t PixFreqGet(uint32_t entry) override;
  /// `rate` in 8.8 frames per second; answers the rate after clamping, 0 without a mode.
  int FrameRateSet(uint16_t rate) override;
  int AnalogGainUpdate(uBTColorEntry16 gain) override;
  int DigitalGainUpdate(uBTColorEntry16 gain) override;
  /// `exposure` in pixel clocks.
  int ExposureUpdate(uint32_t exposure) override;
  /// Writes nothing and answers 0 while the sensor is not streaming.
  int ExposureWithTotalVUpdate(uint32_t frameLength, uint32_t exposure) override;
  int StreamingStart() override;
  int StreamingStop() override;
  void ContextSwitchStreamingSuspend() override { StreamingStop(); }
  void ContextSwitchStreamingResume() override { StreamingStart(); }
  /// Both contexts.
  int OutputSizeSet(uint16_t width, uint16_t height) override;
  int StartPositionSet(uint16_t x, uint16_t y) override;
  int TotalVSizeSet(uint32_t lines) override;
  int TestPatternSet(uint32_t type, bool enable) override;
  int FlashOutRequest(bool on) override;
  void InputClockSet(uint32_t hz) override { inputClock = hz; }
  /// Degrees Celsius; a new reading only while streaming.
  float SensorTemperatureReadGet() override;
  int InfoGet(sCImageSensorInfo* info) override;
  uint32_t LatchPointLineCountGet(eImageSensorUpdateType) override { return 1; }
  /// No mode of this sensor has a context partner.
  uint32_t ContextSwitchConfigGet(uint32_t) override { return kNoPartner; }
  /// Null for a partner mode that the sensor does not have.
  const sCImageSensorConfig* ContextSensorConfigGet(uint32_t mode,
                                                    eContextSwitchConfiguration context) override;
  /// 1, and nothing changes, when the context has no mode to move to.
  int ContextSwitch(uint32_t context) override;
  void StaticDefectTableGet(uint32_t mode, sCImageSensorStaticDefecTableInfo* table,
                            uint32_t* count, sCIspStaticDPCData* dpc) override;
  /// The code for `gain` (8.8), rounded down; `gain` becomes the gain that the code gives.
  int SensorAnalogGainQuery(uint16_t& gain) override;
  uint32_t SensorShutterValueQuery(uint32_t exposure) override;
  uint32_t SensorExtraVBGet() override;
  void PerModuleLSCInfoGet(uint8_t* columns, uint8_t* rows, uint16_t* bytes) override;
  void PerModuleLSCGet(uint8_t* valid, uint8_t* table, float* xs, float* ys) override;
  int BLCUpdateSuspend() override;
  int BLCUpdateResume() override;
  uint32_t IsContextSwitchRequired(eContextSwitchConfiguration current,
                                   eContextSwitchConfiguration requested,
                                   eContextSwitchConfiguration* out) override;
  int IsHDRConfiguration(uint32_t) override { return 0; }
  void BinningModeSupportGet(uint32_t mode, uint32_t* out) override;
  /// 0 when the serial text's check character is right.
  int getSensorSerialNumString() override;
  uint32_t MinEITGet(uint32_t mode) override;
  /// 1 without a destination.
  int DistCalDataGet(sDistortionCalData* record) override;
  uint32_t InterfaceType() override { return 0; }
  void GetBasicModuleInfo(bool* a, bool* b, eSensorType* type, bool* c) override;
  uint16_t GetFrameCntRegAddr() override;

  /// Builds `defectList` from the memory's two lists (a count, then 3-byte entries).
  const CDefectPixelList& LoadDefectTable(const uint8_t* first, const uint8_t* second);
  /// Builds `serialText` from 11 bytes; 0 when its check character is right, 1 otherwise.
  int getSensorSerialNumHex2String(const uint8_t* bytes);

  uint32_t RegisterBankGet() const { return registerBank; }
  uint8_t ConfigCodeLowGet() const { return configCodeLow; }
  const char* SerialTextGet() const { return serialText; }
  const CDefectPixelList& DefectListGet() const { return defectList; }

 private:
  static constexpr uint32_t kNoPartner = 0xFFFF;

  uint32_t Write8(uint16_t reg, uint8_t value);
  uint32_t Write16(uint16_t reg, uint16_t value);
  /// Queues `length` bytes of `value`, most significant first, for the next trigger.
  uint32_t Queue(uint16_t reg, uint32_t length, uint32_t value);
  uint32_t Trigger(bool checkTime, eDeviceI2CUpdateType type);
  /// One per-frame register of the selected context.
  uint16_t ContextRegister(uint16_t reg) const;
  bool Binned() const;
  /// The coarse-integration register's value for `exposure` pixel clocks in a frame of `lines`.
  uint32_t IntegrationValue(uint32_t exposure, uint32_t lines) const;
  /// The frame-length register's value for `lines`.
  uint32_t FrameLengthValue(uint32_t lines) const;
  /// Sends access-code writes `first` to `last`, each with its wait.
  void AccessCodesSend(uint32_t first, uint32_t last);
  uint8_t Nvm(uint32_t offset) const { return static_cast<const uint8_t*>(nvmData)[offset]; }
  void NaskerCheck();

  uint32_t registerBank = 0;  // the register context that ContextSwitch selected
  uint8_t configCodeLow = 0;  // non-zero selects the alternative exposure limits
  /// The factory defect pixels in output orientation, and the table of a mode built from them.
  CDefectPixelList defectList{kDefectListSize};
  CStaticDefectTable defectTable{kDefectListSize};
  sDistortionCalData* distCalData = nullptr;
  char serialText[kSerialTextSize] = {};
};

}  // namespace irisk
