// The interface of the flash LEDs, and of the projectors and lasers of the depth and
// time-of-flight cameras: torch, pre-flash and main flash, currents and their limits, colour
// temperature, faults, projector control, the permission to switch on and a watchdog. Each
// operation has a default that a driver overrides where its chip does more.
//
// Eye safety. A projector or laser driver enables its emitter only after EmitGate() passes, and
// stops it with StopWrite(), which sends at once and checks what it sent; EmitStopFailed() is
// what remains when even that does not reach the chip.
//
// Currents and limits are unsigned 16.16 fixed point (mA, or A for the main flash). The calls run
// on the capture and control tasks; the base takes no lock.

#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/bases/CDeviceDriverPeripheral.h"
#include "irisk/records/capture_params.h"
#include "irisk/records/flash_metadata.h"
#include "irisk/records/projector_mode.h"

namespace irisk {

class CSMBusController;
struct sCIspTofProjectorCompliance;

enum eStrobeType : uint32_t {};
enum eProjectorComponent : uint32_t {};
enum eProjectorOutputParam : uint32_t {};

class CStrobeDriver : public CDeviceDriverPeripheral {
 public:
  /// The permission to switch on.
  enum eOnPermission : int32_t { kLockedDown = -1, kDenied = 0, kAllowed = 1 };

  /// Frames for which a sensor's strobe output stays high; every strobe constructor sets it.
  static inline int32_t strobe_hi_period_frames = 2;

  /// `registerBase` is not used: the driver is reached through `bus` at `address`.
  CStrobeDriver(const char* name, vrm::CObject* parent, void* registerBase, CSMBusController* bus,
                uint16_t address);

  // Device-driver slots: the chip's own reset, standby and power-off.
  void Info() const override { CDeviceDriver::Info(); }
  int Reset() override = 0;
  int Standby(bool enter) override = 0;
  void PowerOff() override = 0;
  void PowerRailUpdate(const sPowerRailInfo* rails) override;

  virtual void SetColorMode(uint8_t, uint16_t) {}
  virtual void SetCCT(uint16_t, uint32_t) {}
  virtual uint32_t GetCStrMax() { return 0; }
  virtual uint32_t GetCPreMax() { return 0; }
  virtual uint32_t Fp2Cpre(uint8_t, uint32_t, uint32_t, uint32_t, uint16_t, uint16_t, uint32_t) {
    return 0;
  }
  virtual uint32_t gStrLookup(uint32_t, uint32_t) { return 0; }
  virtual uint32_t AdjustMainFlash(uint16_t, uint32_t) { return 0; }
  virtual void SetTorch(uint32_t) {}
  virtual void SetPreFlash(uint32_t) {}
  virtual int SetStrobe(uint32_t) = 0;
  virtual int DurationGet(uint32_t* first, uint32_t* second) = 0;
  virtual void LEDIndicatorContrl(uint16_t, uint8_t, uint8_t) {}
  virtual void LEDTorchControl(uint32_t) {}
  virtual void LEDIndividualFlashlightControl(uint32_t) {}
  virtual void LEDConvertStrobeRegisterToCurrents(uint32_t, uint32_t* a, uint32_t* b);
  virtual void LEDTorchCurrentsGet(uint16_t* a, uint16_t* b);
  virtual uint32_t StrobeNTCStatusGet() { return 0; }
  virtual void SetLEDType(eFlashLEDType, uint16_t) {}
  virtual uint32_t GetLEDType() { return 0; }
  virtual void GetWhitePointProjector(uint32_t, float* x, float* y, eFlashLEDType* type,
                                      sPerModuleLEDCalibData* calibration);
  virtual uint32_t GetProjectorDefaultLUT(ProjectorMode*, int) { return 0; }
  virtual void SpareStrobeOpA() {}
  virtual int ProjectorModeControl(eStrobeType, uint32_t, uint32_t, uint32_t, ProjectorMode*) {
    return 1;
  }
  virtual int ProjectorModeControl(const ProjectorMode*) { return 1; }
  virtual uint32_t TorchOnGet() { return 0; }
  virtual void SpareStrobeOpB() {}
  virtual int ISRReady() { return 0; }
  virtual uint32_t InterruptCheck(CStrobeDriver*) { return 0xFFFFFFFF; }
  virtual int GetProjectorErrors(ProjectorError*) { return 1; }
  virtual uint32_t LEDPreFlashCurrentLimitSet(uint16_t, uint16_t) { return 0; }
  /// `which` 0 sets the main-flash maximum; any other the main-flash limit, above 16.
  virtual uint32_t LEDMainFlashCurrentLimitSet(uint16_t which, uint16_t value);
  virtual uint32_t LEDTorchCurrentLimitSet(uint16_t, uint16_t) { return 0; }
  virtual uint32_t LEDFlashlightCurrentLimitSet(uint16_t, uint16_t) { return 0; }
  virtual int LEDTotalStrobeOverrideSet(uint32_t preFlash, uint32_t mainFlash);
  virtual uint32_t GetPrimaryPulseWidth(ProjectorMode*) { return 0; }
  virtual int GetProjectorSpec(ProjectorSpec*) { return 1; }
  virtual int IsPDECompatible(ProjectorMode* mode, eStrobeType* type, uint16_t* a, uint16_t* b);
  virtual int ProjectorTemperatureReadGet(sProjectorTemperature*) { return 0; }
  /// One of the projector's output parameters (0: the board output the laser wants); non-zero
  /// when a value was given.
  virtual int MiscOutputParamGet(eProjectorOutputParam, float*) { return 0; }
  virtual void LEDColorParamsConfig(uint16_t, uint16_t, uint16_t, void*) {}
  virtual void LEDLumaParamsConfig(uint16_t, uint16_t, void*) {}
  virtual uint8_t IsPowerOn() { return powerOn_; }
  virtual void PowerOnFlagSet(bool on) { powered_ = on ? 1 : 0; }
  /// 0: none; else the NTC threshold in 100 mV (2 to 9).
  virtual void NTCThresholdOverrideSet(uint32_t value) { ntcThresholdOverride_ = value; }
  /// 0: none; else the 3-bit input-voltage monitor code (1 to 7).
  virtual void IVFMThresholdOverrideSet(uint32_t value) { ivfmThresholdOverride_ = value; }
  /// 1: the main-flash enable value is masked with 0x33.
  virtual void FlashEnableMaskSet(uint32_t value) { flashEnableMask_ = value; }
  virtual void SetDebugEntry(uint32_t) {}
  virtual uint32_t IVFMTripCountGet() { return ivfmTripCount_; }
  virtual uint32_t MainFlashLimitGet() { return currentLimit_[kMainFlashPercent]; }
  virtual uint32_t NTCEnableGet() { return ntcEnable_; }
  virtual void NTCEnableSet(uint32_t value) { ntcEnable_ = value != 0 ? 1 : 0; }
  /// Non-zero holds the strobe's TX pin disabled.
  virtual void TxPinForceDisableSet(uint32_t value) { txPinForceDisable_ = value; }
  virtual int ValidateConfig(int) { return 0; }
  virtual int SpareProjectorOp() { return 0; }
  virtual int RecoverESDFault(uint32_t) { return 0; }
  virtual uint32_t NVMDataGet(eProjectorComponent, uint32_t, uint8_t*, uint32_t) { return 0; }
  virtual void SetCalCurrents(uint32_t*) {}
  /// The host's serial-number block, `length` bytes.
  virtual void SetWirrelSN(uint8_t*, uint32_t) {}
  virtual void SetBrimselParams(uint8_t*, uint32_t) {}
  /// The projector module's hardware type, as the host names it.
  virtual void ProjectorHWTypeSet(uint32_t) {}
  virtual void SetLEDPerModuleCalibData(uint8_t*, uint64_t) {}
  virtual void GetLEDPerModuleCalibData(sPerModuleLEDCalibData* calibration);
  virtual void LockDown() { onPermission_ = kLockedDown; }
  /// Only a denied strobe becomes allowed: a locked-down one stays so.
  virtual void AllowOn();
  virtual void DenyOn();
  virtual void ResetWDTimer();
  /// 0 turns the watchdog off. Any other value stands as given: the interval is kept in 64-bit
  /// time-code ticks, so that a long one neither wraps to 0 (off) nor to a short one.
  virtual void SetWDTInterval(uint32_t ms);
  virtual bool WDTExpired();
  /// Whether a stop that the chip did not take is still owed: the capture's frame check then
  /// stops it again.
  virtual bool StopOwed() { return false; }
  virtual int GetSerialNumberString(char*, uint32_t) { return 1; }
  virtual void SetErrorRecovery(bool) {}
  virtual uint32_t GetProjectorStatus(eProjectorComponent, bool) { return 0xFFFFFFFF; }
  virtual int SpareProjectorOpB() { return 0; }
  virtual int ProjectorIsFiring(uint32_t, bool*, uint32_t*) { return 0; }
  virtual int EnterProtectionMode(bool, uint32_t) { return 0; }
  virtual int SpareProjectorOpC() { return 0; }
  virtual void* ProjectorContextGet() { return nullptr; }
  virtual int ProjectorState(bool, uint8_t*) { return 0; }
  virtual int StrobePulseCountGet(bool) { return 0; }
  virtual int ChangeOTPPage(uint32_t) { return 0; }
  virtual int EnableTestMode(bool) { return 0; }
  virtual void ReloadStrobeSN() {}
  virtual int TofSetLaserIntensity(uint16_t) { return 1; }
  virtual int TofGetLaserIntensity(uint16_t*) { return 1; }
  virtual int TofSetLaserIntensityScale(float) { return 1; }
  virtual int TofSetBankLaserIntensity(uint8_t) { return 1; }
  virtual int TofGetProjectorCompliance(sCIspTofProjectorCompliance*) { return 1; }
  /// The identification byte that a driver read from its chip.
  virtual void ChipRevisionSet(uint8_t revision) { chipRevision_ = revision; }
  virtual uint8_t ChipRevisionGet() const { return chipRevision_; }
  /// The channel given to the probe.
  virtual void CameraChannelSet(uint64_t channel) { cameraChannel_ = channel; }
  virtual uint64_t CameraChannelGet() const { return cameraChannel_; }
  virtual void SpareStrobeOpC() {}
  virtual int SpareStrobeOpD() { return 0; }
  virtual void SetExtFlashParams(const sExternalFlashParams* params);
  virtual void GetExtFlashParams(sExternalFlashParams* params);
  virtual void SpareStrobeOpE() {}

  /// The projector's current configuration: its pulse width (µs) and five currents.
  struct sProjectorConfig {
    uint32_t pulseWidth;
    uint32_t current[5];
  };
  virtual sProjectorConfig ProjectorConfigGet() const { return projectorConfig_; }
  /// Non-zero while the projector is held in its protection mode.
  virtual bool ProtectionModeGet() const { return false; }
  /// Non-zero when the chip latched an error.
  virtual uint32_t ErrorLatchCountGet() const { return 0; }
  virtual void ResetLatch1Reg() {}
  /// Brings the projector back after a reset of its own.
  virtual void Resume() {}
  /// The chip's special functions; the projector's measurement capture is (9, 3, 1 or 2, 0).
  virtual int SpecialFn(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }

  // Not virtual.
  void StrobeCurrentSet(uint16_t first, uint16_t second);
  /// The main-flash override's currents while it is set, else the stored ones.
  void StrobeCurrentGet(uint16_t* first, uint16_t* second) const;
  uint16_t PreFlashCCTEstimateGet() const { return preFlashCct_; }
  int32_t OnPermissionGet() const { return onPermission_; }

  /// Why the emitter may not be enabled now, or kEmitOpen. Every write that enables emission,
  /// whatever road leads to it, goes through this one test.
  enum eEmitGate : uint32_t {
    kEmitOpen,
    kEmitDenied,           // not allowed on, or locked down
    kEmitWatchdogExpired,  // the host stopped feeding the watchdog
    kEmitHeld,             // the driver's own hold: overheated, a broken trace, no power
  };
  eEmitGate EmitGate();
  static const char* EmitGateName(eEmitGate gate);

 protected:
  /// The driver's own reasons to keep the emitter off, beyond permission and watchdog.
  virtual bool EmitHeld() { return false; }
  /// A write that stops emission: sent at once, not fitted to the frame boundary, waited for and
  /// retried a few times. 0 when the chip took it; never skipped by a register cache.
  uint32_t StopWrite(const uint8_t* subAddr, uint64_t subAddrLen, uint8_t value) {
    return StopWrite(deviceAddress_, subAddr, subAddrLen, value);
  }
  /// The same to another chip of the module, for a driver whose emitter is not at the address
  /// that the base was given.
  uint32_t StopWrite(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen, uint8_t value);
  /// A stop that did not reach the chip: the strobe is locked down, which no later allow lifts,
  /// and the failure is reported; the driver then takes its emitter's power away.
  void EmitStopFailed(const char* what);

  /// The eight current limits, in this order.
  enum eCurrentLimit : int {
    kPreFlashMax,
    kPreFlashPercent,
    kMainFlashMax,
    kMainFlashPercent,
    kTorchMax,
    kTorchPercent,
    kFlashlightMax,
    kFlashlightPercent,
    kCurrentLimits,
  };

  CSMBusController* Bus() const;

  uint16_t deviceAddress_ = 0;
  uint16_t current_[2] = {};  // main and second, as StrobeCurrentSet gave them
  uint16_t preFlashCct_ = 0;
  uint16_t preFlashLevel_ = 0;
  uint32_t currentLimit_[kCurrentLimits] = {0x640000, 0x10000, 0x10000,  0x10000,
                                            0x320000, 0x10000, 0x320000, 0x10000};
  uint32_t totalOverride_[2] = {};  // pre-flash, main flash: cool in the high half, warm in the low
  int32_t onPermission_ = kDenied;
  uint64_t watchdogKick_ = 0;      // ISP time code
  uint64_t watchdogInterval_ = 0;  // time-code ticks; 0: off
  sPerModuleLEDCalibData ledCalibration_ = {};
  sPowerRailInfo railInfo_;
  sExternalFlashParams extFlash_ = {.enable = 1,
                                    .optionType = 0,
                                    .flashType = 0,
                                    .temperature = 0,
                                    .preMainRatio = 0,
                                    .onLatency = 1800,
                                    .offLatency = 2400};
  uint8_t powerOn_ = 0;
  uint8_t powered_ = 0;  // the driver has powered and configured the chip
  uint8_t ntcEnable_ = 0;
  uint32_t txPinForceDisable_ = 0;
  uint8_t chipRevision_ = 0;
  uint32_t ntcThresholdOverride_ = 0;
  uint32_t ivfmThresholdOverride_ = 0;
  uint32_t flashEnableMask_ = 0;
  uint32_t ivfmTripCount_ = 0;
  uint64_t cameraChannel_ = 0;
  sProjectorConfig projectorConfig_ = {};
};

}  // namespace irisk
