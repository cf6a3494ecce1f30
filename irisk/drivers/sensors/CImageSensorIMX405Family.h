// What the IMX405 and the IMX505 share: 4224 x 3176 Bayer sensors whose pixels reach the ISP over
// the serial (LPDP) link and whose registers are reached over I2C with 16-bit addresses. Both run
// one register map: reset and standby, link training through the sensor's AUX bridge, start-up
// lists, modes with a readout window, a second interleaved readout (SIFR) with thumbnails, link
// frequencies, output swing, flash output, temperature, test patterns, black level, and a
// 6144-byte calibration memory read in 64-byte pages. A sensor adds its tables and what differs.
//
// Writes: "write" is an immediate transfer, "queue" a write that the next trigger sends. Every
// write, of either kind, also goes to the event log. Per-frame controls (exposure, gains, frame
// length, readout window, thumbnails, frame skip) trigger with the frame-boundary check, so that
// the controller refuses a batch that would miss the sensor's latch; configuration writes do not.
//
// Exposures arrive in pixel clocks and gains in 8.8. The calls run on the capture and control
// tasks; the driver takes no lock and leaves the bus's serialisation to the controller.

#pragma once

#include <cstddef>
#include <cstdint>

#include "irisk/bases/CImageSensor.h"

namespace irisk {

enum eDeviceI2CUpdateType : uint32_t;
struct sDualColorReCalData;
class CDefectPixelList;
class CStaticDefectTable;
class CNvmBitReader;

/// One mode's readout crop in full-resolution pixels, and the digital crop after it.
struct sReadoutCrop {
  uint16_t xStart;
  uint16_t xEnd;
  uint16_t yStart;
  uint16_t yEnd;
  uint16_t digitalX;
  uint16_t digitalY;
};

/// A sensor's tables, by mode.
struct sIMX405FamilyTables {
  uint32_t sensorId;
  uint8_t busAddress;
  const uint8_t* chipId;      // two bytes at register 0
  const char* logName;        // "IMX405"
  const char* eccOffMessage;  // what a boot argument that turns correction off prints
  const sCImageSensorConfig* modes;
  uint32_t modeCount;
  const uint32_t* fineIntegration;  // pixel clocks
  const sReadoutCrop* crops;
  const uint16_t* linkFrequencies;  // units of 200 kHz
  uint32_t linkFrequencyCount;
  uint32_t binnedModes[2];          // 2x2 modes
  uint32_t fixedReadoutTimingMode;  // the binned high-speed mode of the readout-timing rule
  /// What the defect list's coordinates carry: the list's row and column are the fields plus these.
  int32_t defectRowOffset;
  int32_t defectColumnOffset;
  /// Where the readout crop's origin lies in the list's coordinates.
  int32_t windowRowOffset;
  int32_t windowColumnOffset;
};

class CImageSensorIMX405Family : public CImageSensor {
 public:
  static constexpr uint32_t kNvmBytes = 6144;
  static constexpr uint16_t kFullLineLength = 4224;
  static constexpr uint32_t kFullFrameLength = 3176;
  static constexpr uint16_t kExposureMargin = 32;  // lines
  static constexpr uint32_t kTestPatterns = 9;
  static constexpr uint32_t kDefectCapacity = 500;
  static constexpr int kBlackLevels = 5;

  ~CImageSensorIMX405Family() override;

  uint64_t IDGet() const override { return tables_.sensorId; }
  /// Debug commands 100-104, 190 and 191; otherwise sets the level and answers the old one.
  int DbgLevelSet(int level) override;
  int Reset() override;
  int Standby(bool enter) override;
  void PowerOn() override { PowerSequence(railInfo, true); }
  void PowerOff() override { PowerSequence(railInfo, false); }
  /// 0 when the lanes locked and the sensor reports the link trained; 1 otherwise.
  int FullLinkTraining() override;
  int ConfigSet(uint32_t mode) override;
  /// 1 for a mode outside the table; else whether the mode has a second readout.
  int ConfigUpdate(uint32_t mode) override;
  /// Null for a mode outside the table.
  const sCImageSensorConfig* ConfigGet(uint32_t mode) override;
  void ImageDataRegionGet(uint32_t mode, sBTRect* rect) override;
  int MipiFreqConfigSet(uint32_t selection) override;
  /// 0 for an entry outside the table.
  uint32_t MipiFreqGet(uint32_t entry) override;
  uint64_t LpdpFreqGet(uint32_t entry) override;
  uint32_t PixFreqGet(uint32_t) override;
  int FrameRateSet(uint16_t rate) override;
  int AnalogGainUpdate(uBTColorEntry16 gain) override;
  int AnalogGainUpdate(uBTColorEntry16 gain, uBTColorEntry16 gain2) override;
  int DigitalGainUpdate(uBTColorEntry16 gain) override;
  int DigitalGainUpdate(uBTColorEntry16 gain, uBTColorEntry16 gain2) override;
  uint32_t FineIntegrationGet(uint32_t mode) const override;
  int ExposureUpdate(uint32_t exposure) override;
  int ExposureUpdate(uint32_t exposure, uint32_t exposure2) override;
  int ExposureWithTotalVUpdate(uint32_t lines, uint32_t exposure) override;
  int ExposureWithTotalVUpdate(uint32_t lines, uint32_t lines2, uint32_t exposure,
                               uint32_t exposure2) override;
  int StreamingStart() override;
  int StreamingStop() override;
  int StreamingStart(uint32_t lines, uint32_t exposure, uint32_t gain) override;
  int OutputSizeSet(uint16_t width, uint16_t height) override;
  int StartPositionSet(uint16_t x, uint16_t y) override;
  int TotalVSizeSet(uint32_t lines) override;
  int TotalVSizeSet(uint32_t lines, uint32_t lines2) override;
  uint32_t OffsetForSifrRDHeightGet() override { return 113; }
  int TestPatternSet(uint32_t type, bool enable) override;
  int FlashOutPulseConfig(float delayUs, float widthUs) override;
  int FlashOutRequest(bool on) override;
  int FlashOutTrigger() override;
  int InverseBinningGainFactorSet(uint16_t factor) override;
  /// Degrees Celsius; a new reading while streaming or when idle readings are allowed.
  float SensorTemperatureReadGet() override;
  int InfoGet(sCImageSensorInfo* info) override;
  uint32_t LatchPointLineCountGet(eImageSensorUpdateType) override { return 1; }
  void StaticDefectTableGet(uint32_t mode, sCImageSensorStaticDefecTableInfo* tableInfo,
                            uint32_t* count, sCIspStaticDPCData* dpcEntries) override;
  int SensorAnalogGainQuery(uint16_t& gain) override;
  uint32_t SensorShutterValueQuery(uint32_t exposure) override;
  uint32_t SifrReadoutOffsetQuery(uint32_t value) override { return (value + 1) & ~1u; }
  int BlackLevelClampEnable(bool on) override;
  uint16_t SIFRRatioGet() override { return sifrActive ? hdrRatio : kUnityRatio; }
  int SifrSkipRatioSet(uint32_t ratio) override;
  uint32_t SifrSkipRatioGet() override { return static_cast<uint32_t>(sifrSkipRatio); }
  /// The pixel maximum for both exposures: these sensors have no HDR mode.
  void HDRConfigGet(uint32_t mode, uint32_t, sSensorHDRInfo* info) override;
  int SetBinningMode(eImageSensorBinningType type) override;
  void BinningModeSupportGet(uint32_t mode, uint32_t* out) override;
  uint32_t MinEITGet(uint32_t mode) override;
  uint64_t NonImageDataMaxSizeGet(uint32_t mode) override;
  void ThumbnailSet(uint64_t h, uint64_t v) override;
  void ThumbnailGet(uint32_t mode, uint32_t* h, uint32_t* v, uint64_t* width,
                    uint64_t* height) override;
  void ThumbnailEnable(eImageSensorDataType type, bool on) override;
  void ReadBlackLevel(int* levels, int* levels2, bool readOne, bool readFour,
                      bool readAux) override;
  uint32_t InterfaceType() override { return 1; }
  void FrameSkipIntervalSet(uint32_t interval) override;
  void ReadOutSizeSet(bool window, uint16_t, uint16_t, uint16_t start, uint16_t end,
                      uint16_t height, bool fixedTiming) override;
  int SensorHsOutputLevelSet(uint16_t millivolts) override;
  int IsSifrOnGet(uint32_t mode) override;
  void SensorDigitalCropGet(uint16_t* x, uint16_t* y) override;
  uint32_t FrameSizeQuery(uint32_t value, bool even) override;
  uint16_t GetFrameCntRegAddr() override;
  void NVMDataLoadFromSensor(uint32_t offset, uint32_t length) override;

  /// Immediate writes with an event-log entry; the bus's status.
  uint32_t RegOneByteUpdate(uint16_t reg, uint8_t value);
  uint32_t RegOneWordUpdate(uint16_t reg, uint16_t value);
  /// Up to 15 bytes of the link receiver's DPCD space through the sensor's AUX bridge; 0, or -1.
  int LPDPAuxRead(uint32_t address, uint32_t length, uint8_t* buffer);
  void MultiDeviceSyncConfig();
  void SetHSOutputReg(uint16_t millivolts);
  /// Decodes the defect list of the calibration memory, sorted, without repeats.
  void LoadDefectTable();

  /// The module's defect pixels in full-resolution coordinates; null before ModuleInfoGet.
  const CDefectPixelList* DefectListGet() const { return defectList; }
  uint32_t LinkFreqOverrideGet() const { return linkFreqOverride; }
  uint8_t LinkFreqAgileGet() const { return linkFreqAgile; }
  uint32_t TestPatternGet() const { return testPattern; }
  uint32_t SifrFrameLengthGet() const { return sifrFrameLength; }
  uint32_t ReadoutHeightGet() const { return readoutHeight; }
  uint16_t OutputLevelGet() const { return outputLevel; }
  uint8_t ChipVersionGet() const { return chipVersion; }
  bool SifrActiveGet() const { return sifrActive; }
  const char* SerialGet() const { return serial; }
  /// Lets the temperature be read while the sensor does not stream.
  void IdleTemperatureReadSet(bool allow) { idleTemperatureRead = allow; }
  /// Non-zero lets a module's lens-shading grid switch to its other block.
  void LscGridSwitchSet(uint8_t value) { lscGridSwitch = value; }

 protected:
  CImageSensorIMX405Family(const char* name, vrm::CObject* parent, CSMBusController* bus,
                           const sSensorModuleDeviceData* moduleData,
                           const sIMX405FamilyTables& tables);

  using Factory = CImageSensorIMX405Family* (*)(const char* name, vrm::CObject* owner,
                                                CSMBusController* bus,
                                                const sSensorModuleDeviceData* moduleData);
  using RailSequence = void (*)(const sPowerRailInfo& rails, bool on);

  /// The probe both sensors run: rails on, identity, calibration memory readable, then the driver
  /// with the rails left on. Null, with the rails off again, for anything else.
  static CImageSensor* Probe(const sIMX405FamilyTables& tables, RailSequence rails, Factory make,
                             CSMBusController* bus, const char* name, vrm::CObject* owner,
                             uint64_t moduleRecord, uint32_t channel);
  /// Switches the GPIO row of power-rail token 1 to 10 (tokens 3 to 10 are the record's entries 0
  /// to 7, tokens 1 and 2 its entries 8 and 9); a rail the module does not have is skipped.
  static void RailSwitch(const sPowerRailInfo& rails, uint32_t token, bool on);
  static bool RailPresent(const sPowerRailInfo& rails, uint32_t token);
  /// The sensor's own rail order.
  virtual void PowerSequence(const sPowerRailInfo& rails, bool on) = 0;
  /// The write between the standby release and the scrambler in link training, if any.
  virtual void LinkTrainingExtraWrite() {}
  /// The window's first line without the window flag.
  virtual uint32_t ModeWindowY(const sCImageSensorConfig& mode) const { return mode.yOffset; }
  virtual void ModeWindowReport(uint32_t, uint32_t, uint32_t) {}
  /// The wait after stopping: one frame and its readout.
  virtual void StopWait();
  /// The second exposure's lines in the two-frame update.
  virtual uint32_t SecondExposureLines(uint32_t exposure, int64_t ceiling, uint32_t lines2);
  /// The output swing that the level 0xFFFF stands for.
  virtual uint16_t DefaultOutputLevel() const;
  /// Debug command 104: the module's focus calibration.
  virtual void FocusCalibrationPrint() = 0;
  /// 0x29 (correction off) or 0x21 for the module whose header the page-0 read gave.
  virtual uint8_t NvmEccChoose(const uint8_t (&header)[64]) = 0;
  /// Hermit-defect section 0 or 1: its count, and its entries from bit 5 of `*bits`, which holds
  /// `*bytes` bytes.
  virtual uint32_t ExtraDefectSection(uint32_t section, const uint8_t** bits, uint32_t* bytes) = 0;
  /// What the header of page 0 prints, and whether its build revision is handled.
  virtual void NvmHeaderReport(const uint8_t (&header)[64], uint8_t ecc) = 0;

  // Bus access.
  uint32_t Queue(uint16_t reg, uint32_t length, uint32_t value);
  /// `packed`: two bytes for the address, then `length` bytes to send.
  uint32_t QueueBurst(uint16_t reg, uint8_t* packed, uint32_t length);
  uint32_t Trigger(bool checkTime, eDeviceI2CUpdateType type);
  uint32_t Read(uint16_t reg, uint8_t* bytes, uint32_t length);
  uint32_t ReadAt(uint8_t address, uint16_t reg, uint8_t* bytes, uint32_t length);
  void SendList(const sCfgRegSetting& entry);

  // Mode facts.
  const sCImageSensorConfig* Mode(uint32_t mode) const;
  bool IsBinnedMode(uint32_t mode) const;
  bool IsSifrMode(uint32_t mode) const { return mode == 4 || mode == 5; }
  /// Even coarse lines for an exposure under a ceiling: at least 2.
  uint32_t ExposureLines(uint32_t exposure, int64_t ceiling) const;
  /// The default output level of the camera's connectivity record.
  uint16_t ConnectivityOutputLevel() const;
  /// Reads `count` entries of `width` bits from the reader's position into the list.
  void DefectSectionRead(CNvmBitReader& reader, uint32_t count, uint32_t width, bool cluster);
  void LinkPatternPn31(bool on);
  void LinkPatternPrbs(bool prbs7);
  void LinkPatternPrbsOff();
  uint8_t Nvm(uint32_t offset) const;
  uint16_t NvmU16(uint32_t offset) const;
  uint32_t BootArgument(uint64_t index) const;

  const sIMX405FamilyTables& tables_;
  uint8_t chipVersion = 0;
  uint8_t chipVersionExtra = 0;
  uint16_t cachedAnalogGainCode = 0xFFFF;
  uint16_t cachedAnalogGainCode2 = 0xFFFF;
  uint16_t cachedWindowStart = 0;
  uint16_t cachedWindowEnd = 0;
  uint8_t thumbnailFactorH = 8;
  uint8_t thumbnailFactorV = 8;
  uint32_t readoutHeight = 0;
  uint32_t sifrFrameLength = 0;
  uint8_t linkFreqAgile = 0xFF;
  uint32_t linkFreqOverride = 0;
  uint32_t testPattern = 0;
  bool sifrActive = false;
  int32_t sifrSkipRatio = -1;
  uint16_t hdrGain = 0x0800;  // the gain word before the ratio
  uint16_t outputWidth = 0;
  uint16_t outputHeight = 0;
  bool idleTemperatureRead = false;
  float temperatureC = 0.0f;
  uint8_t lscGridSwitch = 0;
  char serial[18] = {};
  uint8_t windowBlock[10] = {};  // the readout window's burst, until the controller has sent it
  CDefectPixelList* defectList = nullptr;
  CStaticDefectTable* defectTable = nullptr;
  sExtBaseCalData* extBaseCal = nullptr;
  sDualColorReCalData* dualColorReCal = nullptr;
  sApsCalData* apsCal = nullptr;
};

}  // namespace irisk
