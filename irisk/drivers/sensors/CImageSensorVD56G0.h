// The VD56G0: a 1104 x 1312 monochrome global-shutter infrared sensor with 10-bit output on one
// MIPI CSI-2 lane, reached over I2C at 0x18 with 16-bit register addresses. It is the infrared
// camera of the Cavrel position and also stands in the generic probe table.
//
// One probe reads the identity and makes the driver of the silicon revision it finds: the A
// revisions (A0, A4) start from register lists alone and have no secure start-up; the B
// revisions (B0, B2 and BA) run their own firmware, which the driver boots from register lists
// (built in, or uploaded by the host once) before it configures or streams, and which can
// exchange public keys with the host, attest itself and sign every frame of the secure mode 2.
// The driver only carries bytes between the host and the sensor: it computes no key or signature.
//
// Per-frame updates are queued on the bus controller and sent by one trigger, which refuses a
// batch that would not reach the sensor before its latch line, 9 lines before the frame's end.
// Waits are kernel ticks; polls are bounded, 1 ms apart.
//
// The calls run on the capture task, the sensor boot task and the host command path; the boot lock
// keeps two boots (and the key exchanges inside them) from interleaving. Nothing else is locked.

#pragma once

#include <cstdint>

#include "irisk/abi/sensor_vd56g0.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/drivers/sensors/vd56g0_lists.h"

namespace irisk {

enum eDeviceI2CUpdateType : uint32_t;
class CSecureBootUpload;
namespace PDAF::ISP {
struct PDP;
}

class CImageSensorVD56G0 : public CImageSensor {
 public:
  static constexpr uint32_t kSensorId = 0x0D56;
  static constexpr uint32_t kModes = 3;
  static constexpr uint32_t kSecureMode = 2;
  static constexpr uint32_t kMipiRows = 13;
  static constexpr uint32_t kChargePumpRows = 3;
  static constexpr uint32_t kTestPatterns = 8;
  static constexpr uint32_t kNvmBytes = 1024;
  static constexpr uint32_t kPdpPresetBytes = 4856;
  /// Lines of a frame that the exposure cannot use.
  static constexpr int32_t kExposureMargin = 200;

  /// `debugFlags` bits.
  static constexpr uint16_t kDebugPolls = 0x8000;  // log every polled state
  static constexpr uint16_t kDebugState = 0x4000;  // log the state at a boot or secure start

  /// `BootSequence` flags.
  static constexpr uint32_t kBootPartial = 1;    // stop before the start command
  static constexpr uint32_t kBootSkipKeys = 2;   // no public-key exchange
  static constexpr uint32_t kBootReadKey = 4;    // read the sensor's key; short dump on failure
  static constexpr uint32_t kBootAfterKeys = 8;  // return right after the exchange

  /// Powers the camera's rails, reads the identity and makes the driver of its revision; null when
  /// a module record names another sensor, the read fails (the rails are then switched off) or the
  /// identity is not one of the family's. `moduleRecord` is the address of the host's sensor block,
  /// already mapped (0: none); the option byte is not used.
  static CImageSensor* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* owner,
                                  uint64_t moduleRecord, uint8_t option, uint32_t channel);

  ~CImageSensorVD56G0() override;

  uint64_t SpecialFn(uint64_t type, uint64_t kind, uint64_t a, uint64_t b) override;
  uint64_t IDGet() const override { return kSensorId; }
  int Reset() override;
  int Standby(bool enter) override;
  void PowerOn() override;
  void PowerOff() override;
  void NVMDataLoadFromSensor(uint32_t offset, uint32_t length) override;
  int ModuleInfoGet() override;
  /// Boots the sensor when it needs it (with the key exchange for the secure mode), then its
  /// start-up settings; 1 for a mode it does not have or a boot that fails.
  int ConfigSet(uint32_t mode) override;
  int ConfigUpdate(uint32_t mode) override;
  const sCImageSensorConfig* ConfigGet(uint32_t mode) override;
  void ImageDataRegionGet(uint32_t mode, sBTRect* rect) override;
  int ChargePumpFreqConfigSet(uint32_t row) override;
  uint32_t ChargePumpFreqGet(uint32_t row) override;
  int MipiFreqConfigSet(uint32_t row) override;
  uint32_t MipiFreqGet(uint32_t row) override;
  uint32_t PixFreqGet(uint32_t) override { return kPixelRate; }
  /// `rate` in 8.8 frames per second; queues the frame length without sending it.
  int FrameRateSet(uint16_t rate) override;
  int AnalogGainUpdate(uBTColorEntry16 gain) override;
  int DigitalGainUpdate(uBTColorEntry16 gain) override;
  int ExposureTimeUpdate(uint32_t microseconds) override;
  uint32_t IntegrationMarginGet() const override { return kExposureMargin; }
  /// `exposure` in pixel clocks.
  int ExposureUpdate(uint32_t exposure) override;
  int ExposureWithTotalVUpdate(uint32_t frameLength, uint32_t exposure) override;
  int StreamingStart() override;
  int StreamingStop() override;
  int StreamingStart(uint32_t frameLength, uint32_t exposure, uint32_t gain) override;
  int OutputSizeSet(uint16_t, uint16_t) override { return 0; }
  int StartPositionSet(uint16_t, uint16_t) override { return 0; }
  int TotalVSizeSet(uint32_t lines) override;
  float FrameTimeGet() const override { return frameTimeUs; }
  int TestPatternSet(uint32_t index, bool on) override;
  float SensorTemperatureReadGet() override;
  int InfoGet(sCImageSensorInfo* info) override;
  uint32_t LatchPointLineCountGet(eImageSensorUpdateType type) override;
  /// The code for `gain` (8.8); `gain` becomes the gain that the code gives.
  int SensorAnalogGainQuery(uint16_t& gain) override;
  uint32_t SensorShutterValueQuery(uint32_t exposure) override;
  void PerModuleLSCInfoGet(uint8_t* columns, uint8_t* rows, uint16_t* count) override;
  void PerModuleLSCGet(uint8_t* valid, uint8_t* gains, float* xs, float* ys) override;
  uint32_t MinEITGet(uint32_t mode) override;
  uint64_t PDPPresetGet(uint32_t) override;
  uint32_t GetProjectVer() override;
  /// 0, 1 when the sensor's frame length differs from the driver's, 2 when its exposure does.
  int ValidateConfig() override;
  int SecureBootSeqSet(void* blob, uint32_t size) override;
  int EmbeddedDataSet(eImageSensorEmbeddedDataType type, void* data, uint32_t size) override;
  int PublicKeyGet(uint8_t* key, uint32_t keyLength, uint8_t* status,
                   uint32_t statusLength) override;
  int AttestKeyGet(uint8_t* signature, uint32_t signatureLength, uint8_t* pairing,
                   uint32_t pairingLength) override;
  int AttestKeySet(uint8_t* nonce, uint32_t length) override;
  int PublicKeySet(uint8_t* key, uint32_t keyLength, uint64_t epoch, uint8_t* kdf,
                   uint32_t kdfLength) override;
  int Boot() override;
  int IsBootDone() override { return isBooted; }
  void GetBasicModuleInfo(bool* a, bool* b, eSensorType* type, bool* d) override;
  uint32_t GetFrameCount() override;
  void MiscEventUpdate(evtType event, uint64_t time, void* buffer, void* extra) override;

  // The family's own operations.
  /// A hook for boot-time logging; does nothing.
  virtual void UpdateTimeStamp(const char*) {}
  /// The 16-bit preboot status: 0x0026 high, 0x00A7 low; 0 when the sensor is not ready.
  virtual uint32_t Preboot() = 0;
  /// 1 booted (fully, partly or already), 0 failed.
  virtual int BootSequence(uint32_t flags);
  virtual int PostStream();
  virtual uint32_t BusSpeedGet() const;
  /// Sends a list, then waits 25 us for each of its entries.
  virtual uint32_t SensorConfigUpdate(const uint16_t (*list)[2], uint32_t count);
  virtual uint32_t UpdateClockConfig();
  virtual void ApplyMiscSettings(uint32_t type);
  virtual uint32_t SecureStreamingStart();
  virtual uint32_t KDF_HMACBoot();
  /// Reads the system state into `out`; the bus status.
  virtual uint32_t GetSysModeStatus(uint8_t* out);

  /// Logs 8 bytes of each of the 27 status blocks and, unless `shortOnly`, the whole status page.
  void StatusRegistersDump(bool shortOnly);

  // For the tests and the host's debug entry.
  uint32_t ChipStatusGet() const { return chipStatus; }
  uint16_t ExposureLinesGet() const { return exposureLines; }
  bool IsSecureArmed() const { return isSecureArmed != 0; }
  bool IsSecureStreaming() const { return isSecureStreaming != 0; }
  uint32_t BootCountGet() const { return bootCount; }
  const sRegListSlot& PrebootListGet() const { return prebootList; }
  const sRegListSlot& ClockListGet() const { return clockList; }
  const sRegListSlot& CertListGet() const { return certList; }
  const sRegListSlot& PatchListGet() const { return patchList; }

 protected:
  static constexpr uint32_t kPixelRate = 162000000;

  CImageSensorVD56G0(const char* name, vrm::CObject* parent, CSMBusController* bus,
                     const sSensorModuleDeviceData* moduleData);

  // Bus access at the sensor's address; each answers the bus status.
  uint32_t Write8(uint16_t reg, uint8_t value);
  uint32_t Write16(uint16_t reg, uint16_t value);
  uint32_t Queue(uint16_t reg, uint32_t length, uint32_t value);
  uint32_t Trigger(bool checkTime, eDeviceI2CUpdateType type);
  /// At most 127 bytes.
  uint32_t Read(uint16_t reg, uint8_t* data, uint32_t length,
                uint32_t timeout = CIOController::kDefaultTimeout);
  /// Polls `reg` up to `polls` times, 1 ms apart, until (byte & mask) == expected; false on a
  /// time-out or a failed read. The last byte read goes to `out` when given.
  bool WaitForState(uint16_t reg, uint8_t expected, uint8_t mask, uint32_t polls,
                    uint8_t* out = nullptr);
  /// Lines for `exposure` pixel clocks in a frame of `frameLines`, within the margin.
  uint32_t ExposureLines(uint32_t exposure, uint32_t frameLines) const;
  /// The 'N' streaming log and the plain streaming command.
  uint32_t PlainStreamingStart();
  /// What both forms of StreamingStart do after programming the exposure.
  int StreamingStartFinish();
  bool IsProvisioned() const { return (chipStatus & vd56g0::kProvisioned) != 0; }
  bool IsDummyBusGet() const;
  /// Fills `list` with writes of `count` bytes into consecutive registers from `reg`.
  static void BytesFill(uint16_t reg, const uint8_t* bytes, uint32_t count, uint16_t (*list)[2]);
  /// The host's key into its window, then the command that takes it.
  uint32_t HostKeyListSend();
  /// Sends the host's key and waits for the sensor to take it and the epoch, when the sensor is
  /// provisioned, not yet armed, and the host gave a key: without one there is no key to send,
  /// the firmware having none of its own. 0, or 1 on a time-out.
  uint32_t HostKeyStep(uint32_t polls);
  void BootLockTake();
  void BootLockGive();
  /// The power-supply driver's diagnostic hook after a failed boot.
  void BootFailureDiagnostics();
  /// The key-check status, valid unless all four bytes are 0x00 or all 0xFF.
  bool KcvStatusValid() const;
  void UploadFree();
  /// Takes the boot lock and runs the preboot list once the sensor is up: the B-family start.
  void BFamilyStart(uint16_t revision);

  // The revision's part of the boot.
  virtual void BootSeqLoad() {}
  virtual uint32_t QueryBootStatus(uint32_t step);
  virtual uint32_t PublicKeyExchange(uint32_t flags);
  /// The terminators an uploaded sequence gets on its sections go to this register.
  virtual uint16_t UploadTerminatorRegister() const { return vd56g0::kBootCommand; }

  uint32_t pendingExposureUs = 0;
  uint16_t exposureLines = 0;
  float frameTimeUs = 0.0f;
  uint32_t chipStatus = 0;
  uint8_t isSensorKeyRead = 0;
  uint8_t sensorPublicKey[vd56g0::kPublicKeyBytes] = {};
  uint8_t isHostKeySet = 0;
  uint8_t hostPublicKey[vd56g0::kPublicKeyBytes] = {};
  uint8_t isSecureArmed = 0;
  uint64_t epoch = 0;
  uint16_t hostKeyList[vd56g0::kPublicKeyBytes + 1][2] = {};
  uint8_t attestNonce[vd56g0::kNonceBytes] = {};
  uint8_t kdfInput[vd56g0::kKdfBytes] = {};
  uint32_t kdfInputLength = 0;
  uint8_t kcvStatus[4] = {};
  // The boot-sequence slots.
  long bootLock = 0;
  CSecureBootUpload* uploadedBootSeq = nullptr;
  uint32_t uploadedCount = 0;  // preboot and section entries of the upload; 0 without one
  sRegListSlot prebootList = {};
  sRegListSlot clockList = {};
  sRegListSlot certList = {};
  sRegListSlot patchList = {};
  const sVD56G0MipiRow* mipiEntry = nullptr;
  uint8_t outputControl = 3;
  uint8_t miscControl = 0;
  uint16_t debugFlags = 0;
  uint8_t isBooted = 0;
  uint8_t isSecureStreaming = 0;
  PDAF::ISP::PDP* pdpPreset = nullptr;  // 4856 bytes
  uint8_t attestBank = 0;
  uint16_t chipVersion = 0;
  uint32_t bootCount = 0;

 private:
  void PowerOnSequence();
  void PowerOffSequence();
  int StreamingStartAny(bool withUpdates, uint32_t frameLength, uint32_t exposure, uint32_t gain);
  uint32_t FrameLengthWrite(uint32_t lines, eDeviceI2CUpdateType type, uint32_t exposure);
  void ModuleInfoPrint() const;
  uint32_t LscRevision() const;
  /// The last step of a boot, with the start command; see BootSequence.
  bool BootStart(const char** failure);
  int BootFinish(bool ok, uint32_t flags, const char* failure, bool partial);
  /// Bytes `count` of the calibration copy from `offset`, or null past its end.
  const uint8_t* Nvm(uint32_t offset, uint32_t count) const;
};

/// The A0 revision: start-up from register lists alone, no secure start-up; on a real bus its
/// configuration fails, the sensor never being booted.
class CImageSensorVD56G0A0 : public CImageSensorVD56G0 {
 public:
  CImageSensorVD56G0A0(const char* name, vrm::CObject* parent, CSMBusController* bus,
                       const sSensorModuleDeviceData* moduleData);

  int InitSettingsSet(uint32_t type) override;
  int AnalogGainUpdate(uBTColorEntry16 gain) override;
  int TestPatternSet(uint32_t index, bool on) override;
  float SensorTemperatureReadGet() override;
  uint32_t MinEITGet(uint32_t mode) override;
  int EmbeddedDataSet(eImageSensorEmbeddedDataType, void*, uint32_t) override { return 1; }
  /// The A revisions take no boot sequence.
  int SecureBootSeqSet(void* blob, uint32_t size) override {
    return CImageSensor::SecureBootSeqSet(blob, size);
  }
  uint32_t Preboot() override { return chipStatusFixed; }
  int BootSequence(uint32_t) override { return 0; }
  int PostStream() override;
  uint32_t BusSpeedGet() const override;

 protected:
  CImageSensorVD56G0A0(const char* name, vrm::CObject* parent, CSMBusController* bus,
                       const sSensorModuleDeviceData* moduleData, uint32_t status);

  uint32_t chipStatusFixed;
};

/// The A4 revision: as A0, with other start-up lists.
class CImageSensorVD56G0A4 final : public CImageSensorVD56G0A0 {
 public:
  CImageSensorVD56G0A4(const char* name, vrm::CObject* parent, CSMBusController* bus,
                       const sSensorModuleDeviceData* moduleData);

  int InitSettingsSet(uint32_t type) override;
};

/// The B0 revision: secure start-up, 1 MHz bus.
class CImageSensorVD56G0B0 : public CImageSensorVD56G0 {
 public:
  CImageSensorVD56G0B0(const char* name, vrm::CObject* parent, CSMBusController* bus,
                       const sSensorModuleDeviceData* moduleData, uint16_t revision);

  int InitSettingsSet(uint32_t type) override;
  uint32_t Preboot() override;

 protected:
  void BootSeqLoad() override;
  /// The start-up list of B2 and BA and what follows it.
  int InitSettingsLateSend(const uint16_t (*list)[2], uint32_t count, uint32_t type);
};

/// The B2 revision: as B0, with other built-in boot sequences and start-up list, and the
/// phase-detection preset.
class CImageSensorVD56G0B2 final : public CImageSensorVD56G0B0 {
 public:
  CImageSensorVD56G0B2(const char* name, vrm::CObject* parent, CSMBusController* bus,
                       const sSensorModuleDeviceData* moduleData, uint16_t revision);

  int InitSettingsSet(uint32_t type) override;

 protected:
  void BootSeqLoad() override;
};

/// The BA revision: as B2, with a boot sequence chosen by a sensor register, its own key
/// exchange and the other attestation bank.
class CImageSensorVD56G0BA final : public CImageSensorVD56G0B0 {
 public:
  CImageSensorVD56G0BA(const char* name, vrm::CObject* parent, CSMBusController* bus,
                       const sSensorModuleDeviceData* moduleData, uint16_t revision);

  int InitSettingsSet(uint32_t type) override;

 protected:
  void BootSeqLoad() override;
  uint32_t PublicKeyExchange(uint32_t flags) override;
};

}  // namespace irisk
