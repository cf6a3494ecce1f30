// The driver of the depth camera's dot and flood projector: Fenn, the emitter chip at 0x55, a
// pulsed laser driver with three main current channels (iout0, iout1, iout2) and two auxiliary
// ones (iout3, iout4), programmed through its "context A" registers and fired once a frame by the
// sensor's strobe. It owns the module's capacitance chip (CKelva) and temperature chip (CJubo).
//
// Eye safety, in three places:
// - Enabling. The enable register 0x2E gets 0x69, and the channels are armed (0x49 not 0), only
//   from LEDTorchControl and ContinuityCheck, after EmitGate() passed: permission given, the
//   host's watchdog fed. OneByteUpdateQueue tests the gate once more on each such write, whoever
//   makes it, and stops instead. Heat does not close the gate: while the projector is overheated or
//   in its protection mode, ProjectorModeControl paces the modes down to off with one safe mode in
//   eleven. A thermistor that cannot be read counts as an overheat.
// - Stopping. Stop() writes 0x2E = 0 and 0x31 = 0x10 at once and checks them (StopWrite); the
//   register cache never skips them, and neither does PowerOff. A stop that the chip does not take
//   locks the projector down and cuts its rails. Once PowerOff has cut the module's rails, a
//   stop that the unpowered chip refuses is no failure; whatever the chip answers ends that. A dark
//   frame (a standby, the zero mode) deselects the main and the auxiliary outputs in the same
//   checked way. The per-frame command 3 and ProjectorIsFiring (which the capture cores ask every
//   frame, also where they skip command 3) stop the projector in the frame after the watchdog
//   expires or the permission goes; DenyOn and LockDown stop at once. Reset keeps the watchdog as
//   it stands: no feed, and never off.
// - Limits. Every mode's currents are limited to the module's one-time-programmed maxima, a flood
//   pulse to the calibrated width and current, before anything reaches the chip.
//
// Every register is one byte at a one-byte address. Ordinary writes go through a cache of the
// context registers and are sent fitted to the frame boundary; one that the bus refuses is not
// cached, so it goes again. Called from the capture task only; no lock of its own.
#pragma once

#include <cstdint>

#include "irisk/bases/CStrobeDriver.h"
#include "irisk/drivers/strobes/fenn_registers.h"

namespace irisk {

class CKelva;
class CJubo;
class CSystemConfigurator;

class CStrobeFenn final : public CStrobeDriver {
 public:
  /// Guard codes of the debug commands that change limits or fire; chosen here.
  static constexpr uint32_t kGuardLimitWrite = 0x4C494D54;
  static constexpr uint32_t kGuardConstantWrite = 0x434F4E53;
  static constexpr uint32_t kGuardCheck = 0x43484B21;
  static constexpr uint32_t kGuardFire = 0x46495245;
  static constexpr uint32_t kGuardRelease = 0x52454C53;

  /// Reads the chip's identity on `bus` and constructs the driver for a chip that it knows, or
  /// returns null.
  static CStrobeFenn* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* parent,
                                 uint64_t channel);
  /// The probe as the strobe table calls it.
  static CStrobeDriver* Probe(CSMBusController* bus, const char* name,
                              CSystemConfigurator* configurator, uint32_t channel);

  /// `identity` is DEVID << 16 | version << 8.
  CStrobeFenn(const char* name, vrm::CObject* parent, CSMBusController* bus, uint32_t identity,
              uint64_t channel);
  ~CStrobeFenn() override;

  uint64_t SpecialFn(uint64_t command, uint64_t sub, uint64_t a, uint64_t b) override;
  int SpecialFn(uint32_t command, uint32_t sub, uint32_t a, uint32_t b) override {
    return static_cast<int>(SpecialFn(uint64_t{command}, uint64_t{sub}, uint64_t{a}, uint64_t{b}));
  }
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
  /// Fire (0, 2), arm (1 and the others), per frame (3), outputs off and on (4, 5), stop (6).
  void LEDTorchControl(uint32_t command) override;
  uint32_t TorchOnGet() override { return IsPowerOn(); }
  int ISRReady() override { return kelva_ != nullptr ? 1 : 0; }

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
  int ChangeOTPPage(uint32_t page) override;
  int EnableTestMode(bool on) override;
  int ValidateConfig(int expectCount) override;
  uint32_t NVMDataGet(eProjectorComponent component, uint32_t offset, uint8_t* buffer,
                      uint32_t length) override;
  int GetSerialNumberString(char* buffer, uint32_t size) override;
  void ReloadStrobeSN() override;
  void SetWirrelSN(uint8_t* serial, uint32_t length) override;
  void SetCalCurrents(uint32_t* values) override;
  void SetBrimselParams(uint8_t* data, uint32_t length) override;
  void SetDebugEntry(uint32_t value) override;

  void LockDown() override;
  void DenyOn() override;
  void AllowOn() override;
  void Resume() override { resetDone_ = 0; }
  void SetErrorRecovery(bool on) override;

  /// The chip's code for a current in µA on channel 0, 1 or 2.
  uint8_t GetCurrentCode(uint32_t microamps, uint8_t channel) const;
  /// 0 without the capacitance chip; else the module's version from the OTP.
  uint32_t HardwareVersionGet() const;
  /// Prints the registers of `list` (ended by a value above 255), or all of them.
  void RegDump(const char* title, const uint32_t* list);
  void ContinuityCheck(bool readBack);

  CKelva* Kelva() const { return kelva_; }
  CJubo* Jubo() const { return jubo_; }
  bool Overheated() const { return overheat_ != 0; }

 private:
  using sScriptEntry = fenn::sScriptEntry;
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
  static bool IsStopWrite(uint8_t reg, uint8_t value);
  static bool IsEnableWrite(uint8_t reg, uint8_t value);

  void OneByteUpdateQueue(uint8_t reg, uint8_t value);
  /// One byte or more from `reg`; 0 on success.
  uint32_t ReadRegisters(uint8_t reg, uint8_t* data, uint64_t length);
  void ChipInit();
  void SetContext();
  sScriptEntry* ScriptEntry(uint16_t reg);
  void ScriptPatch(uint16_t reg, uint8_t value);
  uint8_t ScriptValue(uint16_t reg);
  /// Runs a script up to its end marker or its `entries`th step.
  void ScriptRun(const sScriptEntry* script, int entries);

  // The stop and the firing.
  /// 0x2E = 0 and 0x31 = 0x10, checked; a stop that fails takes the power away.
  void Stop();
  /// A stop-class register write; false when even that failed, and the power is then off.
  bool StopRegister(uint8_t reg, uint8_t value);
  /// One synchronous write, one attempt; 0 when the chip took it.
  uint32_t OneWrite(uint8_t reg, uint8_t value);
  /// The chip answered: it has power.
  void Answered();
  /// The module's chips and rails off, without the stop that comes first.
  void PowerDown();
  /// The per-frame check: when the gate has closed, the stop. True when it is open.
  bool GateCheck();
  void ClearFiringState();
  /// The pulses that the eye-safety budget allows at `frameRate` (8.8) for pulses of `width` µs
  /// of the mode's energy weight.
  static uint32_t PulseBudget(uint32_t frameRate, uint32_t width, uint64_t energy);
  void ZeroMode();
  /// A mode's currents and widths within the module's limits, each cut logged.
  void Limit(ProjectorMode& mode);

  void GetOTPVersion();
  void LimitsFromOtp();
  void RailsSet(bool on);
  /// The channel's strobe rails from the power supply; false when it has none.
  static bool StrobeRailsGet(uint32_t channel, sPowerRailInfo* rails);
  static void RailsSwitch(const sPowerRailInfo& rails, bool on);

  // Temperatures.
  /// False when the bus gave no reading.
  bool GetTemperature(bool ntc, float* idle, float* active, float* standby);
  uint32_t GetADCValue(bool ntc, uint8_t* buffer, uint8_t length);
  float ThermistorCelsius(uint32_t code);
  /// No thermistor reading: the last read failed, and no reading of the last three stands.
  bool NtcUnread() const;
  void ThermalCheck(float activeNtc);

  // Debug commands.
  uint64_t DebugChip(uint64_t sub, uint64_t a, uint64_t b);
  uint64_t DebugFaults(uint64_t sub, uint64_t a);
  void DebugDump(uint64_t sub, uint64_t a);
  void DebugNvm(uint64_t sub);
  uint64_t DebugJubo(uint64_t sub, uint64_t a);
  uint64_t DebugKelva(uint64_t sub, uint64_t a, uint64_t b);
  int ConsistencyCheck();

  uint32_t identity_;
  CKelva* kelva_ = nullptr;
  CJubo* jubo_ = nullptr;
  uint32_t ledType_ = 4;
  sScriptEntry* script_ = nullptr;
  bool cacheValid_[0x4E + 6] = {};
  uint8_t cache_[0x4E + 6] = {};
  uint32_t flags_ = 0x0A;  // bit 0 log quiet checks, 1 skip CC disable, 2 debug entry, 4 error
                           // recovery, 5 script running
  uint32_t mclkHz_ = 12000000;
  uint32_t idleVoltageMv_ = 1100;
  uint8_t mclkCode_ = 0;
  uint8_t idleVoltageCode_ = 0;
  uint8_t restore46_ = 4;
  uint8_t projectorOn_ = 0;
  uint8_t railsOff_ = 0;  // PowerOff cut the rails, and the chip has not answered since
  uint8_t overheat_ = 0;
  uint8_t overheatEvent_ = 0;
  uint8_t protection_ = 0;
  uint32_t fireCounter_ = 0;
  uint8_t resetDone_ = 0;
  uint8_t useDummyBus_ = 0;
  uint32_t debugEntry_ = 0;
  sModeState mode_ = {};
  uint8_t channelSelectValue_ = 0;
  uint8_t sel34_ = 0;

  // Module limits: calibrated pulse width (µs), calibrated iout2 (µA), maxima of iout0..iout2 (mA)
  // as the OTP gives them and as in force, and the module's specification constants.
  uint32_t calPulseWidth_ = 9000;
  uint32_t calIout2_ = 0;
  uint32_t otpMax_[3] = {};
  uint32_t maxCurrent_[3] = {};
  uint32_t specConstants_[7] = {220, 141000, 14882, 7, 200000, 16000, 7};
  uint8_t kelvaBuild_ = 255;
  uint8_t variant_ = 0;  // bit 0: the fixed-calibration module
  uint8_t otp_[80] = {};
  uint8_t serial_[10] = {};

  // Faults.
  uint8_t faultCopy_[5] = {};
  uint8_t latched_[5] = {};
  uint8_t ccState_ = 0;
  uint8_t ccStatus_ = 0;
  uint8_t deviceState_ = 0;
  uint8_t deviceStateStored_ = 0;
  uint32_t kelvaStatus_ = 0;
  uint32_t kelvaCapacitance_ = 0;
  uint32_t juboStatus_ = 0;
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
  float juboTemperature_ = kNoReading;
  bool ntcRead_ = true;  // the thermistor's last read reached the chip
  uint8_t temperatureReads_ = 254;
};

}  // namespace irisk
