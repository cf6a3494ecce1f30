// What the VD56G0 and its sibling the VD56G2 share: 1104 x 1312 monochrome infrared sensors at
// I2C address 0x18 on one MIPI CSI-2 lane, with three modes (the third the secure mode, three
// lines taller), the same exposure, frame-length and gain laws on registers that lie elsewhere on
// each, the same 1024-byte calibration memory and module data, the same key store and the same
// uploaded boot sequence. Each driver derives from this and adds its boot, streaming and the
// controls that differ.
//
// Per-frame updates are queued on the bus controller and sent by one trigger, which refuses a
// batch that would not reach the sensor before its latch line, 9 lines before the frame's end.
// Waits are kernel ticks; polls are bounded, 1 ms apart.

#pragma once

#include <cstdint>

#include "irisk/abi/sensor_vd56g0.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/drivers/sensors/sensor_power.h"
#include "irisk/drivers/sensors/vd56g0_lists.h"

namespace irisk {

enum eDeviceI2CUpdateType : uint32_t;
class CSecureBootUpload;
namespace PDAF::ISP {
struct PDP;
}

/// The module's lines that the family's power sequences switch, by their entries in the rail
/// record.
namespace vd56_rails {
inline constexpr int kClock = kRailEntryClock;  // token 1: on the Kq8x board the camera's clock
inline constexpr int kShutdown = kRailEntryShutdown;  // token 2
inline constexpr int kToken3 = RailEntryOfToken(3);
inline constexpr int kDigital = RailEntryOfToken(5);  // the 1.2 V supply
inline constexpr int kToken6 = RailEntryOfToken(6);
}  // namespace vd56_rails

/// Where a member of the family keeps what the shared code reads and writes.
struct sVD56Registers {
  /// The member's own texts of the shared code's messages.
  struct sTexts {
    const char* statePoll;  // register, byte, time
    const char* nvmTimeout;
    const char* pdpInvalid;
    const char* validateFrame;     // expected, actual
    const char* validateExposure;  // expected, actual
    const char* keysTitle;
    const char* kcvStatus;    // four bytes
    const char* lscRevision;  // operation, revision
  };

  sTexts texts;
  uint16_t bootCommand;
  uint16_t streamCommand;
  uint16_t outputControl;
  uint16_t frameLength;
  uint16_t exposure;
  uint16_t analogGain;
  uint16_t digitalGain;
  uint16_t nvmWindow;
  uint16_t nvmReady;
  uint16_t frameCount;
};

/// A mode of the family: 1104 pixels wide, 10 bits on one lane, black level 64, the clock
/// dividers 5 and 40.
constexpr sCImageSensorConfig VD56Mode(uint16_t height, uint16_t maxRate, uint16_t minRate,
                                       uint16_t lineLength, uint32_t frameLength,
                                       uint32_t pixelRate, uint32_t settings) {
  return {.sensorId = 0x0D56,
          .width = 1104,
          .height = height,
          .binH = 0,
          .binV = 0,
          .gain = 256,
          .maxFrameRate = maxRate,
          .minFrameRate = minRate,
          .lineLength = lineLength,
          .hdrInfo = 0,
          .frameLength = frameLength,
          .pixelRate = pixelRate,
          .settingsIndex = settings,
          .blackLevel = 64,
          .settleTime = 4,
          .reserved = 0,
          .lanes = 1,
          .xOffset = 0,
          .yOffset = 0,
          .clockConfig = 5u << 8 | 40u,
          .pixelFormat = 1};
}

class CImageSensorVD56 : public CImageSensor {
 public:
  static constexpr uint32_t kSensorId = 0x0D56;
  static constexpr uint32_t kModes = 3;
  static constexpr uint32_t kSecureMode = 2;
  static constexpr uint32_t kNvmBytes = 1024;

  /// `debugFlags` bits.
  static constexpr uint16_t kDebugPolls = 0x8000;  // log every polled state
  static constexpr uint16_t kDebugState = 0x4000;  // log the state at a boot or secure start

  /// `BootSequence` flags.
  static constexpr uint32_t kBootPartial = 1;    // stop before the start command
  static constexpr uint32_t kBootSkipKeys = 2;   // no public-key exchange
  static constexpr uint32_t kBootReadKey = 4;    // read the sensor's key; short dump on failure
  static constexpr uint32_t kBootAfterKeys = 8;  // return right after the exchange

  ~CImageSensorVD56() override;

  uint64_t IDGet() const override { return kSensorId; }
  int ModuleInfoGet() override;
  /// Boots the sensor when it needs it (with the key exchange for the secure mode), then its
  /// start-up settings; 1 for a mode it does not have or a boot that fails.
  int ConfigSet(uint32_t mode) override;
  int ConfigUpdate(uint32_t mode) override;
  const sCImageSensorConfig* ConfigGet(uint32_t mode) override;
  void ImageDataRegionGet(uint32_t mode, sBTRect* rect) override;
  int MipiFreqConfigSet(uint32_t row) override;
  uint32_t MipiFreqGet(uint32_t row) override;
  /// `rate` in 8.8 frames per second; queues the frame length without sending it.
  int FrameRateSet(uint16_t rate) override;
  int AnalogGainUpdate(uBTColorEntry16 gain) override;
  int DigitalGainUpdate(uBTColorEntry16 gain) override;
  int ExposureTimeUpdate(uint32_t microseconds) override;
  uint32_t ExposureMarginGet() const override { return exposureMarginLines; }
  /// `exposure` in pixel clocks.
  int ExposureUpdate(uint32_t exposure) override;
  int ExposureWithTotalVUpdate(uint32_t frameLength, uint32_t exposure) override;
  int OutputSizeSet(uint16_t, uint16_t) override { return 0; }
  int StartPositionSet(uint16_t, uint16_t) override { return 0; }
  int TotalVSizeSet(uint32_t lines) override;
  float FrameTimeGet() const override { return frameTimeUs; }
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
  int PublicKeySet(uint8_t* key, uint32_t keyLength, uint64_t epoch, uint8_t* kdf,
                   uint32_t kdfLength) override;
  void GetBasicModuleInfo(bool* a, bool* b, eSensorType* type, bool* d) override;
  uint32_t GetFrameCount() override;

  // The family's own operations.
  /// A hook for boot-time logging; does nothing.
  virtual void UpdateTimeStamp(const char*) {}
  /// 1 booted (fully, partly or already), 0 failed.
  virtual int BootSequence(uint32_t flags) = 0;
  virtual uint32_t BusSpeedGet() const { return 1000000; }
  /// Sends a list, then waits 25 us for each of its entries.
  virtual uint32_t SensorConfigUpdate(const uint16_t (*list)[2], uint32_t count);
  virtual uint32_t UpdateClockConfig();
  virtual void ApplyMiscSettings(uint32_t type);

  /// Logs 8 bytes of each of the 27 status blocks and, unless `shortOnly`, the whole status page.
  void StatusRegistersDump(bool shortOnly);

  // For the tests and the host's debug entry.
  uint32_t ChipStatusGet() const { return chipStatus; }
  uint16_t ExposureLinesGet() const { return exposureLines; }
  bool IsSecureArmed() const { return isSecureArmed != 0; }
  const sRegListSlot& PrebootListGet() const { return prebootList; }
  const sRegListSlot& ClockListGet() const { return clockList; }
  const sRegListSlot& CertListGet() const { return certList; }
  const sRegListSlot& PatchListGet() const { return patchList; }

 protected:
  CImageSensorVD56(const char* name, vrm::CObject* parent, CSMBusController* bus,
                   const sSensorModuleDeviceData* moduleData, const sVD56Registers& registers,
                   const sCImageSensorConfig* modes, const sVD56G0MipiRow* mipiRows,
                   uint32_t testPatterns, int32_t exposureMargin);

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
  bool IsDummyBusGet() const;
  bool IsProvisioned() const { return (chipStatus & vd56g0::kProvisioned) != 0; }
  /// Fills `list` with writes of `count` bytes into consecutive registers from `reg`.
  static void BytesFill(uint16_t reg, const uint8_t* bytes, uint32_t count, uint16_t (*list)[2]);
  /// Lines for `exposure` pixel clocks in a frame of `frameLines`, within the margin.
  uint32_t ExposureLines(uint32_t exposure, uint32_t frameLines) const;
  /// Bytes `count` of the calibration copy from `offset`, or null past its end.
  const uint8_t* Nvm(uint32_t offset, uint32_t count) const;
  /// Logs a phase-detection section of the calibration copy that holds a zero.
  void PdpSectionCheck();
  /// Reads [offset, offset + length) of the calibration memory, within its 1024 bytes, once its
  /// ready bit is up; true when every read succeeded.
  bool NvmRead(uint32_t offset, uint32_t length);
  void ModuleInfoPrint() const;
  /// The debug entry's types 0 to 2, which the family shares; `handled` says whether it was one.
  uint64_t SpecialFnShared(uint64_t type, uint64_t kind, uint64_t a, bool& handled);
  void UploadFree();
  void BootLockTake();
  void BootLockGive();
  /// The mode's height, or 0 without a mode.
  uint16_t CurrentHeight();
  /// Selects the member's built-in boot sequence.
  virtual void BootSeqLoad() {}

  const sVD56Registers& registers_;
  const sCImageSensorConfig* modes_;
  const sVD56G0MipiRow* mipiRows_;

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
  uint8_t outputControl = 0;
  uint8_t miscControl = 0;
  uint16_t debugFlags = 0;
  uint8_t isBooted = 0;
  PDAF::ISP::PDP* pdpPreset = nullptr;  // 4856 bytes

 private:
  uint32_t FrameLengthWrite(uint32_t lines, eDeviceI2CUpdateType type, uint32_t queued);
  uint32_t LscRevision() const;
};

}  // namespace irisk
