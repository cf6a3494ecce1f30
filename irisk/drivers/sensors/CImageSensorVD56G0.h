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
// The calls run on the capture task, the sensor boot task and the host command path; the boot lock
// keeps two boots (and the key exchanges inside them) from interleaving. Nothing else is locked.

#pragma once

#include <cstdint>

#include "irisk/drivers/sensors/CImageSensorVD56.h"

namespace irisk {

class CImageSensorVD56G0 : public CImageSensorVD56 {
 public:
  static constexpr uint32_t kMipiRows = 13;
  static constexpr uint32_t kChargePumpRows = 3;
  static constexpr uint32_t kTestPatterns = 8;
  static constexpr uint32_t kPdpPresetBytes = 4856;
  /// Lines of a frame that the exposure cannot use.
  static constexpr int32_t kExposureMargin = 200;

  /// Powers the camera's rails, reads the identity and makes the driver of its revision; null when
  /// a module record names another sensor, the read fails (the rails are then switched off) or the
  /// identity is not one of the family's. `moduleRecord` is the address of the host's sensor block,
  /// already mapped (0: none); the option byte is not used.
  static CImageSensor* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* owner,
                                  uint64_t moduleRecord, uint8_t option, uint32_t channel);

  ~CImageSensorVD56G0() override;

  uint64_t SpecialFn(uint64_t type, uint64_t kind, uint64_t a, uint64_t b) override;
  int Reset() override;
  int Standby(bool enter) override;
  void PowerOn() override;
  void PowerOff() override;
  void NVMDataLoadFromSensor(uint32_t offset, uint32_t length) override;
  int ChargePumpFreqConfigSet(uint32_t row) override;
  uint32_t ChargePumpFreqGet(uint32_t row) override;
  uint32_t PixFreqGet(uint32_t) override { return kPixelRate; }
  int StreamingStart() override;
  int StreamingStop() override;
  int StreamingStart(uint32_t frameLength, uint32_t exposure, uint32_t gain) override;
  int TestPatternSet(uint32_t index, bool on) override;
  float SensorTemperatureReadGet() override;
  int PublicKeyGet(uint8_t* key, uint32_t keyLength, uint8_t* status,
                   uint32_t statusLength) override;
  int AttestKeyGet(uint8_t* signature, uint32_t signatureLength, uint8_t* pairing,
                   uint32_t pairingLength) override;
  int AttestKeySet(uint8_t* nonce, uint32_t length) override;
  int Boot() override;
  int IsBootDone() override { return isBooted; }
  void MiscEventUpdate(evtType event, uint64_t time, void* buffer, void* extra) override;

  // The VD56G0's own operations.
  /// The 16-bit preboot status: 0x0026 high, 0x00A7 low; 0 when the sensor is not ready.
  virtual uint32_t Preboot() = 0;
  int BootSequence(uint32_t flags) override;
  virtual int PostStream();
  virtual uint32_t SecureStreamingStart();
  virtual uint32_t KDF_HMACBoot();
  /// Reads the system state into `out`; the bus status.
  virtual uint32_t GetSysModeStatus(uint8_t* out);

  bool IsSecureStreaming() const { return isSecureStreaming != 0; }
  uint32_t BootCountGet() const { return bootCount; }

 protected:
  static constexpr uint32_t kPixelRate = 162000000;

  CImageSensorVD56G0(const char* name, vrm::CObject* parent, CSMBusController* bus,
                     const sSensorModuleDeviceData* moduleData);

  /// The 'N' streaming log and the plain streaming command.
  uint32_t PlainStreamingStart();
  /// What both forms of StreamingStart do after programming the exposure.
  int StreamingStartFinish();
  /// The host's key into its window, then the command that takes it.
  uint32_t HostKeyListSend();
  /// Sends the host's key and waits for the sensor to take it and the epoch, when the sensor is
  /// provisioned, not yet armed, and the host gave a key: without one there is no key to send,
  /// the firmware having none of its own. 0, or 1 on a time-out.
  uint32_t HostKeyStep(uint32_t polls);
  /// The power-supply driver's diagnostic hook after a failed boot.
  void BootFailureDiagnostics();
  /// The key-check status, valid unless all four bytes are 0x00 or all 0xFF.
  bool KcvStatusValid() const;
  /// Takes the boot lock and runs the preboot list once the sensor is up: the B-family start.
  void BFamilyStart(uint16_t revision);

  // The revision's part of the boot.
  virtual uint32_t QueryBootStatus(uint32_t step);
  virtual uint32_t PublicKeyExchange(uint32_t flags);

  uint16_t hostKeyList[vd56g0::kPublicKeyBytes + 1][2] = {};
  uint8_t attestNonce[vd56g0::kNonceBytes] = {};
  uint8_t isSecureStreaming = 0;
  uint8_t attestBank = 0;
  uint16_t chipVersion = 0;
  uint32_t bootCount = 0;

 private:
  int StreamingStartAny(bool withUpdates, uint32_t frameLength, uint32_t exposure, uint32_t gain);
  /// The last step of a boot, with the start command; see BootSequence.
  bool BootStart(const char** failure);
  int BootFinish(bool ok, uint32_t flags, const char* failure, bool partial);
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
