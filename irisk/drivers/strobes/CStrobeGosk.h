// The laser driver of the time-of-flight camera module: an 8-bit laser intensity (set directly,
// scaled, or from one of four banks in the chip's one-time-programmed memory), the enable
// register, the module's safety checks (arming and fault registers, a tamper trace whose
// resistance the driver measures, two temperature sensors) and the compliance record of the depth
// histogram.
//
// Invariants, for eye safety:
// - Register 0x55 (the enable) is written by LaserEnable and LaserDisable, which keep its shadow,
//   and by the safety check's fault read. LaserEnable writes 1 only through the strobe's emission
//   gate: allowed, watchdog fed, and not held here (powered, not overheated, tamper trace sound).
//   Every road that asks for emission (torch commands 0 and 2, Standby(false), the cool-down, the
//   start sequence, the end of the fault read) goes through it.
// - A stop always writes 0x55 = 0, whatever the shadow or the standby flag say, as the base's
//   checked stop write; one that still fails locks the strobe down, is reported, and switches the
//   module's laser supply off at its companion.
// - The fault read enables the chip only after it has written the intensity 0, and gives the
//   intensity and the enable back afterwards, the enable only through the gate.
// - The watchdog that the host sets survives Reset; the capture checks it at every frame's end
//   and sends the standby command once it has run out.
// - The thermal shutdown takes an NTC conversion that gave nothing (failed, or still busy) for an
//   overheat: the laser stays off until a reading below the cool-down point.
//
// The callers are the capture task, the host's commands and the depth histogram: one recursive
// kernel lock serialises them.

#pragma once

#include <cstdint>

#include "irisk/bases/CStrobeDriver.h"
#include "vrm/port/kernel.h"

namespace irisk {

class CSystemConfigurator;

class CStrobeGosk final : public CStrobeDriver {
 public:
  /// The module's safety state as the chip reports it; the names print as they stand.
  enum eGoskState : uint32_t {
    kUnarmed = 0,
    kArmed = 1,
    kSoftBricked = 2,
    kHardBricked = 3,
    kUnknown = 0xFFFFFFFF,  // before the first successful read
  };
  /// The ADC's inputs that the driver measures.
  enum eGoskAdcCh : uint32_t {
    kAdcDie = 0,
    kAdcTrace = 1,
    kAdcChannel3 = 3,
    kAdcNtc = 4,
    kAdcChannel8 = 8,
  };
  /// What the driver knows of its chip; ProjectorState answers it.
  enum eDriverState : uint32_t {
    kOff = 0,
    kStandby = 1,
    kPowered = 2,
    kReady = 3,
    kEnabled = 4,
  };

  static constexpr uint8_t kAddress = 0x33;
  static constexpr uint32_t kLaserType = 12;
  /// How often a stop is sent before it is reported as failed.
  static constexpr int kStopAttempts = 3;
  /// ADC status reads before a conversion that stays busy counts as failed.
  static constexpr int kAdcPolls = 100;

  /// The driver when the chip answers with its identity at 0x33 of `bus`, else null.
  static CStrobeDriver* IsAttached(CSMBusController* bus, const char* name,
                                   CSystemConfigurator* parent, uint32_t channel);
  /// Brings the module's bus devices up: 0 on success, 1 when a companion refused.
  static int ResetI2C(CSMBusController* bus, uint8_t* address);

  ~CStrobeGosk() override;

  uint64_t SpecialFn(uint64_t type, uint64_t a, uint64_t b, uint64_t c) override;
  int SpecialFn(uint32_t type, uint32_t a, uint32_t b, uint32_t c) override;
  uint64_t IDGet() const override { return 0x0E75; }
  int Reset() override;
  int Standby(bool on) override;
  void PowerOn() override;
  void PowerOff() override;
  int SetStrobe(uint32_t) override { return 0; }
  int DurationGet(uint32_t* first, uint32_t* second) override;
  void LEDTorchControl(uint32_t command) override;
  uint32_t GetLEDType() override { return ledType_; }
  int ISRReady() override { return 1; }
  int GetProjectorErrors(ProjectorError* record) override;
  int ProjectorTemperatureReadGet(sProjectorTemperature* record) override;
  int ValidateConfig(int) override;
  int RecoverESDFault(uint32_t) override;
  uint32_t GetProjectorStatus(eProjectorComponent component, bool force) override;
  int ProjectorState(bool, uint8_t* state) override;
  int TofSetLaserIntensity(uint16_t intensity) override;
  int TofGetLaserIntensity(uint16_t* intensity) override;
  int TofSetLaserIntensityScale(float scale) override;
  int TofSetBankLaserIntensity(uint8_t bank) override;
  int TofGetProjectorCompliance(sCIspTofProjectorCompliance* record) override;
  int MiscOutputParamGet(eProjectorOutputParam param, float* out) override;
  /// A withdrawn permission stops the laser at once.
  void LockDown() override;
  bool StopOwed() override { return enableShadow_ != kShadowOff && EmitGate() != kEmitOpen; }
  void DenyOn() override;

  /// Measures the tamper trace; a broken or shorted one holds the laser off until PowerOn.
  int ValidateTamperTrace(float* resistance);
  /// Volts; 0 when the conversion failed.
  float ADCMeasurement(eGoskAdcCh channel);
  /// Volts at one of the headroom sampler's positions 0 to 3; 0 for any other.
  float HeadRoomSamplerMeasurement(uint8_t position);
  /// 0 with `state` set, or non-zero with it unchanged.
  int GetSafetyState(eGoskState& state);

  // For the tests and the debug agent.
  uint8_t BankIntensityGet(uint8_t bank) const { return bank < 4 ? bank_[bank] : 0; }
  bool OverheatGet() const { return overheat_ != 0; }
  bool TraceFaultGet() const { return traceFault_ != 0; }

 private:
  CStrobeGosk(const char* name, vrm::CObject* parent, CSMBusController* bus, vrm::Resource lock);

  /// What the driver last wrote to the enable register.
  enum eEnableShadow : uint8_t { kShadowOff = 0, kShadowOn = 1, kShadowUnknown = 0xFF };

  // Registers and the bus.
  uint32_t ReadRegs(uint8_t reg, uint8_t* out, uint64_t length);
  uint32_t WriteReg(uint8_t reg, uint8_t value);
  void InitTableWrite();
  void BanksRead();

  // The enable register and its gate.
  bool EmitHeld() override;
  /// 0x55 = 1 when the gate is open; false, with the laser left off, when not.
  bool LaserEnable();
  /// 0x55 = 0, checked; false when even the retries failed (`what` names the stop in the report).
  bool LaserDisable(const char* what);
  /// The stop with its bookkeeping: the enable cleared, the state saved and set to standby.
  bool StopToStandby(const char* what);
  void Powered(bool on);

  // Measurements.
  float TraceResistance(float volts) const;
  float DieTemperature(float volts) const;
  /// Whether `ntc` (°C) stands for a conversion that gave nothing.
  static bool NoReading(float ntc);
  void ThermalCheck(float ntc);
  void FaultDecode(const uint8_t* faults) const;
  int SafetyRead(eGoskState& state);

  vrm::Resource lock_;
  uint8_t busAddress_ = kAddress;
  uint32_t state_ = kPowered;
  uint32_t savedState_ = kReady;
  eGoskState safetyState_ = kUnknown;
  float intensityScale_ = 1.0f;
  uint8_t bank_[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  float supplyVolts_ = 0.0f;
  uint8_t faults_[4] = {0xFF, 0xFF, 0xFF, 0xFF};  // 0x44, 0x45, 0x46, then 0x43
  float dieGain_ = 0.0f;                          // V/°C
  float dieOffset_ = 0.0f;                        // V
  uint8_t overheat_ = 0;
  uint8_t overheatEvent_ = 0;
  uint8_t onAtOverheat_ = 0;  // the overheat stopped a laser that was on
  uint8_t standby_ = 0;
  uint8_t traceFault_ = 0;
  uint8_t bypass_ = 0;      // no temperature reads, no thermal shutdown
  uint8_t intensity_ = 0;   // the last value that reached 0x54
  uint16_t requested_ = 0;  // the intensity asked for before the scale
  uint8_t enableShadow_ = kShadowUnknown;
  uint32_t ledType_ = kLaserType;
};

}  // namespace irisk
