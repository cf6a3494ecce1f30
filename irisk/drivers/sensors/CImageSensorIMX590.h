// The IMX590: the time-of-flight (depth) sensor of the Kq8x boards' Ivek camera. Its frames leave
// over the serial link (LPDP); it is controlled over I2C at 0x10 with 16-bit register addresses,
// multi-byte values most significant byte first. Four chip revisions exist (ES1, ES2, ES2.1, ES3)
// and several steps differ by revision.
//
// The sensor holds four configuration banks behind one register window (0x0300 upward): a begin
// command opens a bank, the image goes through the window and a commit closes it, with or without
// a CRC-16 check by the sensor. The driver keeps, for the one IMX590 of the system, a copy of
// what it last wrote to each bank and to the global registers, and sends only what differs; every
// mode switch and power-on forgets those copies.
//
// Writes from a byte buffer (bank bursts and the like) are followed by a trigger of the bus's
// queue; register lists and single-register writes are not. Single-register read failures read
// as 0 unless a step says otherwise. Polls of the sensor's busy and status flags are bounded.
// Waits are kernel ticks of 1 ms.
//
// All calls run on the capture task; the driver takes no lock and leaves each transfer's
// serialisation to the bus controller.

#pragma once

#include <cstdint>

#include "irisk/bases/CTOFSensor.h"

namespace irisk {

struct sCIspTofPriModulation;
struct sCIspTofPriModulationES1;
struct sCIspTofSpecConfigES1;
struct sCIspTofDithering;
struct sCIspTofBankSpCfg;
struct connectivity;
namespace imx590 {
struct sList;
}

class CImageSensorIMX590 final : public CTOFSensor {
 public:
  static constexpr uint32_t kSensorId = 0x590;
  static constexpr uint16_t kAddress = 0x10;
  static constexpr uint16_t kModuleMemoryAddress = 0x51;
  static constexpr uint32_t kModes = 15;
  static constexpr uint32_t kNvmBytes = 2048;
  static constexpr uint32_t kBankBytes = 1636;
  static constexpr uint32_t kBankBytesES1 = 1618;
  static constexpr uint32_t kGlobalBytes = 153;
  static constexpr uint32_t kDnlFrameBytes = 2048;
  static constexpr uint32_t kDumpBytes = 63539;
  /// Reads of a busy flag before a bank command is taken to be stuck.
  static constexpr int kBusyPolls = 1000;
  /// Reads of the calibration page's ready bit, a tick apart, before the load gives up.
  static constexpr int kPagePolls = 100;
  /// Manual syncs sent before the transmitter-bank counter is taken to be stuck.
  static constexpr int kSyncAttempts = 100;

  enum eRevision : uint32_t { kES1 = 0, kES2 = 1, kES21 = 2, kES3 = 3 };

  /// What the driver keeps for the one IMX590 of the system, apart from the object: it outlives
  /// the driver, as the sensor's registers do.
  struct sDriverState {
    uint8_t bankCache[4][kBankBytes];
    uint8_t _bankConfigSet[4];
    uint8_t globalRegisterCache[kGlobalBytes];
    uint8_t tbcSequenceCache[5];
    uint8_t vbdMinModulation;
    uint32_t vbdPeriod;
    uint8_t _dnlFrameConfig[5][kDnlFrameBytes];
    uint16_t _dnlBistConfigIndex;
    uint32_t dnlSweep;
    uint16_t bistFrameList[5][74 * 4];  // {register, width, shift, value} entries
    uint8_t bistFrameListsBuilt;        // the lists above hold the built ones, patched or not
  };
  static sDriverState state;
  /// Back to the state of a fresh image: the caches empty, the self test's lists as built.
  static void DriverStateReset();

  /// Null when the module data names another sensor (before any bus access), when the identity
  /// read fails or when the identity is another chip's; the rails that the probe switched on are
  /// then switched off again. A found sensor keeps its rails on. `moduleRecord` is the
  /// address of the host's sensor block, already mapped (0: none); `option` is not used.
  static CImageSensor* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* owner,
                                  uint64_t moduleRecord, uint8_t option, uint32_t channel);

  CImageSensorIMX590(const char* name, vrm::CObject* parent, CSMBusController* bus,
                     const sSensorModuleDeviceData* moduleData, uint32_t position);
  ~CImageSensorIMX590() override;

  uint64_t SpecialFn(uint64_t code, uint64_t a, uint64_t b, uint64_t c) override;
  uint64_t IDGet() const override { return kSensorId; }
  int Reset() override { return 0; }
  int Standby(bool enter) override;
  void PowerOn() override;
  void PowerOff() override;
  int InitSettingsSet(uint32_t type) override;
  int FullLinkTraining() override;
  void NVMDataLoadFromSensor(uint32_t offset, uint32_t size) override;
  int ModuleInfoGet() override;
  int ConfigSet(uint32_t mode) override;
  /// Null for a mode beyond the table.
  const sCImageSensorConfig* ConfigGet(uint32_t mode) override;
  /// The rate clamped to the mode's range; writes nothing.
  int FrameRateSet(uint16_t rate) override;
  // The control loops do not drive this sensor: nothing is written.
  int AnalogGainUpdate(uBTColorEntry16) override { return 0; }
  int DigitalGainUpdate(uBTColorEntry16) override { return 0; }
  int ExposureUpdate(uint32_t) override { return 0; }
  int ExposureWithTotalVUpdate(uint32_t, uint32_t) override { return 0; }
  int TotalVSizeSet(uint32_t) override { return 0; }
  int SensorAnalogGainQuery(uint16_t&) override { return 0; }
  uint32_t LatchPointLineCountGet(eImageSensorUpdateType) override { return 0; }
  int OutputSizeSet(uint16_t, uint16_t) override { return 0; }
  int StartPositionSet(uint16_t, uint16_t) override { return 0; }
  /// Its frames leave on the serial link: the capture's start trains the link from both ends.
  uint32_t InterfaceType() override { return 1; }
  /// 1, and nothing written, without a calibration image outside the self-test modes.
  int StreamingStart() override;
  int StreamingStop() override;
  int TestPatternSet(uint32_t pattern, bool enable) override;
  /// Degrees Celsius, -15 to 90.
  float SensorTemperatureReadGet() override;
  int InfoGet(sCImageSensorInfo* info) override;
  /// Sync modes below 2 become 3 (external).
  void SetSyncMode(eImageSensorMultiSync mode) override;
  /// 0x100000 for a link fault, 0x200000 for a VBD monitor over its limit.
  int ValidateConfig() override;
  sSensorStreamInfo* StreamInfoGet(uint32_t) override { return streamInfo; }
  int shouldReconfigureFSyncTimer() override;

  // Time-of-flight operations.
  /// 1 while unpowered, not streaming, or when the counter never moves; 0 in the self test.
  int TriggerManualSync() override;
  int TofBankConfigSet(const sCIspTofBankCommandParams* params, bool* changed,
                       const sCIspTofBankConfig* image) override;
  int TofBankConfigSet(const sCIspTofBankCommandParams* params, bool* changed,
                       const sCIspTofBankConfigES1* image) override;
  int TofBankConfigCopy(uint8_t source, uint8_t destination) override;
  int TofBankXyShiftSet(const sCIspTofBankCommandParams* params, bool* changed,
                        const sCIspTofBankXyShiftParams* shift, const uint8_t* refSpots,
                        uint32_t windowWord, uint32_t flags,
                        sCIspTofOffsetFrameInternal* offsetFrame) override;
  int TofGlobalConfigSet(const sCIspTofGlobalConfig* config, bool* changed,
                         uint32_t groups) override;
  int TofGlobalConfigSet(const sCIspTofGlobalConfigES1* config, bool* changed,
                         uint32_t groups) override;
  int TofTbcSeqSet(const sCIspTofTransmitterBankContext* context) override;
  int TofTbcConfigSet(uint8_t a, uint8_t b) override;
  void TofEnableI2CCutoffDetection() override;
  int TofI2CCutoffDetectionVerify() override;
  int TofForceI2CCutoff() override;
  void TofPauseStreaming(bool pause) override;
  int TofCalDataGet(sTofCalData* out) override;
  /// An image whose size is not given: the driver's own copy is `nvmSize` bytes, any other image
  /// is taken as empty, so that every field reads as not programmed.
  int TofSetExternalNVM(void* image) override;
  /// Bytes past `size` read as an erased memory's 0xFF.
  int TofSetExternalNVM(void* image, uint32_t size) override;
  void TofPllVtMpySet(uint16_t multiplier, bool apply) override;
  uint16_t TofPllVtMpyGet() override { return pllVtMultiplier; }
  void TofSetFreeRun(bool on) override;
  /// 1 when `out` was written.
  int MiscOutputParamGet(eTofOutputParam param, float* out, uint8_t bank) override;

  // The driver's own steps.
  void InitCache();
  /// 0 valid, 1 invalid.
  int TofValidateBankConfig(const sCIspTofBankSpCfg* spots);
  int TofVbdMonitorParamsSet(uint32_t period, const sCIspTofPriModulation* modulation);
  int TofPriModulationSet(const sCIspTofPriModulation* record, bool* changed);
  int TofPriModulationSet(const sCIspTofPriModulationES1* record, bool* changed);
  int TofDitheringSet(const sCIspTofDithering* record, uint16_t word, bool* changed);
  int TofSpecConfigSet(const sCIspTofSpecConfigES1* record, bool* changed);
  int ManualFastLinkTraining(uint32_t port, uint32_t ignored);
  void sendSensorBistConfig(uint32_t count, const uint16_t* entries);
  /// 0 once the file went to the host, 1 without memory or without the host's file road, or the
  /// status of a failed read.
  int TofRegisterDump();
  /// The supplies in the sensor's order; afterwards the bank state counts as lost.
  static void PowerOnSequence(const sPowerRailInfo& rails);
  static void PowerOffSequence(const sPowerRailInfo& rails);
  uint8_t ReadOneByte(uint16_t reg);
  int WriteBytes(uint16_t reg, const uint8_t* bytes, uint32_t count);
  /// The reflected CRC-16 of a bank's commit: 0xB400 shifted right, initial 0, no final XOR.
  static uint16_t BankCrc(const uint8_t* bytes, uint32_t count);

  uint32_t ChipRevisionGet() const { return chipRevision; }
  bool BistModeGet() const { return bistMode != 0; }
  float VbdMeanGet() const { return vbdMean; }
  uint64_t VbdSampleCountGet() const { return vbdSampleCount; }
  const uint8_t* ExternalNvmGet() const { return static_cast<const uint8_t*>(externalNvm); }

 private:
  int BankLoad(const sCIspTofBankCommandParams* params, bool* changed, const uint8_t* image,
               uint32_t size, bool es1);
  int WriteBankCached(const uint8_t* image, uint32_t size, uint8_t bank, bool* changed);
  /// Polls TBCBSY until it reads 0: 0, or the status of a failed read (reported). `stuck` tells
  /// whether the flag was still set after the last poll.
  uint32_t BusyWait(bool* stuck);
  uint32_t CachedRegisterSet(uint32_t position, uint16_t reg, uint8_t value, bool* changed);
  uint32_t StartupSettings(uint32_t type, const uint16_t (*linkList)[2]);
  void DnlSelfTest(int frameList);
  void DnlFrameBuild(uint32_t frame);
  void VbdSuperPixelsWrite();
  /// A byte of the attached calibration image; 0xFF past its end.
  uint8_t Cal(uint32_t offset) const;
  float CalFloat(uint32_t offset) const;
  uint16_t CalWord(uint32_t offset) const;
  void CalDataDefaults(sTofCalData* out, bool p2Too) const;
  const connectivity* Wiring() const;
  uint32_t ListSend(const imx590::sList& list);

  uint32_t Write8(uint16_t reg, uint8_t value);
  uint32_t Write16(uint16_t reg, uint16_t value);
  uint32_t Write32(uint16_t reg, uint32_t value);
  uint32_t ReadBytes(uint16_t reg, uint8_t* bytes, uint32_t count);
  uint32_t Trigger();

  uint32_t chipRevision = kES3;
  uint16_t pllVtMultiplier = 0;
  void* externalNvm = nullptr;
  uint32_t externalNvmSize = 0;
  uint8_t bistMode = 0;
  int32_t savedLinkMode = 0;
  float vbdMean = 0.0f;
  uint64_t vbdSampleCount = 1;
  bool signalTaken = false;
};

}  // namespace irisk
