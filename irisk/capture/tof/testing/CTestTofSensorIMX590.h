// A test driver of the IMX590 time-of-flight sensor, for the test build only: as much of the
// sensor's driver as the capture code calls, reaching the chip over I2C through the camera's real
// CSMBusController. The sensor holds four configuration banks behind one register window; a bank
// command selects the bank, the image goes through the window and a commit command ends it. The
// driver keeps a copy of what it last wrote to each bank and to the global registers, and sends
// only what differs.
//
// Built here: power, mode selection with the bank defaults, streaming start and stop, the sync
// mode, and every bank, global, transmitter-bank, cut-off, pause, free-run, PLL and manual-sync
// operation of the time-of-flight interface. Left to the real driver: the sensor maker's main
// register lists and access values, the self-test modes, link training, calibration data and the
// health check; those calls keep their base answers.
//
// All calls run on the capture task; the bus controller serialises each transfer. The caches are
// the object's own, so that each test starts from a sensor that was never written.
#pragma once

#include <cstdint>

#include "irisk/abi/tof_records.h"
#include "irisk/bases/CTOFSensor.h"

namespace irisk {

class CSMBusController;

class CTestTofSensorIMX590 final : public CTOFSensor {
 public:
  static constexpr uint16_t kAddress = 0x10;  // 7 bits
  static constexpr uint32_t kBankBytes = 1636;
  static constexpr uint32_t kBankBytesES1 = 1618;
  static constexpr uint32_t kModes = 15;
  static constexpr uint32_t kGlobalBytes = 153;
  /// How many times a busy bank command is polled before the operation gives up.
  static constexpr int kBusyPolls = 100;
  /// How many manual syncs are sent before the sensor's counter is taken to be stuck.
  static constexpr int kSyncAttempts = 100;

  enum eRevision : uint32_t { kES1 = 0, kES2 = 1, kES21 = 2, kES3 = 3 };

  /// Reads the revision and the PLL multiplier from the sensor, and the register caches.
  CTestTofSensorIMX590(const char* name, vrm::CObject* parent, CSMBusController* bus);

  // Image-sensor operations.
  void PowerOn() override;
  void PowerOff() override;
  int InitSettingsSet(uint32_t type) override;
  int ModuleInfoGet() override { return 0; }
  int ConfigSet(uint32_t mode) override;
  const sCImageSensorConfig* ConfigGet(uint32_t mode) override;
  int FrameRateSet(uint16_t rate) override;
  int AnalogGainUpdate(uBTColorEntry16) override { return 0; }
  int DigitalGainUpdate(uBTColorEntry16) override { return 0; }
  int ExposureUpdate(uint32_t) override { return 0; }
  int ExposureWithTotalVUpdate(uint32_t, uint32_t) override { return 0; }
  int StreamingStart() override;
  int StreamingStop() override;
  int OutputSizeSet(uint16_t, uint16_t) override { return 0; }
  int StartPositionSet(uint16_t, uint16_t) override { return 0; }
  int TotalVSizeSet(uint32_t) override { return 0; }
  int InfoGet(sCImageSensorInfo*) override { return 0; }
  uint32_t LatchPointLineCountGet(eImageSensorUpdateType) override { return 0; }
  int SensorAnalogGainQuery(uint16_t&) override { return 0; }
  void SetSyncMode(eImageSensorMultiSync mode) override;
  /// The bank form for every revision after the first.
  uint16_t ModuleValueGet() override { return chipRevision_ == kES1 ? 0 : 1; }
  int shouldReconfigureFSyncTimer() override;

  // Time-of-flight operations.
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
  /// Keeps the module's calibration image; the sensor needs one to stream.
  int TofSetExternalNVM(void* image) override;
  void TofPllVtMpySet(uint16_t multiplier, bool apply) override;
  uint16_t TofPllVtMpyGet() override { return pllVtMultiplier_; }
  void TofSetFreeRun(bool on) override;
  int MiscOutputParamGet(eTofOutputParam param, float* out, uint8_t bank) override;

  // The driver's own steps, public for the tests that judge them on the model.
  void InitCache();
  int TofValidateBankConfig(const sCIspTofBankSpCfg* spots);
  int TofVbdMonitorParamsSet(uint32_t period, const sCIspTofPriModulation* modulation);
  /// The reflected CRC-16 of a bank load's commit (0xB400 shifted right, initial 0).
  static uint16_t BankCrc(const uint8_t* bytes, uint32_t count);

  uint32_t ChipRevisionGet() const { return chipRevision_; }
  bool BankConfigured(unsigned bank) const { return bank < kTofBanks && bankSet_[bank] != 0; }
  const uint8_t* BankCache(unsigned bank) const { return bankCache_[bank]; }

 private:
  // One bank image's write, word by word against the cache.
  int WriteBankCached(const uint8_t* image, uint32_t size, uint8_t bank, bool* changed);
  int BankLoad(const sCIspTofBankCommandParams* params, bool* changed, const uint8_t* image,
               uint32_t size, bool es1);
  /// Polls TBCBSY until it reads 0: 0, the read's status, or 1 when it stays busy.
  uint32_t BusyWait(bool reportReadFailure);
  /// Reads TBCERR after a commit and clears it: 0, the read's status, or 1 for a checksum error.
  uint32_t CommitCheck(bool afterShift);
  int PriModulationSet(const sCIspTofPriModulation* record, bool* changed);
  int PriModulationSetES1(const uint8_t* record, bool* changed);
  int DitheringSet(const sCIspTofDithering* record, uint16_t word, bool* changed);
  int SpecConfigSetES1(const uint8_t* record, bool* changed);
  /// A cached single register: written when the record's byte differs.
  uint32_t CachedRegisterSet(uint32_t position, uint16_t reg, uint8_t value, bool* changed);
  void PowerOnSequence();
  void PowerOffSequence();
  void RailSet(uint32_t token, bool on, int ticks);

  uint32_t Write8(uint16_t reg, uint8_t value);
  uint32_t Write16(uint16_t reg, uint16_t value);
  uint32_t Write32(uint16_t reg, uint32_t value);
  /// Bytes from a buffer, then an immediate trigger of the bus's queue.
  uint32_t WriteBytes(uint16_t reg, const uint8_t* bytes, uint32_t count);
  uint32_t ReadBytes(uint16_t reg, uint8_t* bytes, uint32_t count);
  /// One byte; read failures give 0.
  uint8_t ReadOneByte(uint16_t reg);

  uint32_t chipRevision_ = kES2;
  uint16_t pllVtMultiplier_ = 0;
  void* externalNvm_ = nullptr;
  uint8_t bankCache_[kTofBanks][kBankBytes] = {};
  uint8_t bankSet_[kTofBanks] = {};
  uint8_t globalCache_[kGlobalBytes] = {};
  uint8_t tbcSequenceCache_[sizeof(sCIspTofTransmitterBankContext)] = {};
  uint8_t vbdMinModulation_ = 0;
  uint32_t vbdPeriod_ = 0;
};

}  // namespace irisk
