// The IMX514: the front-camera Bayer sensor of the newest boards, on the serial LPDP link and
// controlled over I2C at 0x10 with 16-bit register addresses. Its eight modes are read from its
// own mode lists when the driver is built; it starts through the secure start-up from the host's
// upload, or from a built-in development patch on a part that is not provisioned; it trains its
// link either through its own link engine or, fast, together with the receiver; its calibration
// memory is located through a header; and it records every per-frame write in the event log.
//
// Per-frame updates are queued on the bus controller and sent together by one trigger, which
// refuses a batch that would not fit before the frame boundary; what the trigger answers is what
// the update answers, and the frame lengths are kept only when the batch went out. Waits are
// kernel ticks of 1 ms.
//
// The calls run on the capture task, except Boot, which the capture core runs on its sensor boot
// task: the boot lock serialises the start-up between the two.

#pragma once

#include <cstdint>

#include "irisk/bases/CImageSensor.h"
#include "irisk/drivers/sensors/imx414_family.h"

namespace irisk {

struct connectivity;

class CImageSensorIMX514 final : public CImageSensor {
 public:
  static constexpr uint32_t kSensorId = 0x514;
  static constexpr uint32_t kModes = 8;
  static constexpr uint32_t kTestPatterns = 9;
  static constexpr uint32_t kPixelRate = 1020000000;  // Hz
  static constexpr uint32_t kLpdpFrequencies = 6;
  static constexpr int32_t kExposureMargin = 32;  // lines
  static constexpr uint32_t kExposureMask = 0x3FFFE;
  static constexpr uint16_t kNoPattern = 9;
  static constexpr uint32_t kNoPartner = 0xFFFF;

  /// Powers the module when the board has rails for it and reads the identity. Null when a
  /// module record names another sensor, the read fails (the rails are then switched off again),
  /// the identity is another's (the rails stay on) or the calibration memory does not open.
  static CImageSensor* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* owner,
                                  uint64_t moduleRecord, uint8_t option, uint32_t channel);

  CImageSensorIMX514(const char* name, vrm::CObject* parent, CSMBusController* bus,
                     const sSensorModuleDeviceData* moduleData, uint32_t channel);
  ~CImageSensorIMX514() override;

  uint64_t SpecialFn(uint64_t code, uint64_t b, uint64_t c, uint64_t d) override;
  uint64_t IDGet() const override { return kSensorId; }
  int Reset() override;
  /// 1 when not streaming.
  int Standby(bool enter) override;
  void PowerOn() override { PowerOnSequence(); }
  void PowerOff() override { PowerOffSequence(); }
  /// 1 for a list beyond the eighth.
  int InitSettingsSet(uint32_t list) override;
  /// Always 0; failures are logged and end with a status dump.
  int FullLinkTraining() override;
  /// 0 trained, 1 when the sensor's final state says it failed.
  int FastLinkTraining() override;
  void NVMDataLoadFromSensor(uint32_t offset, uint32_t size) override;
  int ModuleInfoGet() override;
  int ConfigSet(uint32_t configuration) override;
  int ConfigUpdate(uint32_t configuration) override;
  const sCImageSensorConfig* ConfigGet(uint32_t configuration) override;
  void ImageDataRegionGet(uint32_t configuration, sBTRect* rect) override;
  int ChargePumpFreqConfigSet(uint32_t index) override;
  uint32_t ChargePumpFreqGet(uint32_t index) override;
  int MipiFreqConfigSet(uint32_t index) override;
  uint32_t MipiFreqGet(uint32_t index) override;
  uint64_t LpdpFreqGet(uint32_t index) override;
  uint32_t PixFreqGet(uint32_t) override { return kPixelRate; }
  int FrameRateSet(uint16_t rate) override;
  int AnalogGainUpdate(uBTColorEntry16 gain) override;
  int AnalogGainUpdate(uBTColorEntry16 gainLong, uBTColorEntry16 gainShort) override;
  int DigitalGainUpdate(uBTColorEntry16 gain) override;
  int DigitalGainUpdate(uBTColorEntry16 gainLong, uBTColorEntry16 gainShort) override;
  uint32_t FineIntegrationGet(uint32_t configuration) const override;
  uint32_t MaxIntegrationTimeGet(uint32_t configuration) override;
  int ExposureUpdate(uint32_t exposure) override;
  int ExposureUpdate(uint32_t exposureLong, uint32_t exposureShort) override;
  int ExposureWithTotalVUpdate(uint32_t frameLength, uint32_t exposure) override;
  int ExposureWithTotalVUpdate(uint32_t frameLength, uint32_t secondFrameLength,
                               uint32_t exposureLong, uint32_t exposureShort) override;
  int StreamingStart() override;
  int StreamingStop() override;
  void ContextSwitchStreamingSuspend() override { StreamingStop(); }
  void ContextSwitchStreamingResume() override { StreamingStart(); }
  int OutputSizeSet(uint16_t width, uint16_t height) override;
  int StartPositionSet(uint16_t x, uint16_t y) override;
  int TotalVSizeSet(uint32_t lines) override;
  int TotalVSizeSet(uint32_t lines, uint32_t secondLines) override;
  uint32_t OffsetForSifrRDHeightGet() override { return 69; }
  int TestPatternSet(uint32_t pattern, bool on) override;
  int InverseBinningGainFactorSet(uint16_t factor) override;
  float SensorTemperatureReadGet() override;
  int InfoGet(sCImageSensorInfo* info) override;
  uint32_t LatchPointLineCountGet(eImageSensorUpdateType) override { return 1; }
  uint32_t ContextSwitchConfigGet(uint32_t) override { return kNoPartner; }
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
  int SifrSkipRatioSet(uint32_t ratio) override;
  uint32_t SifrSkipRatioGet() override { return static_cast<uint32_t>(sifrSkipRatio_); }
  int SetBinningMode(eImageSensorBinningType type) override;
  void BinningModeSupportGet(uint32_t configuration, uint32_t* out) override;
  uint32_t MinEITGet(uint32_t configuration) override;
  uint64_t NonImageDataMaxSizeGet(uint32_t configuration) override;
  void ThumbnailGet(uint32_t configuration, uint32_t* dx, uint32_t* dy, uint64_t* width,
                    uint64_t* height) override;
  /// EV0 values limited to -64..64.
  void ReadBlackLevel(int* ev0, int* evm, bool readA, bool readB, bool readEvm) override;
  /// Values outside -64..64 are dropped (0).
  void ReadEVMBlackLevel(int* evm, bool readA, bool readB) override;
  uint32_t InterfaceType() override { return 1; }
  void ReadOutSizeSet(bool manual, uint16_t a, uint16_t b, uint16_t start, uint16_t end,
                      uint16_t height, bool c) override;
  int IsReadOutWindowSupported() override { return 0; }
  int SensorHsOutputLevelSet(uint16_t mV) override;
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
  uint32_t FrameSizeQuery(uint32_t lines, bool toEven) override;
  uint16_t GetFrameCntRegAddr() override { return 0x0018; }

  /// Copies the eight mode-list records into `destination`.
  virtual void InitConfigList(const imx414::sList* lists, imx414::sList* destination);

  /// Fills the configuration table from `count` mode lists (at most eight).
  void ParseSensorConfig(const imx414::sList* lists, uint32_t count);
  void PowerOnSequence();
  void PowerOffSequence();
  void HWReset();
  void InputClockFreqSet();
  void LoadPatchPointers();
  /// 1 booted (or nothing to do), 0 failed; flag bit 1 leaves the sensor's key unread.
  int BootSequence(uint32_t flags);
  int LPDPAuxRead(uint32_t address, uint32_t length, uint8_t* buffer);
  int LPDPAuxWrite(uint32_t address, uint32_t length, const uint8_t* buffer);
  int SetHSOutputReg(uint32_t mV);
  void StatusRegistersDump();
  static bool NVMDataAccessible(uint16_t address, CSMBusController* bus);
  /// Locates the fields from the memory's header; keeps the previous map when the header is not
  /// of the known revision or points outside the memory.
  void NVMSetMap();
  void LoadDefectTable();
  static void GetDerivedDefect(uint32_t defectClass, uint32_t j, uint32_t type, int column, int row,
                               int* columnOut, int* rowOut) {
    imx414::DerivedDefect(defectClass, j, type, column, row, columnOut, rowOut);
  }

  bool IsProvisioned() const { return boot_.provisioned; }
  bool IsTN() const { return tn_; }
  bool AuxPresent() const { return auxPresent_; }
  uint8_t ProjectVersionGet() const { return projectVersion_; }
  bool NvmLoaded() const { return nvmLoaded_; }
  const char* SerialText() const { return serial_; }
  const imx414::CDefectList& Defects() const { return defects_; }
  const imx414::sSecureBoot& SecureBootGet() const { return boot_; }
  uint32_t LpdpOverrideGet() const { return link_.override; }
  uint8_t LinkRateUpdateGet() const { return link_.update; }

  /// Where the module's fields lie in the memory.
  struct sNvmMap {
    uint32_t base;
    uint32_t block;
    uint32_t selector;
    uint32_t lsc;
    bool valid;
  };
  const sNvmMap& NvmMapGet() const { return map_; }

 private:
  uint8_t* Nvm() { return static_cast<uint8_t*>(nvmData); }
  imx414::sBus Sensor() const { return {Bus(), deviceAddress}; }
  uint32_t Lines(uint32_t exposure, int64_t limit) const;
  uint32_t QueueLogged(uint16_t reg, uint32_t length, uint32_t value);
  void WindowGet(uint32_t configuration, uint16_t* window) const;
  const connectivity* Wiring() const;
  void SendList(const imx414::sList& list);

  sCImageSensorConfig configs_[kModes] = {};
  bool sifrOf_[kModes] = {};
  imx414::sList lists_[kModes] = {};

  imx414::sSecureBoot boot_;
  imx414::CDefectList defects_;
  imx414::sLinkRate link_;
  imx414::sList linkA_ = {};
  imx414::sList linkB_ = {};
  imx414::sList linkC_ = {};
  imx414::sList fastLink_ = {};
  imx414::sList patch_ = {};  // the built-in boot patch of a part that is not provisioned

  sNvmMap map_ = {};
  int16_t lastGain_[2] = {-1, -1};
  uint32_t secondFrameLength_ = 0;
  uint16_t pendingPattern_ = kNoPattern;
  uint16_t savedLpdpIndex_ = 0xFFFF;
  uint32_t context_ = 0;
  bool sifr_ = false;
  int32_t sifrSkipRatio_ = -1;
  uint16_t sifrRatio_[2] = {1024, 1024};
  uint32_t derivedClock_ = 0;
  uint32_t hsOutputLevel_ = 0;
  uint8_t fuseType_ = 0;
  uint8_t revision_[2] = {};
  bool tn_ = false;
  uint8_t projectVersion_ = 0;
  bool auxPresent_ = true;
  uint16_t readoutStart_ = 0xFFFF;
  uint16_t readoutEnd_ = 0xFFFF;
  bool nvmLoaded_ = false;
  char serial_[18] = {};
};

}  // namespace irisk
