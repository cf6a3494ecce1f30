// The test build's driver of the depth camera's dot and flood projector: the emitter chip at 0x55,
// a pulsed laser driver with three main current channels (iout0, iout1, iout2) and two auxiliary
// ones (iout3, iout4), programmed through its "context A" registers and fired once a frame by the
// sensor's strobe.
//
// It holds what the capture filters ask of the projector: bring-up, the look-up modes, mode
// programming and firing, the permission and watchdog that gate every pulse, the protection
// pacing, the fault latches and the error record, the state and pulse count, the check of the
// chip's context against what was programmed, the module's limits from its one-time-programmed
// memory and the thermistor that switches the projector off when hot. It runs a module without
// the capacitance and temperature companion chips; their reports, the module's calibration and
// serial-number settings, the bench's debug commands and the register dumps are not here.
//
// Every register is one byte with a one-byte address. Writes go through a cache of the context
// registers, so that a frame that programs what the chip already holds costs no bus time. Called
// from the capture task only; no lock of its own.
#pragma once

#include <cstdint>

#include "irisk/bases/CStrobeDriver.h"

namespace irisk::testing {

namespace fenn {

inline constexpr uint16_t kAddress = 0x55;  // 7-bit

// Registers, as far as this driver uses them.
inline constexpr uint8_t kIdentity = 0x00;      // DEVID high, DEVID low, version
inline constexpr uint8_t kDieAdc = 0x03;        // four bytes: three 10-bit die codes
inline constexpr uint8_t kDeviceState = 0x07;   // high nibble 0x30: active
inline constexpr uint8_t kPulseCounter = 0x08;  // upper six bits count strobes
inline constexpr uint8_t kStatusWord0A = 0x0A;
inline constexpr uint8_t kStatusWord0C = 0x0C;
inline constexpr uint8_t kNtcAdc = 0x0E;  // four bytes: three 10-bit thermistor codes
inline constexpr uint8_t kCcState = 0x1C;
inline constexpr uint8_t kOtpPage = 0x24;
inline constexpr uint8_t kEnable29 = 0x29;
inline constexpr uint8_t kEnable = 0x2E;  // 0x69 fires, 0 stops
inline constexpr uint8_t kIdle = 0x31;    // 0x10: idle
inline constexpr uint8_t kRestore46 = 0x46;
inline constexpr uint8_t kSel34 = 0x48;
inline constexpr uint8_t kChannelSelectAB = 0x49;
inline constexpr uint8_t kChannelSelectC = 0x4A;
inline constexpr uint8_t kCurrentCode0 = 0x4B;  // iout0; 0x4C iout1, 0x4D iout2
inline constexpr uint8_t kCurrentCode1 = 0x4C;
inline constexpr uint8_t kCurrentCode2 = 0x4D;
inline constexpr uint8_t kContextEnable = 0x54;
inline constexpr uint8_t kOutput = 0x55;  // 0 or 0x1F
inline constexpr uint8_t kDelay = 0x57;   // 0x57..0x59: 20-bit MCLK count
inline constexpr uint8_t kIdleVoltageA = 0x5F;
inline constexpr uint8_t kIdleVoltageB = 0x60;
inline constexpr uint8_t kSecondDelay = 0x61;  // 0x61..0x63
inline constexpr uint8_t kFaultLatch = 0x7C;   // 0x7C + 2i: group i, i = 0..4
inline constexpr uint8_t kFaultMask = 0x85;    // 0x85..0x89
inline constexpr uint8_t kOtpWindow = 0xB0;    // 64 bytes; the other 16 from 0xF0
inline constexpr uint8_t kTestAccess = 0xBC;   // the chip's test-mode code opens it, 0 closes it
inline constexpr uint8_t kOtpTail = 0xF0;
inline constexpr uint8_t kCcStatus = 0xF0;
inline constexpr uint8_t kCurrentCode3 = 0xE0;  // iout3; 0xE1 iout4
inline constexpr uint8_t kCurrentCode4 = 0xE1;

/// A mode whose `control` word holds this gives its pulse width explicitly in `slot`.
inline constexpr uint32_t kExplicitPulseWidth = 0x10000000;

inline constexpr uint8_t kFire = 0x69;
inline constexpr uint8_t kIdleValue = 0x10;
inline constexpr int kFaultGroups = 5;

/// The register script's two markers: the end, and a wait of the value in kernel ticks.
inline constexpr uint16_t kScriptEnd = 0x8000;
inline constexpr uint16_t kScriptWait = 0x1000;

}  // namespace fenn

class CStrobeFenn final : public CStrobeDriver {
 public:
  /// Reads the chip's identity on `bus` and constructs the driver for a chip that it knows, or
  /// returns null.
  static CStrobeFenn* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* parent,
                                 uint64_t channel);

  /// `identity` is DEVID << 16 | version << 8.
  CStrobeFenn(const char* name, vrm::CObject* parent, CSMBusController* bus, uint32_t identity);
  ~CStrobeFenn() override;

  void Info() const override { CStrobeDriver::Info(); }
  uint64_t IDGet() const override { return identity_ >> 16; }
  int Reset() override;
  int Standby(bool enter) override;
  void PowerOn() override;
  void PowerOff() override;
  int SetStrobe(uint32_t) override { return 0; }
  int DurationGet(uint32_t* first, uint32_t* second) override;
  void SetLEDType(eFlashLEDType type, uint16_t) override { ledType_ = type; }
  uint32_t GetLEDType() override { return ledType_; }
  /// Fire (0, 2), arm (other), idle (3), output off and on (4, 5), stop and report (6).
  void LEDTorchControl(uint32_t command) override;
  uint32_t TorchOnGet() override { return IsPowerOn(); }
  /// The module's fault line is the companion chip's, which this driver does not talk to: it is
  /// ready only where a test has wired the line to the board.
  int ISRReady() override { return faultLineWired_ ? 1 : 0; }
  void FaultLineWired(bool wired) { faultLineWired_ = wired; }

  uint32_t GetProjectorDefaultLUT(ProjectorMode* modes, int count) override;
  /// The mode of pattern `pattern` at `level` (0..255) of its template's currents.
  int ProjectorModeControl(eStrobeType pattern, uint32_t kind, uint32_t level, uint32_t pulseWidth,
                           ProjectorMode* out) override;
  int ProjectorModeControl(const ProjectorMode* mode) override;
  uint32_t GetPrimaryPulseWidth(ProjectorMode* mode) override;
  int GetProjectorSpec(ProjectorSpec* spec) override;
  int IsPDECompatible(ProjectorMode* mode, eStrobeType* type, uint16_t* pattern,
                      uint16_t* aux) override;
  int ProjectorIsFiring(uint32_t frameRate, bool* flood, uint32_t* value) override;
  int EnterProtectionMode(bool on, uint32_t) override;
  bool ProtectionModeGet() const override { return protection_ != 0; }
  sProjectorConfig ProjectorConfigGet() const override;

  uint32_t InterruptCheck(CStrobeDriver* device) override;
  int GetProjectorErrors(ProjectorError* record) override;
  uint32_t ErrorLatchCountGet() const override;
  void ResetLatch1Reg() override;
  int ProjectorState(bool verbose, uint8_t* out) override;
  int StrobePulseCountGet(bool refresh) override;
  uint32_t GetProjectorStatus(eProjectorComponent component, bool) override;
  int ProjectorTemperatureReadGet(sProjectorTemperature* record) override;
  /// Page 1 shows the one-time-programmed data in the OTP window; 1 for a page that is not.
  int ChangeOTPPage(uint32_t page) override;
  int EnableTestMode(bool on) override;
  /// 0 when the chip holds the context that was programmed and is sound; else the failures' bits.
  int ValidateConfig(int expectCount) override;

  void LockDown() override;
  void AllowOn() override;
  void Resume() override { resetDone_ = 0; }
  void SetErrorRecovery(bool on) override;

  /// The chip's code for a current in µA on channel 0, 1 or 2.
  uint8_t GetCurrentCode(uint32_t microamps, uint8_t channel) const;

 private:
  bool faultLineWired_ = false;
  struct sScriptEntry {
    uint16_t reg;
    uint16_t value;
  };
  static constexpr int kScriptEntries = 128 / sizeof(sScriptEntry);

  /// The state of the mode last programmed; currents of the channels in µA.
  struct sModeState {
    uint32_t iout0, iout1, iout2, iout3, iout4;
    uint32_t delay, secondDelay;
    uint32_t pulseWidth;
    uint8_t channelSelect;  // iout0 4, iout1 2, iout2 1
    uint8_t contextEnable;
    ProjectorMode mode;
  };

  /// The register cache: 0x28..0x75 and 0xE0..0xE5.
  static int CacheIndex(uint8_t reg);

  void OneByteUpdateQueue(uint8_t reg, uint8_t value);
  /// One byte or more from `reg`; 0 on success.
  uint32_t ReadRegisters(uint8_t reg, uint8_t* data, uint64_t length);
  void ChipInit();
  void SetContext();
  /// The first entry of the register script for `reg`, or null.
  sScriptEntry* ScriptEntry(uint16_t reg);
  void ScriptPatch(uint16_t reg, uint8_t value);
  uint8_t ScriptValue(uint16_t reg);
  void ScriptRun();
  void Stop();
  void ClearFiringState();
  void ZeroMode();
  void GetOTPVersion();
  void LimitsFromOtp();
  void RailsSet(bool on);
  uint32_t HardwareVersionGet() const { return 0; }  // 0 without the capacitance chip

  // Temperatures.
  void GetTemperature(bool ntc, float* idle, float* active, float* standby);
  uint32_t GetADCValue(bool ntc, uint8_t* buffer, uint8_t length);
  void ThermalCheck(const float& activeNtc);

  uint32_t identity_;
  uint32_t ledType_ = 4;
  sScriptEntry* script_ = nullptr;
  bool cacheValid_[0x4E + 6] = {};
  uint8_t cache_[0x4E + 6] = {};
  uint32_t flags_ = 0x0A;  // bit 1 skip CC disable, 2 debug entry, 4 error recovery, 5 script
  uint32_t mclkHz_ = 12000000;
  uint32_t idleVoltageMv_ = 1100;
  uint8_t mclkCode_ = 0;
  uint8_t idleVoltageCode_ = 0;
  uint8_t restore46_ = 4;
  uint8_t projectorOn_ = 0;
  uint8_t overheat_ = 0;
  uint8_t overheatEvent_ = 0;
  uint8_t protection_ = 0;
  uint32_t fireCounter_ = 0;
  uint8_t resetDone_ = 0;
  sModeState mode_ = {};
  uint8_t channelSelectValue_ = 0;
  uint8_t sel34_ = 0;

  // Module limits: calibrated pulse width (µs), calibrated iout2 (µA), maxima of iout0..iout2 (mA)
  // and the module's specification constants.
  uint32_t calPulseWidth_ = 9000;
  uint32_t calIout2_ = 0;
  uint32_t maxCurrent_[3] = {};
  uint32_t specConstants_[7] = {220, 141000, 14882, 7, 200000, 16000, 7};
  uint8_t kelvaBuild_ = 255;
  uint8_t otp_[80] = {};
  uint8_t serial_[10] = {};

  // Faults.
  uint8_t faultCopy_[fenn::kFaultGroups] = {};
  uint8_t latched_[fenn::kFaultGroups] = {};
  uint8_t ccState_ = 0;
  uint8_t ccStatus_ = 0;
  uint8_t deviceState_ = 0;
  uint16_t statusWord0A_ = 0;
  uint16_t statusWord0C_ = 0;
  uint8_t pulseCounter_ = 0xFF;
  uint8_t previousPulseCounter_ = 0xFF;

  // Temperatures, °C; kNoReading when unread.
  static constexpr float kNoReading = -999.0f;
  float ntc_[3] = {kNoReading, kNoReading, kNoReading};  // standby, idle, active
  float die_[3] = {kNoReading, kNoReading, kNoReading};
  float earlierNtc_[2] = {kNoReading, kNoReading};
  float reportedNtc_ = kNoReading;
  uint8_t temperatureReads_ = 254;
};

}  // namespace irisk::testing
