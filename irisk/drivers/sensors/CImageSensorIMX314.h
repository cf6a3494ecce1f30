// The IMX314: a 3856 x 2340 Bayer sensor with 10-bit raw output on MIPI CSI-2, reached over I2C at
// 0x10 with 16-bit register addresses. Two revisions exist, ES1 and ES2 (the Gaspo+ module); the
// revision picks the mode table, the readout table and the start-up lists. Until ModuleInfoGet has
// read the revision the ES1 tables apply.
//
// The driver runs in two ways. As a fake sensor, made by IsFakeAttached on the system
// configurator's dummy bus with the base's simulated core producing its frames: every bus access
// then succeeds without hardware. And as the base of the IMX354 driver, which keeps most of these
// operations on a real bus.
//
// Per-frame updates (exposure, gains, frame length) are queued on the bus controller and sent by
// one trigger, which refuses a batch that would not reach the sensor before its latch; what the
// trigger answers is what the update answers, and a cached frame length or gain code is kept only
// for a batch that went out. Configuration writes are immediate. Waits are kernel ticks of 1 ms.
//
// The module's calibration memory (identity, serial text, colour values, defect list, static
// defect tables and per-module lens shading) is decoded in CImageSensorIMX314Module.cpp.
//
// The calls run on the capture task; the driver takes no lock of its own.

#pragma once

#include <cstdint>

#include "irisk/bases/CImageSensor.h"

namespace irisk {

class CDefectPixelList;
class CStaticDefectTable;
enum eDeviceI2CUpdateType : uint32_t;

class CImageSensorIMX314 : public CImageSensor {
 public:
  static constexpr uint32_t kSensorId = 0x314;
  static constexpr uint32_t kModes = 5;
  static constexpr uint32_t kNvmBytes = 2176;
  static constexpr uint32_t kMipiFrequencies = 17;
  static constexpr uint32_t kChargePumps = 2;
  static constexpr uint32_t kTestPatterns = 7;
  static constexpr uint32_t kPixelRate = 349714284;  // Hz
  static constexpr uint32_t kInputClock = 12000000;  // Hz
  static constexpr uint32_t kDefectEntries = 220;
  static constexpr uint8_t kLscColumns = 13;
  static constexpr uint8_t kLscRows = 9;
  static constexpr uint16_t kLscBytes = 468;

  /// The offsets into the calibration memory of what the driver reads there; NVMSetMap picks them
  /// by the memory's format byte.
  struct sNvmMap {
    uint16_t lscCheckOffset;
    uint16_t integratorOffset;
    uint16_t lineSelectOffset;
    uint16_t codeHighOffset;
    uint16_t codeLowOffset;
    uint16_t lensOffset;
    uint16_t irFilterOffset;
    uint16_t serialOffset;
    uint16_t colourOffsetA;
    uint16_t colourOffsetB;
    uint16_t colourSelectOffset;
    uint16_t lscOffset;
    uint16_t reserved[6];  // in the map, unused here
  };

  /// One readout window of the array: its inclusive corners and the digital crop after it.
  struct sReadout {
    uint16_t xStart;
    uint16_t xEnd;
    uint16_t yStart;
    uint16_t yEnd;
    uint16_t cropX;
    uint16_t cropY;
  };

  /// A lane PLL setting: the lane frequency is the input clock x multiplier / pre-divider.
  struct sMipiFreq {
    uint8_t preDivider;
    uint8_t reserved;
    uint16_t multiplier;
  };

  struct sChargePump {
    uint32_t code;
    uint32_t hz;
  };

  /// The fake probe: null unless `selector` is 0x314; then as the five-argument form.
  static CImageSensor* IsFakeAttached(CSMBusController* bus, const char* name, vrm::CObject* owner,
                                      uint64_t moduleRecord, uint8_t moduleConfiguration,
                                      uint32_t selector);
  /// Null without a module record that carries the fake mark, for a record naming another sensor,
  /// or without a dummy bus to run on; otherwise a simulated IMX314 on the system configurator's
  /// dummy bus. No bus access.
  static CImageSensor* IsFakeAttached(CSMBusController* bus, const char* name, vrm::CObject* owner,
                                      const sSensorModuleDeviceData* moduleData,
                                      uint8_t moduleConfiguration);

  CImageSensorIMX314(const char* name, vrm::CObject* parent, CSMBusController* bus,
                     const sSensorModuleDeviceData* moduleData, bool simulate);
  ~CImageSensorIMX314() override;

  uint64_t IDGet() const override { return kSensorId; }
  int Reset() override;
  /// Stops the stream whatever `enter` is.
  int Standby(bool enter) override;
  int InitSettingsSet(uint32_t index) override;
  void NVMDataLoadFromSensor(uint32_t offset, uint32_t length) override;
  int ModuleInfoGet() override;
  /// 1 for a mode the sensor does not have; otherwise 0 whatever the writes answered.
  int ConfigSet(uint32_t mode) override;
  int ConfigUpdate(uint32_t mode) override;
  /// The mode of the revision's table; null outside it.
  const sCImageSensorConfig* ConfigGet(uint32_t mode) override;
  int ChargePumpFreqConfigSet(uint32_t entry) override;
  uint32_t ChargePumpFreqGet(uint32_t entry) override;
  int MipiFreqConfigSet(uint32_t entry) override;
  uint32_t MipiFreqGet(uint32_t entry) override;
  uint32_t PixFreqGet(uint32_t) override { return kPixelRate; }
  /// `rate` in 8.8 frames per second; answers the rate after clamping, 0 without a mode.
  int FrameRateSet(uint16_t rate) override;
  int AnalogGainUpdate(uBTColorEntry16 gain) override;
  int DigitalGainUpdate(uBTColorEntry16 gain) override;
  uint32_t ExposureMarginGet() const override;
  /// `exposure` in pixel clocks.
  int ExposureUpdate(uint32_t exposure) override;
  /// Writes while not streaming too.
  int ExposureWithTotalVUpdate(uint32_t frameLength, uint32_t exposure) override;
  int StreamingStart() override;
  int StreamingStop() override;
  void ContextSwitchStreamingSuspend() override { StreamingStop(); }
  void ContextSwitchStreamingResume() override { StreamingStart(); }
  int OutputSizeSet(uint16_t width, uint16_t height) override;
  int StartPositionSet(uint16_t x, uint16_t y) override;
  int TotalVSizeSet(uint32_t lines) override;
  int TestPatternSet(uint32_t type, bool enable) override;
  int InverseBinningGainFactorSet(uint16_t factor) override;
  /// Degrees Celsius; a new reading only while streaming.
  float SensorTemperatureReadGet() override;
  int InfoGet(sCImageSensorInfo* info) override;
  uint32_t LatchPointLineCountGet(eImageSensorUpdateType) override { return 1; }
  /// No mode has a context partner.
  uint32_t ContextSwitchConfigGet(uint32_t) override { return kNoPartner; }
  const sCImageSensorConfig* ContextSensorConfigGet(uint32_t mode,
                                                    eContextSwitchConfiguration context) override;
  /// 1, and nothing changes, when the context has no mode to move to.
  int ContextSwitch(uint32_t context) override;
  void StaticDefectTableGet(uint32_t mode, sCImageSensorStaticDefecTableInfo* table,
                            uint32_t* count, sCIspStaticDPCData* dpcData) override;
  /// The code for `gain` (8.8), rounded down; `gain` becomes the gain that the code gives.
  int SensorAnalogGainQuery(uint16_t& gain) override;
  int BlackLevelClampEnable(bool on) override;
  uint32_t IsContextSwitchRequired(eContextSwitchConfiguration current,
                                   eContextSwitchConfiguration requested,
                                   eContextSwitchConfiguration* out) override;
  int IsNonQudraConfiguration(uint32_t) override { return 1; }
  void UpdateHdrWB(uint16_t, uint16_t) override {}
  int UpdateHdrRatio(uint16_t) override { return 0; }
  void HDRConfigUpdate(uint32_t) override {}
  int IsHDRConfiguration(uint32_t) override { return 0; }
  uint32_t HDRUpdateDelayGet(uint16_t first, uint16_t second) override;
  void HDRConfigGet(uint32_t mode, uint32_t, sSensorHDRInfo* info) override;
  int SetBinningMode(eImageSensorBinningType type) override;
  void ReadBlackLevel(int* first, int* second, bool target, bool levels, bool secondSet) override;
  void GetBasicModuleInfo(bool* a, bool* b, eSensorType* type, bool* d) override;
  void SensorDigitalCropGet(uint16_t* x, uint16_t* y) override;
  void PerModuleLSCInfoGet(uint8_t* columns, uint8_t* rows, uint16_t* bytes) override;
  /// The table of 4 channels of 13 x 9 points; `valid` 1 when the module's block checks out.
  void PerModuleLSCGet(uint8_t* valid, uint8_t* table, float* xs, float* ys) override;
  /// 0 when the check character matches, 1 otherwise.
  int getSensorSerialNumString() override;

  /// The sync registers of the base's sync mode; the trigger's result.
  int MultiDeviceSyncConfig();
  /// Picks the calibration-memory map by its format byte; another byte keeps the map.
  void NVMSetMap(uint8_t format);
  /// Builds the defect list from the calibration memory and makes room for the mode tables; 0.
  int LoadDefectTable();
  /// The k-th pixel of a defect record of `category`; k = 0 is the record's own pixel.
  static void GetDerivedDefect(uint32_t category, uint32_t k, uint32_t type, int32_t column,
                               int32_t row, int32_t* outColumn, int32_t* outRow);

  uint8_t SensorVersionGet() const { return sensorVersion; }
  uint8_t ChipRevisionGet() const { return chipRevision; }
  const sNvmMap& NvmMapGet() const { return nvmMap; }
  /// The factory defects in sensor-array coordinates; null before the first LoadDefectTable.
  const CDefectPixelList* DefectListGet() const { return defectList; }
  const char* SerialTextGet() const { return serialText; }
  uint32_t RegisterBankGet() const { return registerBank; }

 protected:
  static constexpr uint32_t kNoPartner = 0xFFFF;
  static constexpr uint16_t kNoGainCode = 0xFFFF;

  bool IsEs2() const { return sensorVersion > 1; }
  /// The readout window of `mode` in the revision's table; null outside it.
  const sReadout* ReadoutGet(uint32_t mode) const;
  /// The lane PLL settings for a pixel format, and their number; null for another format.
  virtual const sMipiFreq* MipiFreqTable(uint32_t pixelFormat, uint32_t* entries) const;
  virtual const sChargePump* ChargePumpTable() const;

  uint32_t Write8(uint16_t reg, uint8_t value);
  uint32_t Write16(uint16_t reg, uint16_t value);
  uint32_t Read(uint16_t reg, uint8_t* bytes, uint32_t length, uint32_t timeout);
  /// Queues `length` bytes of `value`, most significant first, for the next trigger.
  uint32_t Queue(uint16_t reg, uint32_t length, uint32_t value);
  uint32_t Trigger(bool checkTime, eDeviceI2CUpdateType type);
  /// The first four access codes, the third and fourth as one 16-bit write; 0 or the first
  /// failing write's status.
  uint32_t AccessCodesSend();
  /// The module configuration code: the calibration bytes at the map's two code offsets.
  uint16_t ModuleCode() const;
  uint8_t NvmByte(uint32_t offset) const;
  /// Coarse integration lines for `exposure` pixel clocks in a frame of `frameLines`.
  uint32_t IntegrationLines(uint32_t exposure, uint32_t frameLines) const;
  /// Steps 4 to 9 of the module set-up, which the IMX354 shares: the calibration memory, its map,
  /// the module record, the serial text and the defect list.
  int ModuleRecordFill();

  uint32_t registerBank = 0;  // stays 0: no mode has a context partner
  uint16_t lastGainCode = kNoGainCode;
  uint8_t sensorVersion = 0;
  uint8_t sensorRevisionRaw = 0;
  uint8_t chipRevision = 0;
  sNvmMap nvmMap{};
  CDefectPixelList* defectList = nullptr;
  CStaticDefectTable* defectTable = nullptr;  // room for every listed defect and the separator
  char serialText[18] = {};

 private:
  const sCImageSensorConfig* EsTable() const;
};

}  // namespace irisk
