// The IMX614: the front-camera Bayer sensor of the Vq918 and Vq57x boards, on the serial LPDP link
// and controlled over I2C at 0x70 with 16-bit register addresses. Its four modes are read from its
// own mode lists when the driver is built. Every mode start-up and every read of its memory first
// runs the secure start-up, which sends the host's uploaded sections (or, on a part that is not
// provisioned, the built-in initialisation) and waits for a provisioned part to report itself
// booted. It trains its link either through its own link engine or, fast, together with the
// receiver; its own 5120-byte memory holds its defect pixels.
//
// Per-frame updates are queued on the bus controller and sent together by one trigger, which
// refuses a batch that would not fit before the frame boundary; what the trigger answers is what
// the update answers, and the frame lengths and gain codes are kept only when the batch went out.
// Waits are kernel ticks of 1 ms.
//
// The calls run on the capture task, except Boot, which the capture core runs on its sensor boot
// task: the boot lock serialises the start-up between the two.

#pragma once

#include <cstdint>

#include "irisk/bases/CImageSensor.h"
#include "irisk/drivers/sensors/CStaticDefectTable.h"
#include "irisk/drivers/sensors/imx414_family.h"

namespace irisk {

struct connectivity;
class CNVMParserDualCamera;
class CFDRSysCfgManager;
struct sDualColorReCalData;

class CImageSensorIMX614 final : public CImageSensor {
 public:
  static constexpr uint32_t kSensorId = 0x614;
  static constexpr uint32_t kModes = 4;
  static constexpr uint32_t kTestPatterns = 9;
  static constexpr uint32_t kPixelRate = 1020000000;  // Hz
  static constexpr uint32_t kLpdpFrequencies = 6;
  static constexpr int32_t kExposureMargin = 32;  // lines
  static constexpr uint32_t kExposureMask = 0x3FFFE;
  static constexpr uint32_t kNoPartner = 0xFFFF;
  static constexpr uint32_t kModeListEntries = 106;
  static constexpr uint32_t kInitEntries = 1460;
  static constexpr uint16_t kPixelArrayWidth = 4032;
  static constexpr uint16_t kPixelArrayHeight = 3024;
  // The lens-shading grid: four planes of 17 rows of 21 gains.
  static constexpr uint8_t kLscColumns = 21;
  static constexpr uint8_t kLscRows = 17;
  static constexpr uint16_t kLscPlaneBytes = 357;
  static constexpr uint16_t kLscBytes = 4 * kLscPlaneBytes;

  /// The driver built last; null before the first.
  static CImageSensorIMX614* instance;

  /// Powers the module when the board has rails for it and reads the identity. Null when a
  /// module record names another sensor, the read fails (the rails are then switched off again)
  /// or the identity is another's (the rails stay on).
  static CImageSensor* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* owner,
                                  uint64_t moduleRecord, uint8_t option, uint32_t channel);

  CImageSensorIMX614(const char* name, vrm::CObject* parent, CSMBusController* bus,
                     const sSensorModuleDeviceData* moduleData, bool skipInitialisation,
                     uint32_t channel);
  ~CImageSensorIMX614() override;

  uint64_t SpecialFn(uint64_t code, uint64_t b, uint64_t c, uint64_t d) override;
  uint64_t IDGet() const override { return kSensorId; }
  uint32_t NVMDataSizeGet() const override;
  int Reset() override;
  /// 1 when not streaming.
  int Standby(bool enter) override;
  void PowerOn() override { PowerOnSequence(&railInfo); }
  void PowerOff() override { PowerOffSequence(&railInfo); }
  /// 1 for a list beyond the fourth (after the boot sequence).
  int InitSettingsSet(uint32_t list) override;
  /// Always 0; failures are logged and end with a status dump.
  int FullLinkTraining() override;
  /// 0 trained, 1 when the sensor's result or state says it failed.
  int FastLinkTraining() override;
  void NVMDataLoadFromSensor(uint32_t offset, uint32_t size) override;
  void NVMParserInit() override;
  int ModuleInfoGet() override;
  int ImageRotationCorrectionGet(sImageRotationCorrection* data) override;
  /// 1 for a configuration that the sensor does not have.
  int ConfigSet(uint32_t configuration) override;
  int ConfigUpdate(uint32_t configuration) override;
  const sCImageSensorConfig* ConfigGet(uint32_t configuration) override;
  void ImageDataRegionGet(uint32_t configuration, sBTRect* rect) override;
  int ChargePumpFreqConfigSet(uint32_t index) override;
  uint32_t ChargePumpFreqGet(uint32_t index) override;
  int MipiFreqConfigSet(uint32_t selection) override;
  uint32_t MipiFreqGet(uint32_t index) override;
  uint64_t LpdpFreqGet(uint32_t index) override;
  uint32_t PixFreqGet(uint32_t) override { return 255000000; }
  int FrameRateSet(uint16_t rate) override;
  int AnalogGainUpdate(uBTColorEntry16 gain) override;
  int AnalogGainUpdate(uBTColorEntry16 gainLong, uBTColorEntry16 gainShort) override;
  int DigitalGainUpdate(uBTColorEntry16 gain) override;
  int DigitalGainUpdate(uBTColorEntry16 gainLong, uBTColorEntry16 gainShort) override;
  uint32_t FineIntegrationGet(uint32_t configuration) const override;
  int ExposureUpdate(uint32_t exposure) override;
  int ExposureUpdate(uint32_t exposureLong, uint32_t exposureShort) override;
  int ExposureWithTotalVUpdate(uint32_t frameLength, uint32_t exposure) override;
  int ExposureWithTotalVUpdate(uint32_t frameLength, uint32_t secondFrameLength,
                               uint32_t exposureLong, uint32_t exposureShort) override;
  int StreamingStart() override;
  int StreamingStop() override;
  int StreamingStart(uint32_t frameLength, uint32_t exposureLong, uint32_t gainLong,
                     uint32_t exposureShort, uint32_t gainShort) override;
  void ContextSwitchStreamingSuspend() override { StreamingStop(); }
  void ContextSwitchStreamingResume() override { StreamingStart(); }
  int OutputSizeSet(uint16_t width, uint16_t height) override;
  int StartPositionSet(uint16_t x, uint16_t y) override;
  int TotalVSizeSet(uint32_t lines) override;
  int TotalVSizeSet(uint32_t lines, uint32_t secondLines) override;
  uint32_t OffsetForSifrRDHeightGet(uint32_t configuration) override;
  int TestPatternSet(uint32_t pattern, bool on) override;
  int InverseBinningGainFactorSet(uint16_t factor) override;
  float SensorTemperatureReadGet() override;
  int InfoGet(sCImageSensorInfo* info) override;
  uint32_t LatchPointLineCountGet(eImageSensorUpdateType) override { return 1; }
  uint32_t ContextSwitchConfigGet(uint32_t) override { return kNoPartner; }
  /// Null for the partner context: no configuration has a partner.
  const sCImageSensorConfig* ContextSensorConfigGet(uint32_t configuration,
                                                    eContextSwitchConfiguration context) override;
  /// 1, and nothing changes, when the configuration has no partner to switch to.
  int ContextSwitch(uint32_t configuration) override;
  void StaticDefectTableGet(uint32_t configuration, sCImageSensorStaticDefecTableInfo* info,
                            uint32_t* count, sCIspStaticDPCData* dpc) override;
  int SensorAnalogGainQuery(uint16_t& gain) override;
  uint32_t SensorShutterValueQuery(uint32_t exposure) override;
  uint32_t SifrReadoutOffsetQuery(uint32_t lines) override { return (lines + 1) & ~1u; }
  void PerModuleLSCInfoGet(uint8_t* columns, uint8_t* rows, uint16_t* bytes) override;
  void PerModuleLSCGet(uint8_t* valid, uint8_t* grid, float* x, float* y) override;
  int BlackLevelClampEnable(bool on) override;
  uint32_t IsContextSwitchRequired(eContextSwitchConfiguration from, eContextSwitchConfiguration to,
                                   eContextSwitchConfiguration* out) override;
  uint16_t SIFRRatioGet() override;
  /// 1, with the ratio kept, for a second readout that the current mode does not have.
  int SifrSkipRatioSet(uint32_t ratio) override;
  bool SifrSupportGet() override { return true; }
  uint32_t SifrSkipRatioGet() override { return static_cast<uint32_t>(sifrSkipRatio_); }
  int SetBinningMode(eImageSensorBinningType type) override;
  void BinningModeSupportGet(uint32_t configuration, uint32_t* out) override;
  int getSensorSerialNumString() override;
  int getModSerialNumberFromFdr(sCImageSensorModuleSerialNumberInfo* info) override;
  int getModSerialNumberFromSensor(sCImageSensorModuleSerialNumberInfo* info) override;
  uint32_t MinEITGet(uint32_t configuration) override;
  uint32_t MaxIntegrationTimeGet(uint32_t configuration) override;
  uint64_t NonImageDataMaxSizeGet(uint32_t configuration) override;
  void ThumbnailGet(uint32_t configuration, uint32_t* dx, uint32_t* dy, uint64_t* width,
                    uint64_t* height) override;
  int DistCalDataGet(sDistortionCalData* data) override;
  /// EV0 and the auxiliary averages; EV0 values limited to -64..64.
  void ReadBlackLevel(int* ev0, int* aux, bool readOne, bool readFour, bool readAux) override;
  /// Values limited to -64..64.
  void ReadEVMBlackLevel(int* evm, bool readOne, bool readFour) override;
  uint32_t InterfaceType() override { return 1; }
  void ReadOutSizeSet(bool manual, uint16_t a, uint16_t b, uint16_t start, uint16_t end,
                      uint16_t height, bool fixedTiming) override;
  vrm::CObject* LedDriver() override;
  /// 1, with nothing kept, outside 200-450 mV.
  int SensorHsOutputLevelSet(uint16_t mV) override;
  /// 0 taken; 1 refused (a second upload, or a blob whose header does not fit its size).
  int SecureBootSeqSet(void* blob, uint32_t size) override;
  int PublicKeyGet(uint8_t* destination, uint32_t length, uint8_t* aux,
                   uint32_t auxLength) override;
  int PublicKeySet(uint8_t* key, uint32_t length, uint64_t value, uint8_t* data,
                   uint32_t dataLength) override;
  int IsBootRequired() override { return boot_.provisioned ? 1 : 0; }
  int Boot() override { return BootSequence(1); }
  int IsSifrOnGet(uint32_t configuration) override;
  void GetBasicModuleInfo(bool* a, bool* b, eSensorType* type, bool* d) override;
  void SensorDigitalCropGet(uint16_t* x, uint16_t* y) override;
  int IsReadOutWindowSupported() override { return 0; }
  uint16_t GetFrameCntRegAddr() override { return 0x0018; }
  int IsModuleConfigLoaded() override { return 2; }
  void SensorNVMParserInit() override;

  virtual void InputClockFreqSet();
  /// Copies the four mode-list records into `destination`.
  virtual void InitConfigList(const imx414::sList* lists, imx414::sList* destination,
                              uint32_t count);
  /// (lines + roundUp) with bit 0 cleared.
  virtual uint32_t FrameSizeRound(uint32_t lines, uint32_t roundUp) {
    return (lines + roundUp) & ~1u;
  }
  /// The exposure rounded up to even.
  virtual uint32_t IntegrationTimeQuery(uint32_t, uint32_t exposure) {
    return (exposure + 1) & ~1u;
  }

  /// Fills the configuration table from `count` mode lists (at most four).
  void ParseSensorConfig(const imx414::sList* lists, uint32_t count);
  static void PowerOnSequence(const sPowerRailInfo* rails);
  static void PowerOffSequence(const sPowerRailInfo* rails);
  void HWReset();
  void LoadPatchPointers();
  /// 1 booted (or nothing to wait for), 0 failed; flag bit 1 leaves the sensor's key unread.
  int BootSequence(uint32_t flags);
  /// Runs of consecutive registers as one write each, 59 bytes at most, a tick after each.
  void sendInit(uint32_t count, const uint16_t* pairs);
  int LPDPAuxRead(uint32_t address, uint32_t length, uint8_t* buffer);
  int LPDPAuxWrite(uint32_t address, uint32_t length, const uint8_t* buffer);
  int SetHSOutputReg(uint32_t mV);
  void StatusRegistersDump();
  void SendMasterSync();

  // Module data.
  /// 1 without the factory-data manager or the module's parser.
  int ParseFdrSysCfgDataBlocks();
  void NVMSetMap();
  /// The serial text of `parser`'s numbers; 1 without a parser, with a symbol outside the
  /// alphabet or a wrong check character.
  int getSerialNumberString(CNVMParserDualCamera* parser, char* text);
  /// The serial-number record from `parser`: its text, and its build and configuration.
  int SerialNumberRecordFill(CNVMParserDualCamera* parser,
                             sCImageSensorModuleSerialNumberInfo* info);
  void LoadDefectTable();
  /// The hermit defects that the module's parser lists, into the defect list.
  void LoadHermitDefects();
  static void GetDerivedDefect(uint32_t defectClass, uint32_t j, uint32_t type, int column, int row,
                               int* columnOut, int* rowOut) {
    imx414::DerivedDefect(defectClass, j, type, column, row, columnOut, rowOut);
  }
  /// The grid positions of the lens-shading version; nothing for a version above 5.
  void PerModulePosGet(float* x, float* y) const;
  /// Fills the cells at the grid's corners, which the module does not measure, from their inner
  /// neighbours towards the centre, in all four planes.
  static void LscCornerFill(uint8_t* grid);

  bool IsProvisioned() const { return boot_.provisioned; }
  bool IsTN() const { return tn_; }
  bool AuxPresent() const { return auxPresent_; }
  bool NvmLoaded() const { return nvmLoaded != 0; }
  bool NvmImageAvailable() const { return nvmImageAvailable_; }
  const char* SerialText() const { return serial_; }
  const CDefectPixelList& Defects() const { return defects_; }
  const imx414::sSecureBoot& SecureBootGet() const { return boot_; }
  uint32_t LpdpOverrideGet() const { return link_.override; }
  uint8_t LinkRateAgileGet() const { return link_.update; }
  uint16_t HsOutputLevelGet() const { return static_cast<uint16_t>(hsOutputLevel_); }
  uint32_t ReadoutHeightGet() const { return readoutHeight_; }
  uint8_t LscVersionGet() const { return lscVersion_; }
  void LscVersionSet(uint8_t version) { lscVersion_ = version; }

 private:
  uint8_t* Nvm() { return static_cast<uint8_t*>(nvmData); }
  imx414::sBus Sensor() const { return {Bus(), deviceAddress}; }
  uint32_t Lines(uint32_t exposure, int64_t limit) const;
  void WindowGet(uint32_t configuration, uint16_t* window) const;
  const connectivity* Wiring() const;
  void SendList(const imx414::sList& list);
  void Unlock() const;
  /// The lane code of the current mode, written before either training.
  uint8_t LaneCode();

  sCImageSensorConfig configs_[kModes] = {};
  bool sifrOf_[kModes] = {};
  imx414::sList lists_[kModes] = {};
  sCfgRegSetting settings_[kModes] = {};

  imx414::sSecureBoot boot_;
  CDefectPixelList defects_{imx414::kMaxDefects};
  CStaticDefectTable defectTable_{imx414::kMaxDefects};
  imx414::sLinkRate link_;
  imx414::sList linkSetup_ = {};
  imx414::sList linkMode_ = {};
  imx414::sList linkStart_ = {};

  CNVMParserDualCamera* nvmParser_ = nullptr;     // "NVMV2": the module's memory and factory data
  CNVMParserDualCamera* sensorParser_ = nullptr;  // "SensorNVMV2": the sensor's memory alone
  uint8_t* dualColourRecal_ = nullptr;            // 20 bytes
  bool nvmImageAvailable_ = false;
  uint8_t lscVersion_ = 0;

  int16_t lastGain_[2] = {-1, -1};
  uint32_t secondFrameLength_ = 0;
  uint16_t savedLpdpIndex_ = 0xFFFF;
  uint32_t context_ = 0;
  bool sifr_ = false;
  int32_t sifrSkipRatio_ = -1;
  uint16_t sifrRatio_[2] = {1024, 1024};
  uint32_t derivedClock_ = 0;
  uint32_t hsOutputLevel_ = 0;
  uint8_t revision_[2] = {};
  bool tn_ = false;
  bool auxPresent_ = true;
  uint16_t readoutStart_ = 0xFFFF;
  uint16_t readoutEnd_ = 0xFFFF;
  uint32_t readoutHeight_ = 0;
  uint8_t thumbnailDecimation_[2] = {8, 8};
  char serial_[18] = {};
};

}  // namespace irisk
