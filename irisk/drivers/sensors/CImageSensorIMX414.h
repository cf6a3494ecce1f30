// The IMX414: a front-camera Bayer sensor whose pixels reach the ISP over the serial LPDP link,
// controlled over I2C at 0x10 with 16-bit register addresses. Ten modes, of which 4, 5 and 6 read
// two exposures per frame; a calibration memory of 5120 bytes behind a page window; and, on the
// second engineering sample (CImageSensorIMX414ES2), a secure start-up from sequences that the
// host uploads, with a key exchange on provisioned parts.
//
// Per-frame updates (exposure, gains, frame length) are queued on the bus controller and sent
// together by one trigger, which refuses a batch that would not fit before the frame boundary;
// what the trigger answers is what the update answers, and the frame lengths are kept only when
// the batch went out. Start-up and mode writes are immediate. Waits are kernel ticks of 1 ms.
//
// The calls run on the capture task, except Boot, which the capture core runs on its sensor boot
// task: the boot lock serialises the start-up between the two.

#pragma once

#include <cstdint>

#include "irisk/bases/CImageSensor.h"
#include "irisk/drivers/sensors/imx414_family.h"

namespace irisk {

class CImageSensorIMX414 : public CImageSensor {
 public:
  static constexpr uint32_t kSensorId = 0x414;
  static constexpr uint32_t kModes = 10;
  static constexpr uint32_t kTestPatterns = 9;
  static constexpr uint32_t kPixelRate = 820800000;  // Hz
  static constexpr uint32_t kLpdpFrequencies = 5;
  static constexpr uint32_t kChargePumps = 3;
  static constexpr uint32_t kFineIntegration = 1384;  // pixel clocks
  static constexpr int32_t kExposureMargin = 16;      // lines
  static constexpr uint16_t kNoPattern = 9;
  static constexpr uint32_t kNoPartner = 0xFFFF;

  /// Powers the module when the board has rails for it, reads the identity and builds the ES2
  /// class for revision byte 1 = 1, else the first sample's. Null when a module record names
  /// another sensor, the read fails (the rails are then switched off again), the identity is
  /// another's (the rails stay on) or the calibration memory does not open.
  static CImageSensor* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* owner,
                                  uint64_t moduleRecord, uint8_t option, uint32_t channel);

  CImageSensorIMX414(const char* name, vrm::CObject* parent, CSMBusController* bus,
                     const sSensorModuleDeviceData* moduleData);
  ~CImageSensorIMX414() override;

  uint64_t SpecialFn(uint64_t code, uint64_t b, uint64_t c, uint64_t d) override;
  uint64_t IDGet() const override { return kSensorId; }
  /// The first sample's start-up: hardware reset and the initialisation list.
  int Reset() override;
  /// 1 when not streaming.
  int Standby(bool enter) override;
  void PowerOn() override { PowerOnSequence(); }
  void PowerOff() override { PowerOffSequence(); }
  int InitSettingsSet(uint32_t list) override;
  /// Always 0; failures are logged and end with a status dump.
  int FullLinkTraining() override;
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
  /// 0 when the serial text's check character is right, 1 otherwise.
  int getSensorSerialNumString() override;
  uint32_t MinEITGet(uint32_t configuration) override;
  uint64_t NonImageDataMaxSizeGet(uint32_t configuration) override;
  void ThumbnailGet(uint32_t configuration, uint32_t* dx, uint32_t* dy, uint64_t* width,
                    uint64_t* height) override;
  void ReadBlackLevel(int* ev0, int* evm, bool readA, bool readB, bool readEvm) override;
  uint32_t InterfaceType() override { return 1; }
  /// 0 and the level stored, or 1 for a level outside 200-450 mV.
  int SensorHsOutputLevelSet(uint16_t mV) override;
  int SecureBootSeqSet(void* blob, uint32_t size) override;
  int PublicKeyGet(uint8_t* destination, uint32_t length, uint8_t* aux,
                   uint32_t auxLength) override;
  int PublicKeySet(uint8_t* key, uint32_t length, uint64_t value, uint8_t* data,
                   uint32_t dataLength) override;
  int Boot() override { return BootSequence(1); }
  int IsSifrOnGet(uint32_t configuration) override;
  void GetBasicModuleInfo(bool* a, bool* b, eSensorType* type, bool* d) override;
  void SensorDigitalCropGet(uint16_t* x, uint16_t* y) override;
  uint32_t FrameSizeQuery(uint32_t lines, bool toEven) override;
  uint16_t GetFrameCntRegAddr() override { return 0x0018; }

  virtual uint64_t GetSensorState();
  /// 1 booted (or nothing to do), 0 failed; flag bit 1 leaves the sensor's key unread.
  virtual int BootSequence(uint32_t flags);

  void PowerOnSequence();
  void PowerOffSequence();
  void HWReset();
  /// The first sample's initialisation list, each entry written and flushed on its own.
  void sendInit();
  /// The high-speed output level's registers; see SensorHsOutputLevelSet.
  int SetHSOutputReg(uint32_t mV);
  int LPDPAuxRead(uint32_t address, uint32_t length, uint8_t* buffer);
  void StatusRegistersDump();
  void LoadPatchPointers();
  static bool NVMDataAccessible(uint16_t address, CSMBusController* bus);
  void LoadDefectTable();
  static void GetDerivedDefect(uint32_t defectClass, uint32_t j, uint32_t type, int column, int row,
                               int* columnOut, int* rowOut) {
    imx414::DerivedDefect(defectClass, j, type, column, row, columnOut, rowOut);
  }

  bool IsProvisioned() const { return boot_.provisioned; }
  bool NvmLoaded() const { return nvmLoaded_; }
  const char* SerialText() const { return serial_; }
  uint32_t LpdpOverrideGet() const { return link_.override; }
  uint8_t LinkRateUpdateGet() const { return link_.update; }
  const imx414::CDefectList& Defects() const { return defects_; }
  const imx414::sSecureBoot& SecureBootGet() const { return boot_; }
  bool AlternateTableGet() const { return alternate_; }

 protected:
  /// The secure start-up's clock list.
  static imx414::sList ClockList();
  uint8_t* Nvm() { return static_cast<uint8_t*>(nvmData); }
  imx414::sBus Sensor() const { return {Bus(), deviceAddress}; }
  const sCImageSensorConfig* Table() const;
  /// The readout window of a configuration (kModes or above: zeros).
  void WindowGet(uint32_t configuration, uint16_t* window) const;
  bool IsSifrCurrent() const { return sifr_; }
  /// Coarse lines for `exposure` pixel clocks within `limit` lines: even, at least 2.
  uint32_t Lines(uint32_t exposure, int64_t limit) const;
  int TestPatternCommon(uint32_t pattern, bool on);
  int InitSettingsCommon(uint32_t list, bool es2);
  void PrintBanner(const char* version, uint32_t list);

  /// The mode lists, the link-training lists and the start-up of the sample.
  imx414::sList modeLists_[kModes] = {};
  imx414::sList linkFirst_ = {};
  imx414::sList linkSecond_ = {};

  imx414::sSecureBoot boot_;
  imx414::CDefectList defects_;

  imx414::sLinkRate link_;
  uint16_t savedLpdpIndex_ = 0xFFFF;
  uint16_t chargePumpIndex_ = 0;
  int16_t lastGain_[2] = {-1, -1};
  uint32_t secondFrameLength_ = 0;
  uint16_t pendingPattern_ = kNoPattern;
  uint32_t context_ = 0;
  bool alternate_ = false;
  bool sifr_ = false;
  int32_t sifrSkipRatio_ = -1;
  uint16_t sifrRatio_[2] = {1024, 1024};
  uint32_t derivedClock_ = 8800000;
  uint32_t hsOutputLevel_ = 0;
  uint8_t moduleType_ = 0;
  bool nvmLoaded_ = false;
  char serial_[18] = {};
};

/// The second engineering sample: fuse information, the secure start-up, its own lists.
class CImageSensorIMX414ES2 final : public CImageSensorIMX414 {
 public:
  CImageSensorIMX414ES2(const char* name, vrm::CObject* parent, CSMBusController* bus,
                        const sSensorModuleDeviceData* moduleData);

  int Reset() override;
  int InitSettingsSet(uint32_t list) override;
  int TestPatternSet(uint32_t pattern, bool on) override;

  bool IsTN() const { return tn_; }
  uint8_t FuseTypeGet() const { return fuseType_; }

 private:
  uint8_t revision_[2] = {};
  bool tn_ = false;
  uint8_t fuseType_ = 0;
};

}  // namespace irisk
