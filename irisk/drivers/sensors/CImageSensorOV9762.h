// The OV9762: a sensor of up to 1376 x 960 pixels with 10-bit raw output on MIPI CSI-2, reached
// over I2C at 0x36 with 16-bit register addresses. Six modes, the last 2x2 binned. The board
// decides, once, which of three mode tables and which lane-frequency table the driver uses, the
// frame-length and lane values of its board list, and the pixel clock it reports.
//
// The module's one-time-programmable memory (1024 bytes, read a byte at a time through 16-byte
// pages) holds the module record, the white-balance calibration in one of three formats, the
// serial number, two defect tables and a 13 x 9 lens-shading map with its checksum.
//
// Per-frame updates are queued on the bus controller and sent by one trigger, which refuses a
// batch that would not fit before the sensor's latch point; the frame length and the last gain
// are kept only when the batch went out. Configuration writes are immediate. Waits are kernel
// ticks of 1 ms. The calls run on the capture task; the driver takes no lock of its own.

#pragma once

#include <cstdint>

#include "irisk/bases/CImageSensor.h"
#include "irisk/drivers/sensors/CStaticDefectTable.h"

namespace irisk {

enum eDeviceI2CUpdateType : uint32_t;

class CImageSensorOV9762 final : public CImageSensor {
 public:
  static constexpr uint32_t kSensorId = 0x9762;
  static constexpr uint32_t kModes = 6;
  static constexpr uint32_t kTestPatterns = 6;
  static constexpr uint32_t kNvmSize = 1024;
  static constexpr uint32_t kDefectListSize = 62;
  static constexpr uint32_t kSerialTextSize = 18;

  /// An entry of a lane-frequency table.
  struct sMipiFreq {
    uint8_t dividerB;  // register 0x30B4
    uint8_t dividerA;  // register 0x30B3
    uint16_t reserved;
    uint32_t frequency;  // Hz
  };

  /// Switches the module's enable lines on where the board has a power supply, reads the
  /// identity, and builds the driver when it is an OV9762; otherwise switches the lines off again
  /// and answers null. The module record's sensor id and the option are not used.
  static CImageSensor* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* owner,
                                  uint64_t moduleRecord, uint8_t option, uint32_t channel);

  CImageSensorOV9762(const char* name, vrm::CObject* parent, CSMBusController* bus,
                     const sSensorModuleDeviceData* moduleData);
  ~CImageSensorOV9762() override = default;

  uint64_t IDGet() const override { return kSensorId; }
  int Reset() override;
  int Standby(bool enter) override;
  void PowerOn() override;
  void PowerOff() override;
  int InitSettingsSet(uint32_t list) override;
  void NVMDataLoadFromSensor(uint32_t offset, uint32_t count) override;
  int ModuleInfoGet() override;
  /// 1, and nothing changes, for a mode that the sensor does not have.
  int ConfigSet(uint32_t mode) override;
  int ConfigUpdate(uint32_t mode) override;
  const sCImageSensorConfig* ConfigGet(uint32_t mode) override;
  /// 1 for an entry beyond the board's table; the next start-up programs it.
  int MipiFreqConfigSet(uint32_t entry) override;
  uint32_t MipiFreqGet(uint32_t entry) override;
  uint32_t PixFreqGet(uint32_t entry) override;
  /// `rate` in 8.8 frames per second; answers the rate after clamping, 0 without a mode.
  int FrameRateSet(uint16_t rate) override;
  /// A request equal to the last gain applied sends nothing.
  int AnalogGainUpdate(uBTColorEntry16 gain) override;
  int DigitalGainUpdate(uBTColorEntry16) override { return 0; }
  /// `exposure` in pixel clocks.
  int ExposureUpdate(uint32_t exposure) override;
  /// Writes nothing and answers 0 while the sensor is not streaming.
  int ExposureWithTotalVUpdate(uint32_t frameLength, uint32_t exposure) override;
  int StreamingStart() override;
  int StreamingStop() override;
  void ContextSwitchStreamingSuspend() override;
  void ContextSwitchStreamingResume() override;
  int OutputSizeSet(uint16_t width, uint16_t height) override;
  int StartPositionSet(uint16_t x, uint16_t y) override;
  int TotalVSizeSet(uint32_t lines) override;
  int TestPatternSet(uint32_t pattern, bool enable) override;
  int InverseBinningGainFactorSet(uint16_t factor) override;
  /// Degrees Celsius; a new reading only while streaming.
  float SensorTemperatureReadGet() override;
  int InfoGet(sCImageSensorInfo* info) override;
  uint32_t LatchPointLineCountGet(eImageSensorUpdateType type) override;
  /// Modes 0 and 5 are each other's partner.
  uint32_t ContextSwitchConfigGet(uint32_t mode) override;
  /// The partner's timing only; 1, and nothing changes, when the mode has no partner.
  int ContextSwitch(uint32_t mode) override;
  int SetBinningMode(eImageSensorBinningType kind) override;
  void BinningModeSupportGet(uint32_t mode, uint32_t* out) override;
  int ConfigBinningModeGet(uint32_t mode) override;
  void GetBasicModuleInfo(bool* a, bool* b, eSensorType* type, bool* c) override;
  void PerModuleLSCInfoGet(uint8_t* columns, uint8_t* rows, uint16_t* bytes) override;
  void PerModuleLSCGet(uint8_t* valid, uint8_t* map, float* xs, float* ys) override;
  /// 0 when the text was built with its check character.
  int getSensorSerialNumString() override;
  void StaticDefectTableGet(uint32_t mode, sCImageSensorStaticDefecTableInfo* table,
                            uint32_t* count, sCIspStaticDPCData* dpc) override;
  uint16_t GetFrameCntRegAddr() override;
  int SensorAnalogGainQuery(uint16_t& gain) override;

  /// Decodes the memory's two defect tables into the defect list.
  void DefectListLoad(const uint8_t* first, const uint8_t* second);

  const char* SerialTextGet() const { return serialText; }
  const CDefectPixelList& DefectListGet() const { return defectList; }
  bool StandbyDoneGet() const { return standbyDone; }
  uint8_t ContextGroupGet() const { return contextGroup; }

 private:
  static constexpr uint32_t kNoPartner = 0xFFFF;

  uint32_t Write8(uint16_t reg, uint8_t value);
  uint32_t Write16(uint16_t reg, uint16_t value);
  uint32_t Queue(uint16_t reg, uint32_t length, uint32_t value);
  uint32_t Trigger(bool checkTime, eDeviceI2CUpdateType type);
  uint8_t Nvm(uint32_t offset) const { return static_cast<const uint8_t*>(nvmData)[offset]; }
  void ColourCalibrationDecode();

  const sCImageSensorConfig* modes_ = nullptr;
  const sMipiFreq* mipiTable_ = nullptr;
  const uint16_t (*boardList_)[2] = nullptr;
  uint32_t boardPixelClock_ = 0;
  bool ledPresent_ = false;
  bool secondFlag_ = false;

  bool standbyDone = false;
  uint16_t lastAnalogGain = 0xFFFF;  // the table gain of the last gain applied
  uint8_t contextGroup = 0;
  CDefectPixelList defectList{kDefectListSize};
  CStaticDefectTable defectTable{kDefectListSize};
  char serialText[kSerialTextSize] = {};
};

}  // namespace irisk
