// The OV6211: a 400 x 400 (and 200 x 200) sensor with 10-bit raw output on MIPI CSI-2, at I2C
// address 0x70 (0xE0 in the sensor's 8-bit form). It is the eye cameras' sensor.
//
// All of the driver's register traffic but the probe's and the calibration-memory and black-level
// reads goes through seven operations of its own: immediate one- and two-byte writes, queued
// writes of one, two and three bytes, and the trigger. On the Yq759 board two of them sit on two
// buses and run as a pair: CImageSensorOV6211Yq759 makes each of those accesses on its sibling's
// bus first, then on its own, while its current mode is the mirrored mode 0 (800 x 400 from two
// 400 x 400 sensors), a sibling is set and mirroring is on. The capture core introduces the two
// with SiblingSensorSet.
//
// Per-frame updates are queued and sent by one trigger; a trigger that refuses the batch leaves
// the cached frame length and gain as they were. The calls run on the capture task; the driver
// takes no lock of its own.

#pragma once

#include <cstdint>

#include "irisk/bases/CImageSensor.h"

namespace irisk {

enum eDeviceI2CUpdateType : uint32_t;
class CImageSensorOV6211Yq759;

class CImageSensorOV6211 : public CImageSensor {
 public:
  static constexpr uint32_t kSensorId = 0x6710;
  static constexpr uint32_t kNvmBytes = 4096;
  static constexpr uint32_t kTestPatterns = 9;
  static constexpr uint32_t kExposureMargin = 14;  // lines
  static constexpr uint8_t kLscColumns = 15;
  static constexpr uint8_t kLscRows = 11;
  static constexpr uint16_t kLscBytes = 660;
  static constexpr uint16_t kNoGain = 0xFFFF;
  /// The board whose two eye sensors run as a pair.
  static constexpr uint32_t kPairedBoard = 94;

  /// Null when a module record names another sensor (before any supply or bus access), or when
  /// the identity read fails or gives another chip (the supplies are then switched off again).
  static CImageSensor* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* owner,
                                  uint64_t moduleRecord, uint8_t option, uint32_t channel);
  static void PowerOnSequence(const sPowerRailInfo& rails);
  static void PowerOffSequence(const sPowerRailInfo& rails);

  /// Reads the module's one-time-programmable memory as its last step.
  CImageSensorOV6211(const char* name, vrm::CObject* parent, CSMBusController* bus,
                     const sSensorModuleDeviceData* moduleData);
  ~CImageSensorOV6211() override = default;

  uint64_t SpecialFn(uint64_t code, uint64_t a, uint64_t b, uint64_t c) override;
  uint64_t IDGet() const override { return kSensorId; }
  int Reset() override;
  int Standby(bool enter) override;
  void PowerOn() override { PowerOnSequence(railInfo); }
  void PowerOff() override { PowerOffSequence(railInfo); }
  int InitSettingsSet(uint32_t list) override;
  void NVMDataLoadFromSensor(uint32_t offset, uint32_t count) override;
  int ModuleInfoGet() override;
  int ConfigSet(uint32_t mode) override;
  int ConfigUpdate(uint32_t mode) override;
  const sCImageSensorConfig* ConfigGet(uint32_t mode) override;
  int MipiFreqConfigSet(uint32_t) override { return 0; }
  uint32_t MipiFreqGet(uint32_t entry) override;
  uint32_t PixFreqGet(uint32_t) override;
  /// `rate` in 8.8 frames per second; answers the rate after clamping.
  int FrameRateSet(uint16_t rate) override;
  int AnalogGainUpdate(uBTColorEntry16 gain) override;
  int DigitalGainUpdate(uBTColorEntry16) override { return 0; }
  /// The lines of a frame that integration leaves free, as ExposureUpdate keeps them.
  uint32_t ExposureMarginGet() const override { return kExposureMargin; }
  /// `exposure` in pixel clocks.
  int ExposureUpdate(uint32_t exposure) override;
  /// An exposure of 0 writes the frame length alone.
  int ExposureWithTotalVUpdate(uint32_t frameLength, uint32_t exposure) override;
  int TotalVSizeSet(uint32_t) override { return 0; }
  int StreamingStart() override;
  int StreamingStop() override;
  int StreamingStart(uint32_t frameLength, uint32_t exposure, uint32_t gain) override;
  int OutputSizeSet(uint16_t, uint16_t) override { return 0; }
  int StartPositionSet(uint16_t, uint16_t) override { return 0; }
  void ReadOutSizeSet(bool, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, bool) override {}
  uint32_t GetMinVSizeForBracketing() override { return 0; }
  int TestPatternSet(uint32_t pattern, bool enable) override;
  int InverseBinningGainFactorSet(uint16_t factor) override;
  float SensorTemperatureReadGet() override { return 0.0f; }
  uint16_t SIFRRatioGet() override { return sifrRatio; }
  int InfoGet(sCImageSensorInfo* info) override;
  uint32_t LatchPointLineCountGet(eImageSensorUpdateType) override { return 1; }
  /// No defects: an empty table.
  void StaticDefectTableGet(uint32_t mode, sCImageSensorStaticDefecTableInfo* table,
                            uint32_t* count, sCIspStaticDPCData* dpcData) override;
  /// The measured gain at or below `gain`; `gain` becomes it, the answer is its code.
  int SensorAnalogGainQuery(uint16_t& gain) override;
  void PerModuleLSCInfoGet(uint8_t* columns, uint8_t* rows, uint16_t* bytes) override;
  void PerModuleLSCGet(uint8_t* valid, uint8_t* table, float* xs, float* ys) override;
  int IsHDRConfiguration(uint32_t) override { return 0; }
  void HDRConfigGet(uint32_t mode, uint32_t, sSensorHDRInfo* info) override;
  int SetBinningMode(eImageSensorBinningType type) override;
  void BinningModeSupportGet(uint32_t mode, uint32_t* out) override;
  /// 0 when the check character matches; 1, with an empty text for a number too large, otherwise.
  int getSensorSerialNumString() override;
  uint32_t MinEITGet(uint32_t mode) override;
  uint64_t FocusPixelMaxCountGet(bool) override { return 399168; }
  int OisCalDataGet(sOisCalData*) override { return 0; }
  int ApsCalDataGet(sApsCalData*) override { return 0; }
  int DistCalDataGet(sDistortionCalData*) override { return 0; }
  int ExtBaseCalDataGet(sExtBaseCalData*) override { return 0; }
  /// The driver has no storage for the record: refused.
  int ExtBaseCalDataSet(sExtBaseCalData*) override { return 1; }
  void ReadBlackLevel(int* levels, int* offsets, bool target, bool channels, bool extra) override;

  // The family's register traffic.
  virtual bool IsValidConfig(uint32_t) { return true; }
  virtual uint32_t RegOneByteUpdate(uint16_t reg, uint8_t value);
  virtual uint32_t RegOneWordUpdate(uint16_t reg, uint16_t value);
  virtual uint32_t OneByteUpdateQueue(uint16_t reg, uint32_t value);
  virtual uint32_t OneWordUpdateQueue(uint16_t reg, uint32_t value);
  virtual uint32_t TripleBytesUpdateQueue(uint16_t reg, uint32_t value);
  virtual uint32_t TriggerSMB(bool checkTime, eDeviceI2CUpdateType type);

  /// This driver as a pair member; null for the plain driver.
  virtual CImageSensorOV6211Yq759* PairMemberGet() { return nullptr; }

  uint32_t TestPatternGet() const { return testPattern; }
  uint16_t LastAnalogGainGet() const { return lastAnalogGain; }
  const char* SerialTextGet() const { return serialText; }

 protected:
  /// One of the sensor's register lists.
  struct sRegList {
    const uint16_t (*pairs)[2];
    uint32_t count;
  };

  /// The mode list of list number `list`; null for one the variant does not have.
  virtual const sRegList* ModeListGet(uint32_t list) const;
  /// The exposure register's value for `exposure` pixel clocks in a frame of `frameLines`.
  uint32_t ExposureValue(uint32_t exposure, uint32_t frameLines) const;
  /// The stream information of `mode`.
  void StreamInfoTake(const sCImageSensorConfig& mode);

  uint32_t Queue(CSMBusController* bus, uint16_t reg, uint32_t length, uint32_t value) const;

  const sCImageSensorConfig* modes = nullptr;
  uint32_t modeCount = 0;
  uint16_t lastAnalogGain = kNoGain;
  uint32_t testPattern = 0;
  uint16_t sifrRatio = 2048;  // 8.8
  // Never changed: the module stores no shading offset, defects or second serial source.
  uint32_t lscOffset = 0;
  uint32_t defectCount = 0;
  bool serialFromNvmParser = false;
  char serialText[18] = {};
};

/// The Yq759 pair member.
class CImageSensorOV6211Yq759 final : public CImageSensorOV6211 {
 public:
  static constexpr uint32_t kOverrides = 128;  // the last stays zero: at most 127 are used

  CImageSensorOV6211Yq759(const char* name, vrm::CObject* parent, CSMBusController* bus,
                          const sSensorModuleDeviceData* moduleData);

  /// Code 0 appends the override {a, b & 0xFF}; others as the plain driver.
  uint64_t SpecialFn(uint64_t code, uint64_t a, uint64_t b, uint64_t c) override;
  void PowerOn() override;
  void PowerOff() override;
  int InitSettingsSet(uint32_t list) override;
  /// Refused (1, nothing written) for the mirrored mode while the sibling streams.
  int ConfigSet(uint32_t mode) override;
  uint32_t MipiFreqGet(uint32_t entry) override;
  int StreamingStart() override;
  int StreamingStop() override;
  using CImageSensorOV6211::StreamingStart;
  void SiblingSensorSet(CImageSensor* sibling) override;
  void SiblingUpdateEnable(bool on) override { mirror = on; }

  CImageSensorOV6211Yq759* PairMemberGet() override { return this; }

  bool IsValidConfig(uint32_t mode) override;
  uint32_t RegOneByteUpdate(uint16_t reg, uint8_t value) override;
  uint32_t RegOneWordUpdate(uint16_t reg, uint16_t value) override;
  uint32_t OneByteUpdateQueue(uint16_t reg, uint32_t value) override;
  uint32_t OneWordUpdateQueue(uint16_t reg, uint32_t value) override;
  uint32_t TripleBytesUpdateQueue(uint16_t reg, uint32_t value) override;
  uint32_t TriggerSMB(bool checkTime, eDeviceI2CUpdateType type) override;

  /// Whether accesses go to the sibling too.
  bool MirroringActive() const;

 protected:
  const sRegList* ModeListGet(uint32_t list) const override;

 private:
  struct sOverride {
    uint16_t reg;
    uint16_t value;
  };

  /// The sibling's bus while mirroring is active; null otherwise.
  CSMBusController* SiblingBus() const;

  CImageSensorOV6211Yq759* sibling = nullptr;
  bool mirror = true;
  sOverride overrides[kOverrides] = {};
};

}  // namespace irisk
