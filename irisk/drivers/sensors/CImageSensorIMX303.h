// The IMX303: a 4096 x 3072 Bayer sensor whose pixels reach the ISP over the serial link, reached
// over I2C at 0x10 with 16-bit register addresses. Two chip revisions are handled: revision 1 (the
// first engineering revision) and all later ones; the revision picks the mode table, the register
// lists, the number of link rates and several registers. The sensor carries 4096 bytes of
// calibration memory, read page by page, from which the driver takes its module record, its
// defect list, a per-module lens-shading grid, the serial number and the lens calibration (the
// stabiliser, APS focus and distortion records).
//
// Only the fake-sensor table names the driver: it is built on the dummy bus with a simulated
// core, whose frames stand in for the sensor's. Every operation still speaks the sensor's own
// registers through whichever bus the driver holds.
//
// Per-frame updates (exposure, gains, frame length, readout window) are queued on the bus
// controller and sent by one trigger, which may refuse a batch that would miss the frame's latch
// point; the update answers what the trigger answers. Configuration and link writes are
// immediate. Waits are kernel ticks of 1 ms.
//
// The calls run on the task of the capture filter that owns the sensor; the driver takes no lock.

#pragma once

#include <cstdint>

#include "irisk/bases/CImageSensor.h"

namespace irisk {

enum eDeviceI2CUpdateType : uint32_t;
struct sNvmDataMap;
class CDefectPixelList;
class CStaticDefectTable;

class CImageSensorIMX303 final : public CImageSensor {
 public:
  static constexpr uint32_t kSensorId = 0x303;
  static constexpr uint32_t kModes = 8;
  static constexpr uint32_t kLinkRates = 8;
  static constexpr uint32_t kDefects = 308;
  static constexpr uint32_t kSerialCharacters = 17;
  static constexpr uint32_t kSerialBytes = kSerialCharacters + 1;
  static constexpr uint32_t kIdBytes = 11;
  static constexpr uint8_t kLscColumns = 15;
  static constexpr uint8_t kLscRows = 11;
  static constexpr uint16_t kLscBytes = 660;

  /// A transmitter register of a link test pattern: its value with the pattern on and off, and
  /// whether the sensor needs a pause before it.
  struct sLinkPatternRow {
    uint16_t reg;
    uint8_t on;
    uint8_t off;
    bool waitBefore;
  };

  /// The link-tuning registers, as the driver last set them.
  struct sLinkTuning {
    uint8_t reg551;
    uint8_t reg567;
    uint8_t reg564;
    uint16_t reg554;
    uint16_t reg556;
    uint8_t reg55C;
    uint8_t reg525;
    uint8_t reg550;
    float lineTimeUs;  // the line time that the 0x055C value was worked out from
  };

  /// The attach test of the fake-sensor table. `moduleRecord` is the address of the probe's
  /// module record and `sensorId` the requested sensor; the driver is built on the system's dummy
  /// bus with a simulated core and reads its module memory there. Null unless the request is for
  /// this sensor and the record is present and names it (or no sensor).
  static CImageSensor* IsFakeAttached(CSMBusController* bus, const char* name, vrm::CObject* owner,
                                      uint64_t moduleRecord, uint8_t option, uint32_t sensorId);

  CImageSensorIMX303(const char* name, vrm::CObject* parent, CSMBusController* bus,
                     const sSensorModuleDeviceData* moduleData, bool simulate);
  ~CImageSensorIMX303() override;

  /// 100 dumps the distortion record, 104 the focus calibration, 190 and 191 set the sync mode to
  /// 1 and 0; these leave the level as it is and return it. Any other value becomes the level.
  int DbgLevelSet(int level) override;
  uint64_t IDGet() const override { return kSensorId; }
  int Reset() override;
  /// Stops the link whatever `enter` is.
  int Standby(bool enter) override;
  int InitSettingsSet(uint32_t index) override;
  /// Trains the link: 0 when the lanes locked and the sensor reports training passed, 1 (with
  /// the log's line) otherwise.
  int FullLinkTraining() override;
  void NVMDataLoadFromSensor(uint32_t offset, uint32_t size) override;
  int ModuleInfoGet() override;
  /// 1, and nothing changes, for a mode that the sensor does not have.
  int ConfigSet(uint32_t mode) override;
  int ConfigUpdate(uint32_t mode) override;
  /// Null for a mode that the sensor does not have.
  const sCImageSensorConfig* ConfigGet(uint32_t mode) override;
  /// An index below the link-rate count selects a table rate; a larger value is an override in
  /// units of 200 kHz. 0, or 1 when refused.
  int MipiFreqConfigSet(uint32_t selection) override;
  /// Hz, half the link's bit rate; 0 for an entry past the table.
  uint32_t MipiFreqGet(uint32_t entry) override;
  /// The link's bit rate; 0 for an entry past the table.
  uint64_t LpdpFreqGet(uint32_t entry) override;
  uint32_t PixFreqGet(uint32_t entry) override;
  /// `rate` in 8.8 frames per second; answers the rate after clamping to the mode's range.
  int FrameRateSet(uint16_t rate) override;
  int AnalogGainUpdate(uBTColorEntry16 gain) override;
  int DigitalGainUpdate(uBTColorEntry16 gain) override;
  /// `exposure` in clocks of the timing clock.
  int ExposureUpdate(uint32_t exposure) override;
  int ExposureWithTotalVUpdate(uint32_t frameLength, uint32_t exposure) override;
  int StreamingStart() override;
  /// Stops, then waits one frame and one readout.
  int StreamingStop() override;
  int StreamingStart(uint32_t frameLength, uint32_t exposure, uint32_t gain) override;
  int OutputSizeSet(uint16_t width, uint16_t height) override;
  int StartPositionSet(uint16_t column, uint16_t row) override;
  int TotalVSizeSet(uint32_t lines) override;
  /// 0-4 colour bars and solid colours, 5 a fixed pattern, 6-8 the link patterns PN31, PRBS7 and
  /// D10.2 (only while streaming), above 8 the code itself.
  int TestPatternSet(uint32_t pattern, bool enable) override;
  int FlashOutRequest(bool on) override;
  int InverseBinningGainFactorSet(uint16_t gain) override;
  /// Degrees Celsius; a new reading while streaming or while a forced read is asked for.
  float SensorTemperatureReadGet() override;
  /// One step of a link-rate change spread over two frames; called once per frame.
  void SensorAgileMipiTrigger() override;
  int InfoGet(sCImageSensorInfo* info) override;
  uint32_t LatchPointLineCountGet(eImageSensorUpdateType) override { return 1; }
  void StaticDefectTableGet(uint32_t mode, sCImageSensorStaticDefecTableInfo* table,
                            uint32_t* count, sCIspStaticDPCData* records) override;
  /// The code for `gain` (8.8); `gain` becomes the gain that the code gives.
  int SensorAnalogGainQuery(uint16_t& gain) override;
  uint32_t SensorShutterValueQuery(uint32_t exposure) override;
  void PerModuleLSCInfoGet(uint8_t* columns, uint8_t* rows, uint16_t* bytes) override;
  void PerModuleLSCGet(uint8_t* valid, uint8_t* grid, float* columns, float* rows) override;
  int BlackLevelClampEnable(bool on) override;
  /// `red` and `blue` with 4096 = 1.0; only in a mode with a second exposure.
  void UpdateHdrWB(uint16_t red, uint16_t blue) override;
  int IsHDRConfiguration(uint32_t) override { return 0; }
  uint16_t SIFRRatioGet() override;
  void HDRConfigGet(uint32_t mode, uint32_t, sSensorHDRInfo* info) override;
  /// Types 1 and 2 are accepted and change nothing; others answer 1.
  int SetBinningMode(eImageSensorBinningType type) override;
  void BinningModeSupportGet(uint32_t mode, uint32_t* out) override;
  int getSensorSerialNumString() override;
  uint64_t NonImageDataMaxSizeGet(uint32_t type) override;
  sSensorStreamInfo* StreamInfoGet(uint32_t) override { return streamInfo; }
  void ThumbnailSet(uint64_t horizontal, uint64_t vertical) override;
  void ThumbnailGet(uint32_t, uint32_t* horizontal, uint32_t* vertical, uint64_t* width,
                    uint64_t* height) override;
  void ThumbnailEnable(eImageSensorDataType type, bool on) override;
  int OisCalDataGet(sOisCalData* out) override;
  int ApsCalDataGet(sApsCalData* out) override;
  int DistCalDataGet(sDistortionCalData* out) override;
  /// The driver keeps no extended-baseline record: always 1.
  int ExtBaseCalDataGet(sExtBaseCalData*) override { return 1; }
  int OisCalFudgeFactorSet(float factor) override;
  void ReadBlackLevel(int* first, int* second, bool average, bool colours,
                      bool secondRead) override;
  uint32_t InterfaceType() override;
  uint32_t GetLPDPChannelAssignment(int stream) override;
  uint32_t GetProjectID() override;
  uint32_t GetProjectVer() override;
  void ReadOutSizeSet(bool custom, uint16_t, uint16_t, uint16_t firstRow, uint16_t lastRow,
                      uint16_t, bool fixedQuietTime) override;
  int SensorHsOutputLevelSet(uint16_t millivolts) override;
  void GetBasicModuleInfo(bool* a, bool* b, eSensorType* type, bool* c) override;
  void SensorDigitalCropGet(uint16_t* x, uint16_t* y) override;

  // Not virtual.
  uint32_t RegOneByteUpdate(uint16_t reg, uint8_t value);
  uint32_t RegOneWordUpdate(uint16_t reg, uint16_t value);
  /// 0, or -1 when the bridge is not ready or the transaction fails.
  int LPDPAuxWrite(uint32_t dpcdAddress, uint8_t length, const uint8_t* data);
  int LPDPAuxRead(uint32_t dpcdAddress, uint8_t length, uint8_t* out);
  void MultiDeviceSyncConfig();
  void UpdateLpdpOutPatch();
  /// The readout geometry of each mode as the register lists set it: 10 words per mode.
  void GetRegisterValues(uint16_t* out);
  /// Builds the defect list from the module memory.
  void LoadDefectTable();
  /// The serial text of an 11-byte module id into `out` (at least 18 bytes); 0 when the check
  /// character matches, 1 otherwise or when `out` is too short.
  static int getSensorSerialNumStringZR(char* out, uint64_t length, const uint8_t* id);

  // The calibration records, from the module memory.
  void ModuleInfoGetZR();
  void OisCalDataLoadFromNVM();
  void ApsCalDataLoadFromNVM();
  void DistortionCalDataLoadFromNVM();
  void PostDistortionCaldataLoad();
  /// Applies `count` entries of `map` to `destination`.
  void ParseDataByMap(void* destination, const sNvmDataMap* map, int count);
  void ShowDistortionData();
  void DumpDistortionC3(const void* block, int chart, bool zr);
  void DumpDistortionC4(const void* block, int chart, bool zr);
  /// The focus and APS calibration summary of debug entry 104.
  void FocusCalibrationPrint();

  /// Asks SensorTemperatureReadGet to read the sensor even while it is not streaming.
  void TemperatureForceReadSet(bool on) { temperatureForceRead_ = on ? 1 : 0; }

  uint8_t ChipRevisionGet() const { return chipRevision_; }
  const sLinkTuning& LinkTuningGet() const { return tuning_; }
  uint32_t LinkRateOverrideGet() const { return linkRateOverride_; }
  uint32_t AgileStepsGet() const { return agileSteps_; }
  uint32_t TestPatternGet() const { return testPattern_; }
  const char* SerialGet() const { return serial_; }
  /// The defect list in sensor coordinates; null before the module memory was read.
  const CDefectPixelList* DefectsGet() const { return defectList_; }
  const uint16_t* RegisterGeometryGet() const { return geometry_; }
  uint32_t ReadoutHeightGet() const { return readoutHeight_; }
  uint32_t SifrReadoutOffsetGet() const { return sifrOffset_; }
  const uint8_t* ModuleMemory() const { return static_cast<const uint8_t*>(nvmData); }

 private:
  bool IsFirstRevision() const { return chipRevision_ == 1; }
  /// The mode record of the chip's table; null past the table.
  const sCImageSensorConfig* ModeRecord(uint32_t mode) const;
  /// Mode 7 of the later revisions runs with a frame-length register of twice the lines.
  bool DoubledFrameLength() const { return currentConfig == 7 && !IsFirstRevision(); }
  bool SecondExposureMode(uint32_t mode) const;

  uint32_t Queue(uint16_t reg, uint32_t length, uint32_t value);
  uint32_t Trigger(bool checkTime, eDeviceI2CUpdateType type);
  /// Reads `length` bytes at `reg`; 0 on success.
  uint32_t ReadRegisters(uint16_t reg, uint8_t* out, uint32_t length);
  uint8_t ReadByte(uint16_t reg);
  void Delay(int ticks);

  // Register programming.
  void SendList(const uint16_t* pairs, uint32_t count);
  void SetLinkTuningDefaults(uint8_t reg551);
  void ReadReadoutGeometry();
  /// Lines and the second exposure's lines for `exposure`, under `cap` lines, queued.
  void QueueExposure(uint32_t exposure, uint32_t cap);

  // The link.
  bool AuxWaitReady();
  int AuxStatus(uint32_t dpcdAddress);
  void TrainTwoStreams();
  uint8_t LinkTuning55C(uint32_t rateRegister) const;
  float FirstRevisionLineTime() const;
  void QueueLinkTuning();
  int OverrideLinkRate(uint32_t value);
  void LinkPatternWrite(const sLinkPatternRow* rows, uint32_t count, bool on, uint8_t selector,
                        uint8_t lanes);
  void LinkPatternOn(uint32_t pattern);
  void LinkPatternOff();

  // The module memory.
  bool SelectNvmPage(uint32_t page);
  uint8_t Byte(uint32_t offset) const;
  uint16_t Word(uint32_t offset) const;
  void FillModuleRecord();
  void FocusLimitsTake();
  void DefectGroupLoad(uint32_t group);
  bool EccOff() const;
  /// The C3040 module read with error correction off: its APS and distortion records are not
  /// to be trusted.
  bool C3040WithoutEcc() const;

  // Parts of the APS record's decoding.
  void EflRuleApply();
  void TemperatureRuleApply();
  void ApsDeltaApply();
  void ApsFocusLimitsApply();

  uint8_t chipRevision_ = 0;
  uint8_t chipRevisionSecond_ = 0;
  uint64_t timingClock_ = 0;  // Hz
  uint32_t flashClock_ = 0;   // Hz
  uint8_t temperatureForceRead_ = 0;
  float lastTemperature_ = 0.0f;
  uint16_t lastGainCode_ = 0xFFFF;
  uint16_t lastWindowFirst_ = 0xFFFF;
  uint16_t lastWindowLast_ = 0xFFFF;
  uint8_t secondExposure_ = 0;
  uint16_t sifrRatio_ = 0x800;  // 8.8, what the second exposure achieved
  uint32_t readoutHeight_ = 0;
  uint32_t sifrOffset_ = 0;
  uint8_t thumbnailH_ = 16;
  uint8_t thumbnailV_ = 12;
  uint32_t testPattern_ = 0;
  uint32_t linkRateOverride_ = 0;  // units of 200 kHz, 0 = none
  uint32_t agileSteps_ = 0;
  sLinkTuning tuning_ = {};
  uint16_t geometry_[kModes * 10] = {};
  char serial_[kSerialBytes] = {};
  CDefectPixelList* defectList_ = nullptr;
  CStaticDefectTable* defectTable_ = nullptr;  // the table handed to the ISP
  uint32_t lscOffset_ = 0;                     // where the lens-shading block starts in the memory
  sOisCalData* oisCal_ = nullptr;
  sApsCalData* apsCal_ = nullptr;
  sDistortionCalData* distCal_ = nullptr;
};

}  // namespace irisk
