// The IMX343: a 4224 x 3024 Bayer sensor whose pixels reach the ISP over the LPDP serial link and
// whose registers are reached over I2C at 0x10 with 16-bit register addresses. Nine modes, four
// link rates, a 4096-byte calibration memory inside the sensor read through a page window.
//
// It is also the base of its family (IMX343A, IMX353, IMX353T, IMX356, IMX356A, IMX372, IMX372X,
// IMX403, IMX503): every operation is written so that a member reuses it unchanged, and what a
// member changes is data (its register tables, its calibration-memory size) or a small override.
//
// Per-frame updates (exposure, gains, frame length) are queued on the bus controller and sent by
// one trigger, which refuses a batch that would miss the frame's latch point; the update answers
// what the trigger answered, and the frame length is kept only when the batch went out.
// Configuration, link and calibration-memory transfers are immediate. Waits are kernel ticks.
//
// The calls run on the task of the capture filter that owns the sensor; the driver takes no lock
// of its own and leaves the bus's serialisation to the controller.

#pragma once

#include <cstdint>

#include "irisk/bases/CImageSensor.h"

namespace irisk {

namespace imx343_tables {
struct sReadoutWindow;
}  // namespace imx343_tables

namespace PDAF {
struct SensorDescr;
struct SensorUnit;
}  // namespace PDAF

enum eDeviceI2CUpdateType : uint32_t;
class CDefectPixelList;
class CNVMParserDualCamera;
class CNVMParserV1;
class CStaticDefectTable;

class CImageSensorIMX343 : public CImageSensor {
 public:
  static constexpr uint32_t kSensorId = 0x343;
  static constexpr uint16_t kBusAddress = 0x10;
  static constexpr uint16_t kArrayWidth = 4224;
  static constexpr uint16_t kArrayHeight = 3024;
  static constexpr uint32_t kModes = 9;
  static constexpr uint32_t kLinkRates = 4;
  static constexpr uint32_t kNvmBytes = 4096;
  static constexpr uint32_t kCoarseLinesMin = 4;
  static constexpr uint32_t kIntegrationLinesMax = 0x3FFFE;
  static constexpr uint32_t kReadoutValues = 10;  // per mode in the readout-geometry table
  static constexpr uint32_t kDefectsMax = 500;
  static constexpr uint32_t kSerialLength = 18;
  /// The link-rate register's values: 200 kHz units of the link's bit rate.
  static constexpr uint16_t IMX343_Narvo_Freq[kLinkRates] = {31080, 30500, 30020, 29950};

  /// The most recent object made; each new one overwrites it.
  static inline CImageSensorIMX343* instance = nullptr;

  /// One register list of a table set: {register, value} pairs of which only the value's low byte
  /// is sent.
  struct sRegisterList {
    const sRegPair* pairs;
    uint32_t count;
  };
  /// The register lists of one module family and revision: one per mode, then the initial list.
  struct sRegisterTableSet {
    static constexpr uint32_t kInitialList = kModes;

    const sCfgRegSetting* lists;  // kModes + 1 rows
    const char* banner;           // printed before the lists are sent
    uint32_t version;             // major in bits 16-23, minor 8-15, patch 0-7
    uint32_t patchedVersion;      // the version with the patch list applied
    const sRegisterList* patch;   // null: the set takes no patch
    bool announceModeList;        // print the mode-list line before the mode list
  };

  /// Null when the module data name another sensor, the identity read fails or gives another
  /// identity, or the calibration memory does not answer; the module's rails are then off. A
  /// sensor found is returned powered. `moduleRecord` is the address of the host's sensor block,
  /// already mapped (0: none).
  static CImageSensor* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* owner,
                                  uint64_t moduleRecord, uint8_t option, uint32_t channel);
  /// The module's rails in their order, each only where the record has it.
  static void PowerOnSequence(const sPowerRailInfo* rails);
  static void PowerOffSequence(const sPowerRailInfo* rails);
  /// 1 when the module's calibration memory answers at `address`, else 0 (and the error line).
  static int NVMDataAccessible(uint16_t address, CSMBusController* bus);

  CImageSensorIMX343(const char* name, vrm::CObject* parent, CSMBusController* bus,
                     const sSensorModuleDeviceData* moduleData, bool simulate);
  ~CImageSensorIMX343() override;

  // Object and power.
  /// 102 and 103 change nothing; 104 prints the module's focus limits; 190 and 191 set the sync
  /// mode to 1 and 0. Those answer the current level; any other value becomes the level.
  int DbgLevelSet(int level) override;
  uint64_t IDGet() const override { return kSensorId; }
  int Reset() override;
  /// 0 when done, 1 when the sensor is not streaming.
  int Standby(bool on) override;
  void PowerOn() override { PowerOnSequence(&railInfo); }
  void PowerOff() override { PowerOffSequence(&railInfo); }

  // Register programming and link.
  /// Resets the sensor and sends the module's initial list, mode list and patch.
  int InitSettingsSet(uint32_t registerListIndex) override;
  /// 0 whatever the outcome, which goes to the log.
  int FullLinkTraining() override;
  uint32_t OrientationRegValGet(eImageSensorOrientation orientation) override;
  uint32_t OrientationFirstPixGet(eImageSensorOrientation orientation) override;

  // Calibration memory and module.
  void NVMDataLoadFromSensor(uint32_t offset, uint32_t length) override;
  int ModuleInfoGet() override;

  // Configuration and clocks.
  int ConfigSet(uint32_t mode) override;
  int ConfigUpdate(uint32_t mode) override;
  /// Null for a mode past the table.
  const sCImageSensorConfig* ConfigGet(uint32_t mode) override;
  void ImageDataRegionGet(uint32_t mode, sBTRect* rect) override;
  /// 0-3 selects a link rate, above 4096 overrides the link-rate register; 1 when refused.
  int MipiFreqConfigSet(uint32_t selection) override;
  uint32_t MipiFreqGet(uint32_t entry) override;
  uint64_t LpdpFreqGet(uint32_t entry) override;
  uint32_t PixFreqGet(uint32_t entry) override;
  /// `rate` in 8.8 frames per second; answers the rate applied.
  int FrameRateSet(uint16_t rate) override;

  // Exposure and gain (exposures in clocks of the timing clock).
  int AnalogGainUpdate(uBTColorEntry16 gain) override;
  int AnalogGainUpdate(uBTColorEntry16 gain, uBTColorEntry16 second) override;
  int DigitalGainUpdate(uBTColorEntry16 gain) override;
  int DigitalGainUpdate(uBTColorEntry16 gain, uBTColorEntry16 second) override;
  uint32_t coarseIntLinesMinGet(uint32_t) override { return kCoarseLinesMin; }
  uint32_t ExposureMarginGet() const override { return exposureMarginLines; }
  int ExposureUpdate(uint32_t exposure) override;
  int ExposureUpdate(uint32_t exposure, uint32_t secondExposure) override;
  int ExposureWithTotalVUpdate(uint32_t frameLength, uint32_t exposure) override;
  int ExposureWithTotalVUpdate(uint32_t frameLength, uint32_t sifrOffset, uint32_t exposure,
                               uint32_t secondExposure) override;

  // Streaming.
  int StreamingStart() override;
  int StreamingStop() override;
  int StreamingStart(uint32_t frameLength, uint32_t exposure, uint32_t gain) override;
  int StreamingStart(uint32_t frameLength, uint32_t exposure, uint32_t gain,
                     uint32_t secondExposure) override;

  // Frame geometry and timing.
  int OutputSizeSet(uint16_t width, uint16_t height) override;
  int StartPositionSet(uint16_t x, uint16_t y) override;
  int TotalVSizeSet(uint32_t lines) override;
  int TotalVSizeSet(uint32_t lines, uint32_t sifrOffset) override;
  uint32_t OffsetForSifrRDHeightGet() override { return kSifrReadoutHeightOffset; }
  uint32_t GetMinVSizeForBracketing() override;

  // Test pattern, flash and binning gain.
  int TestPatternSet(uint32_t pattern, bool enable) override;
  /// `delay` and `width` in microseconds.
  int FlashOutPulseConfig(float delay, float width) override;
  int FlashOutRequest(bool on) override;
  int FlashOutTrigger() override;
  int InverseBinningGainFactorSet(uint16_t factor) override;
  /// Degrees C; a new reading while streaming, or while idle with the force-read flag set.
  float SensorTemperatureReadGet() override;

  // Information and defects.
  int InfoGet(sCImageSensorInfo* info) override;
  uint32_t LatchPointLineCountGet(eImageSensorUpdateType) override { return 1; }
  void StaticDefectTableGet(uint32_t mode, sCImageSensorStaticDefecTableInfo* table,
                            uint32_t* count, sCIspStaticDPCData* dpc) override;
  /// The code for `gain` (8.8), rounded down; `gain` becomes the gain that the code gives.
  int SensorAnalogGainQuery(uint16_t& gain) override;
  uint32_t SensorShutterValueQuery(uint32_t exposure) override;
  uint32_t SifrReadoutOffsetQuery(uint32_t value) override;
  void PerModuleLSCInfoGet(uint8_t* width, uint8_t* height, uint16_t* size) override;
  void PerModuleLSCGet(uint8_t* valid, uint8_t* data, float* xGrid, float* yGrid) override;
  int BlackLevelClampEnable(bool on) override;

  // HDR, SIFR and binning.
  void UpdateHdrWB(uint16_t first, uint16_t second) override;
  int IsHDRConfiguration(uint32_t) override { return 0; }
  int UpdateHdrRatio(uint16_t ratio) override;
  uint16_t SIFRRatioGet() override;
  int SifrSkipRatioSet(uint32_t ratio) override;
  uint32_t SifrSkipRatioGet() override { return sifrSkipRatio; }
  void HDRConfigGet(uint32_t mode, uint32_t ratio, sSensorHDRInfo* info) override;
  /// 0 for binning types 1 and 2, 1 for any other.
  int SetBinningMode(eImageSensorBinningType type) override;
  void BinningModeSupportGet(uint32_t mode, uint32_t* out) override;
  /// false when the check character is right.
  int getSensorSerialNumString() override;
  uint32_t MinEITGet(uint32_t mode) override;
  uint32_t MaxIntegrationTimeGet(uint32_t mode) override;
  uint64_t NonImageDataMaxSizeGet(uint32_t mode) override;

  // Streams, thumbnails, focus pixels and calibrations.
  sSensorStreamInfo* StreamInfoGet(uint32_t) override { return streamInfo; }
  void ThumbnailSet(uint64_t hDivisor, uint64_t vDivisor) override;
  void ThumbnailGet(uint32_t, uint32_t* hDivisor, uint32_t* vDivisor, uint64_t* width,
                    uint64_t* height) override;
  void ThumbnailEnable(eImageSensorDataType type, bool on) override;
  uint64_t FocusPixelMaxCountGet(bool which) override;
  int OisCalDataGet(sOisCalData* out) override;
  int ApsCalDataGet(sApsCalData* out) override;
  int UpdateApsCalData(eLensApsCalibrationSource source) override;
  int DistCalDataGet(sDistortionCalData* out) override;
  int ExtBaseCalDataGet(sExtBaseCalData* out) override;
  int DacFromPFL() override;
  int ExtBaseCalDataSet(sExtBaseCalData* data) override;
  int OisCalFudgeFactorSet(float factor) override;
  void PDAFInfoGet(uint32_t mode, PDAF::Sensor* out) override;
  void ReadBlackLevel(int* ev0, int* evm, bool readAverage, bool readColours,
                      bool readEvm) override;
  void ReadEVMBlackLevel(int* evm, bool readAverage, bool readColours) override;

  // Link, module and geometry.
  uint32_t InterfaceType() override { return 1; }
  uint32_t GetProjectID() override;
  uint32_t GetProjectVer() override;
  void FrameSkipIntervalSet(uint32_t interval) override;
  void ReadOutSizeSet(bool custom, uint16_t, uint16_t, uint16_t firstRow, uint16_t lastRow,
                      uint16_t outputHeight, bool) override;
  /// 0 when accepted, 1 when refused.
  int SensorHsOutputLevelSet(uint16_t millivolts) override;
  int IsSifrOnGet(uint32_t) override { return 0; }
  void GetBasicModuleInfo(bool* a, bool* b, eSensorType* type, bool* d) override;
  void SensorDigitalCropGet(uint16_t* x, uint16_t* y) override;
  uint32_t FrameSizeQuery(uint32_t lines, bool roundUp) override;
  /// 1 without the calibration parser or without `record`.
  int FPDCGet(sCIspCmdChSensorFPDCGet* record) override;
  uint16_t GetFrameCntRegAddr() override;

  // The family's own virtual operations.
  virtual uint32_t ComputeQuietTime(uint32_t lines, bool flag);
  virtual void UpdateSifrQuietTime();

  // Register access: immediate writes, and writes queued for the next trigger. Each is recorded
  // in the event log.
  uint32_t RegOneByteUpdate(uint16_t reg, uint8_t value, uint32_t timeout);
  uint32_t RegOneWordUpdate(uint16_t reg, uint16_t value, uint32_t timeout);
  uint32_t OneByteUpdateQueue(uint16_t reg, uint8_t value, uint32_t timeout);
  uint32_t OneWordUpdateQueue(uint16_t reg, uint16_t value, uint32_t timeout);
  uint32_t TripleBytesUpdateQueue(uint16_t reg, uint32_t value, uint32_t timeout);

  /// Queues the sync registers of the sync mode and sends the whole queue.
  uint32_t MultiDeviceSyncConfig();
  /// Writes the flash clocks of one line.
  uint32_t FlashHiPeriod1Line();
  /// Fills the readout-geometry table, kReadoutValues per mode.
  void GetRegisterValues(uint16_t* out);

  // The serial link.
  /// The byte of the bridge's ready register; 0 when the read fails.
  uint8_t isLPDPAuxReady();
  /// 0, or -1 when the bridge is not ready or the read is refused.
  int LPDPAuxRead(uint32_t dpcdAddress, uint8_t length, uint8_t* out);
  /// Immediate writes of `count` entries of {register, value, reserved}.
  void sendInit(uint64_t count, const uint16_t* list);
  /// Reads the training result of a locked link and prints it; 0 when it is good.
  int TrainingResultCheck();
  /// Programs the four lanes' output level; nothing outside 200-450 mV.
  void SetHSOutputReg(int millivolts);

  // The calibration memory.
  /// 0, or 1 without reading on a simulated sensor.
  int NVMReadByteFromSensor(uint32_t offset, uint8_t* out);
  /// The next `bits` bits of the image, most significant first.
  uint32_t GetNBitsFromNVM(uint8_t bits, bool restart, uint16_t start, uint8_t startBit,
                           uint16_t base);
  int ModuleInfoGet_New();
  int ModuleInfoGet_Old();
  /// The older layout's module record; with `memberRules` the stabiliser and lens fields come
  /// first, the focus limits stay as stored and the configuration number is not recorded.
  int OldLayoutModuleRead(bool memberRules);
  int ModuleInfoGetZV();
  void LoadDefectTable(uint16_t base1, uint16_t base2, uint16_t xOffset, uint16_t yOffset);
  int OisCalDataLoadFromNVM();
  int ApsCalDataLoadFromNVM();
  /// 0 on success or for an empty boot argument, 1 otherwise.
  int ParserSysCfgFromBootArg(uint32_t index);
  static float ConvertQS(uint32_t raw, uint32_t intBits, uint32_t fracBits, uint32_t exponent);
  static float ConvertAS(uint32_t raw, uint32_t intBits, uint32_t fracBits, float scale,
                         float offset);
  static int32_t ConvertWord(uint16_t a, uint8_t aBits, uint16_t b, uint8_t bBits);

  // State that callers read or set.
  uint8_t ChipRevisionGet() const { return chipRevision; }
  uint16_t HsOutputLevelGet() const { return outputLevel; }
  uint32_t LinkRateOverrideGet() const { return linkRateOverride; }
  uint32_t TestPatternGet() const { return testPattern; }
  uint32_t SifrReadoutOffsetGet() const { return sifrReadoutOffset; }
  uint32_t ReadoutHeightGet() const { return readoutHeight; }
  uint32_t ExposureMaskGet() const { return exposureMask; }
  bool IsNvmFullyLoaded() const { return nvmLoaded != 0; }
  bool IsNewLayout() const { return newLayout != 0; }
  /// The calibration parsers that the module's image chose; null where it chose none.
  const CNVMParserV1* WholeImageParserGet() const { return wholeImageParser; }
  const CNVMParserDualCamera* DualCameraParserGet() const { return dualCameraParser; }
  /// The module's defect pixels in sensor coordinates; null before ModuleInfoGet.
  const CDefectPixelList* DefectListGet() const { return defectList; }
  const uint16_t* ReadoutGeometryGet() const { return readoutGeometry; }

 protected:
  static constexpr uint32_t kSifrReadoutHeightOffset = 57;
  static constexpr uint8_t kSecondRevision = 2;  // revisions below it are the first silicon
  static constexpr uint16_t kMarginFull = 14;    // lines an exposure leaves free
  static constexpr uint16_t kMarginBinned = 24;
  static constexpr uint32_t kExposureMaskBinned = 0x3FFFC;
  static constexpr uint32_t kDualColourWords = 5;
  static constexpr uint32_t kThumbnailADataType = 11;
  static constexpr uint32_t kThumbnailBDataType = 15;
  static constexpr uint16_t kSifrRatioInitial = 0x400;
  static constexpr uint16_t kNoGainCode = 0xFFFF;
  static constexpr uint64_t kNoSecondGainCode = ~uint64_t{0};
  static constexpr uint16_t kNoWindow = 0xFFFF;
  /// The flash clock's source: 1 056 MHz for clock sources 1 and 2, 1 600 MHz for the others.
  static constexpr uint32_t kFlashBaseLow = 1056000000;
  static constexpr uint32_t kFlashBaseHigh = 1600000000;
  static constexpr uint16_t kSyncOutput = 0x4125;
  static constexpr uint16_t kSyncOutputDrive = 0x4126;
  static constexpr int64_t kQuietTimeLines = 97;

  /// The link-tuning values that the family's members apply.
  struct sLinkTuning {
    uint16_t level;
    uint8_t swing;
    uint16_t first;
    uint16_t second;
    uint8_t emphasis;
    uint8_t enableA;
    uint8_t enableB;
    float factor;  // the members' own
  };

  /// The mode records for a chip revision and pixel-frequency selection.
  virtual const sCImageSensorConfig* ModeTableFor(uint8_t revision, uint32_t pixFreq) const;
  /// The number of modes in the tables.
  virtual uint32_t ModeCountGet() const { return kModes; }
  /// A mode's readout window in sensor rows and columns; null past the table.
  virtual const imx343_tables::sReadoutWindow* ReadoutWindowFor(uint32_t mode) const;
  /// The mode table of the chip's revision and the current pixel-frequency selection.
  const sCImageSensorConfig* ModeTable() const { return ModeTableFor(chipRevision, pixFreqIndex); }
  /// The digital crop of a mode's readout window; false past the table.
  virtual bool DigitalCropFor(uint32_t mode, uint16_t* x, uint16_t* y) const;
  /// The register lists of the module's set for `registerListIndex`, with its banner and patch.
  void RegisterSetSend(uint32_t registerListIndex);
  /// The link rate, the reads of the readout offset and height, and the output stage.
  void LinkSettingsApply();
  /// One mode's ten readout-geometry values from an initial list and a mode list; `yEndHigh` is
  /// what the high byte of the readout's last row stands at when the lists do not set it.
  void ReadoutGeometrySearch(const sCfgRegSetting& initial, const sCfgRegSetting& mode,
                             uint8_t yEndHigh, uint16_t* out);
  /// The register table set of the module family and revision.
  virtual const sRegisterTableSet& RegisterTableSetGet() const;
  /// Whether the module takes the patch list of its set.
  bool PatchApplies() const;
  uint32_t Queue(uint16_t reg, uint32_t length, uint32_t value);
  uint32_t Trigger(bool checkTime, eDeviceI2CUpdateType type);
  uint32_t ReadBytes(uint16_t reg, uint8_t* out, uint32_t length);
  /// Integration lines of `exposure` clocks, capped at `cap` lines, at least 2, masked.
  uint32_t IntegrationLines(uint32_t exposure, int64_t cap, uint32_t mask) const;
  /// Image bytes of the fields whose position differs between the layouts.
  uint8_t ImageByte(uint32_t oldOffset, uint32_t newOffset) const;
  uint8_t ImageByte(uint32_t offset) const;
  /// The mode record of the current mode; null before a mode is set.
  const sCImageSensorConfig* CurrentModeGet();
  /// Selects a page of the calibration memory; false when a transfer failed.
  bool NvmPageSelect(uint32_t page);
  // Values of the module image, big-endian unless said; 0 past its end.
  uint16_t NvmWord(uint32_t at) const;
  int16_t NvmSigned(uint32_t at) const;
  uint32_t NvmTriple(uint32_t at) const;
  uint32_t NvmLong(uint32_t at) const;
  uint16_t NvmLittle(uint32_t at) const;
  /// Three bytes of degrees (integer, then 1/256) in radians.
  float NvmAngle(uint32_t at) const;
  /// The ZQ module: code 0x19, or 0x0E in the old layout.
  bool ModuleIsZQ() const;
  void OisHardStopsLoad(bool second);
  void ApsPeaksLoad(uint8_t module, bool zq);
  /// The module-record fields that both layouts write alike.
  void ModuleRecordCommon(uint32_t rawFirst, uint32_t rawRest);
  void ModuleRecordSerial();
  /// Creates the whole-image calibration parser over the module's image, named after the sensor
  /// with "NVM": the newest layout's (`newest`) or the sixth layout's, which the later members
  /// read their modules with. Replaces one that was there.
  void WholeImageParserCreate(bool newest);
  /// The older module family's fixed-layout parser, as the whole-image parser.
  void OlderFamilyParserCreate();
  /// Asks the sectioned-image parser whether the image is this sensor's ("NVMV2").
  void DualCameraParserTry();
  /// A parser's pixel-defect coefficients, their revision and valid flag, in the host's record.
  static void FPDCRecordFill(sCIspCmdChSensorFPDCGet* cmd, uint32_t revision, uint32_t valid,
                             const uCIspFPDCCoeff& coeffs);
  /// Decodes the phase-detection unit from the dual-camera parser's focus-pixel tables.
  void DualCameraPdafDecode();
  /// The dual-camera parser's hermit-defect lists (D50 light, then dark) copied into `d50` and
  /// `dark` (`bytes` each, cleared first), with their counts; 0 counts without the parser.
  void DualCameraHermitLists(uint8_t* d50, uint8_t* dark, uint32_t bytes, uint32_t* d50Count,
                             uint32_t* darkCount);
  /// The colour ratios, colour re-calibration and focus limits of a new-layout module.
  void ModuleRecordFromParser(CNVMParserV1& parser, sCImageSensorModuleInfo& info);
  void ModuleRecordFromParser(CNVMParserDualCamera& parser, sCImageSensorModuleInfo& info);
  /// Whether the image is one of the older module family's: byte 0 0x14 or 0xF3, byte 4 'P'.
  bool OlderFamilyImage() const;
  /// Whether the module image is in the new layout: byte 0 0xFE or 0xFF and byte 1 0.
  bool NewLayoutImage() const;
  /// The module's configuration number, printed as C%04X.
  uint16_t ConfigurationNumber() const;
  void AccessCodesSend();
  void RegisterListSend(const sRegPair* pairs, uint32_t count);
  /// The current mode, 0 before one is set.
  uint32_t CurrentMode() const;
  /// The mode record that the thumbnail sizes come from; null before a mode is set.
  const sCImageSensorConfig* ThumbnailMode();
  void LinkPatternSelect(uint32_t pattern);
  void LinkPatternDeselect();
  void FocusLimitsPrint();

  uint8_t chipRevision = 0;
  uint8_t chipRevisionSecond = 0;
  uint64_t timingClock = 0;  // Hz
  uint32_t flashClock = 0;   // Hz
  uint32_t exposureMask = kIntegrationLinesMax;
  uint32_t maxIntegrationLines = kIntegrationLinesMax;
  float lastTemperature = 0.0f;
  uint16_t lastGainCode = 0xFFFF;
  uint64_t lastSecondGainCode = ~uint64_t{0};
  uint16_t lastWindowStart = 0xFFFF;
  uint16_t lastWindowEnd = 0xFFFF;
  uint32_t readoutHeight = 0;
  uint8_t readoutBurst[2 + 8] = {};  // the queued window write: register, then its bytes
  uint32_t queuedReadoutHeight = 0;
  uint8_t quietTimeRefresh = 0;
  /// The members' four quiet-time values, for 0x0369, 0x036D, 0x0371 and 0x0375.
  uint32_t quietTimeValues[4] = {};
  /// The first row of the mode's readout, as the register lists left it.
  uint16_t readoutStartRow = 0;
  uint8_t sifrEnabled = 0;
  uint32_t sifrSkipRatio = 0;
  uint32_t sifrReadoutOffset = 0;
  uint16_t sifrRatio = 0x400;
  uint8_t thumbnailDivisorH = 16;
  uint8_t thumbnailDivisorV = 12;
  uint32_t testPattern = 0;
  uint32_t linkRateOverride = 0;
  uint32_t syncDelay = 40;
  const uint16_t* linkTrainingList = nullptr;  // {register, value} words
  uint32_t linkTrainingCount = 0;
  sLinkTuning linkTuning = {};
  uint16_t* readoutGeometry = nullptr;  // kModes x kReadoutValues
  uint8_t newLayout = 0;
  uint16_t lensShadingOffset = 96;
  char serialText[kSerialLength] = {};  // the module's serial, zero-terminated
  sExtBaseCalData* extBaseCal = nullptr;
  sDistortionCalData* distortionCal = nullptr;
  uint32_t* dualColourCal = nullptr;  // five words
  // The whole-image calibration parser of a new-layout module ("NVM"); null for the old layout.
  CNVMParserV1* wholeImageParser = nullptr;
  // The sectioned-image parser ("NVMV2") of a module whose image the sensor's id suits.
  CNVMParserDualCamera* dualCameraParser = nullptr;
  // The system-configuration block that the host named by a boot argument, kept wired while the
  // dual-camera parser reads from it.
  const uint8_t* sysCfgBlock = nullptr;
  // The lens actuators' calibration records: null until a driver allocates them, and every use
  // tests for them.
  sOisCalData* oisCal = nullptr;
  sApsCalData* apsCal = nullptr;
  const PDAF::SensorDescr* pdafDescriptor = nullptr;
  PDAF::SensorUnit* pdafUnit = nullptr;
  CDefectPixelList* defectList = nullptr;
  CStaticDefectTable* defectTable = nullptr;  // the transfer buffer the ISP reads
  // The bit reader over the image.
  uint16_t bitBytePosition = 0;
  uint8_t bitPosition = 7;
};

}  // namespace irisk
