// The interface of a focus actuator, and the base of its drivers: voice-coil DAC drivers and the
// actuators that sense their own position (operations named APS). The focus, lens-control, capture
// and white-balance code drive an actuator only through it; each operation has a default that a
// driver overrides where its chip does more.
//
// Positions are logical, 0 to 255 over the DAC range [minHWPos, maxHWPos]; delays are
// nanoseconds. The calls run on the lens-control tasks; the base takes no lock.

#pragma once

#include <cstdint>

#include "irisk/bases/CDeviceDriverPeripheral.h"
#include "vrm/port/kernel.h"

namespace irisk {

class CSMBusController;
struct sAFTSDDetectionVar;
struct CAutoFocusDeviceInfoGet;
struct CAutoFocusApsMetaDataSample;
struct sApsTorviCalData;
struct sApsCalData;
struct sInnerLoopParams;

/// How the lens controller slews the lens, in one direction.
struct CAutoFocusSoftwareSlewRateConfigGet {
  uint16_t limit;
  uint16_t stepSize;
  uint32_t stepDelay;  // microseconds
  uint16_t slrLimit;
  uint16_t slrStepSize;
  uint32_t slrStepDelay;
  uint8_t stepControl;  // software slewing in this direction
  uint16_t rate;
  uint16_t maxStep;  // logical positions per move
  uint32_t buffer;
};

class CAutoFocusDevice : public CDeviceDriverPeripheral {
 public:
  /// What the controller-version queries answer when there is none.
  static constexpr uint32_t kNoControllerVersion = 31;
  static constexpr uint16_t kMaxPosition = 0xFFFF;
  static constexpr uint32_t kDefaultNeutralPosition = 21760;  // 85 um in 24.8

  /// `address` is the actuator's 7-bit bus address, kept as the device ID.
  CAutoFocusDevice(const char* name, vrm::CObject* parent, CSMBusController* bus, uint32_t address);

  // Device-driver slots.
  void Info() const override;
  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }
  void IOControllerSet(CIOController* controller) override;
  void IOControllerRestore() override;
  void PowerRailUpdate(const sPowerRailInfo* rails) override;

  virtual void ApsGetZOffsetEstBesc(float* a, float* b, float* c);
  virtual int Start() { return 0; }
  virtual int ControlRegSet() { return 0; }
  virtual int GetThermalShutdownStatus(sAFTSDDetectionVar*) { return 0; }
  virtual int IsDeviceActive() { return 0; }
  virtual void ThermalShutdownEnableSet(bool) {}
  virtual float GetLensTemperture() { return 25.0f; }
  /// The versions of the chip's default, inner-loop and inverse-damping controllers; the last is
  /// the one that the gravity-compensated open loop (mode 6) runs.
  virtual uint32_t ControllerVersionGet() { return kNoControllerVersion; }
  virtual uint32_t ControllerVersionILGet() { return kNoControllerVersion; }
  virtual uint32_t ControllerVersionInverseDampGet() { return kNoControllerVersion; }
  virtual uint16_t CurrentPositionGet() const { return currentPosition; }
  virtual void CurrentPositionSet(uint16_t position) { currentPosition = position; }
  virtual int MoveToPosition(uint16_t position) = 0;
  virtual int GetLogicalOLPosFromCurrentDAC() { return 0; }
  virtual uint16_t DoZtoOLMapping(uint16_t position) { return position; }
  virtual void MoveToPosition(uint16_t, uint16_t) {}
  virtual void MoveToPositionVelOL(uint16_t) {}
  virtual void GetOLTargetPosition(int16_t, int*, float) {}
  virtual int GetZGCOLTarget() { return 0; }
  virtual void StepSizeSet(uint16_t step) { stepSize = step; }
  virtual uint16_t StepSizeGet() const { return stepSize; }
  /// The DAC window of the logical scale; one whose minimum lies above its maximum is refused.
  /// Answers 0 when the limits were taken, 1 when they were refused and the old ones stay.
  virtual int FocusLimitsSet(uint16_t min, uint16_t max);
  virtual void FocusLimitsGet(uint16_t* min, uint16_t* max) const;
  virtual int NativeFocusLimitsSet(uint16_t min, uint16_t max) { return FocusLimitsSet(min, max); }
  virtual void ClosedLoopFocusSearchLimitsSet(uint32_t first, uint32_t second);
  /// The two ends that the closed-loop logical scale spans, macro end first, x 256.
  uint32_t ClosedLoopFocusSearchLimitGet(int end) const { return closedLoopLimits[end & 1]; }
  virtual void NativeFocusLimitsGet(uint16_t* min, uint16_t* max, uint16_t* units) const;
  virtual uint32_t NativeDacUnitsGet() const { return 10; }
  /// One step toward macro, stopping at the top of the range.
  virtual void MoveForward();
  /// One step toward infinity, stopping at 0.
  virtual void MoveBackward();
  virtual uint32_t SettlingTimeGet() { return 25000; }
  virtual void SlewRateControlSet(uint8_t on) { slewRateControl = on; }
  uint8_t SlewRateControlGet() const { return slewRateControl; }
  virtual void SoftwareSlewRateControlConfigGet(CAutoFocusSoftwareSlewRateConfigGet* config,
                                                bool fast);
  virtual int InfinityToStandby(uint32_t* delay);
  virtual uint32_t InfinityToStandbyDelayGet() { return 0; }
  /// The next step of the wake sequence, whose state the driver keeps: non-zero once the lens is
  /// awake, else `delay` is the time to wait before the next call.
  virtual int StandbyToInfinity(uint32_t* delay);
  virtual uint32_t StandbyToInfinityDelayGet() { return 0; }
  virtual uint16_t PositionValueGet() const { return positionValue; }
  virtual int UpdateZGravity(float, bool) {
    gravityUpdate = 0;
    return 0;
  }
  virtual void FocusDACLimitingEnable(bool on) { bEnableFocusDACLimiting = on; }
  bool FocusDACLimitingGet() const { return bEnableFocusDACLimiting != 0; }
  virtual uint16_t FocusDACPositionGet() const { return currentDac; }
  /// The module temperature, degrees C, that the position models read.
  virtual float SensorTemperatureGet() const { return sensorTemperature; }
  virtual void SensorTemperatureSet(float celsius) { sensorTemperature = celsius; }
  virtual int FocusARCControlSet(uint32_t) { return 1; }
  virtual int FocusISRCEnableSet(bool) { return 1; }
  virtual int ARCOnOff(bool) { return 1; }
  virtual int ARCModeSet(uint32_t) { return 1; }
  virtual int FocusEnable(bool, uint16_t) { return 1; }
  /// z in 1/256 of g, within +-256: 0; outside: 1, and nothing changes.
  virtual int FocusGravityZOverride(bool enable, int16_t z);
  virtual void SetPWM(int8_t, int8_t) {}
  virtual void SetOISBias(bool) {}
  virtual void SetAPSBias(bool) {}
  virtual void ApsGetRawSensorMeasurement(int16_t*, int16_t*, int*, bool) {}
  virtual void ApsGetCoilTemp(int*, int*) {}
  virtual void ApsGetValueAtStops(int16_t*, int16_t*, int16_t*, int16_t*) {}
  virtual void ApsGetGravitySag() {}
  virtual void ApsSetZOffsetEst(float) {}
  virtual void ApsGetZOffsetEst(float* a, float* b, float* c);
  virtual float ApsFloatGet() const { return apsFloat; }
  virtual int ApsGetBzNearEndStop(int16_t*, int16_t*, bool) { return 0; }
  virtual void APSGetRawActuatorValue(int16_t*) {}
  virtual void APSGetLastDriveValue(int*) {}
  virtual int32_t ApsValueAGet() const { return apsValue[0]; }
  virtual int32_t ApsValueBGet() const { return apsValue[1]; }
  virtual int32_t ApsValueCGet() const { return apsValue[2]; }
  virtual int16_t ApsValueDGet() const { return apsShort[0]; }
  virtual int16_t ApsValueEGet() const { return apsShort[1]; }
  virtual int32_t ApsValueFGet() const { return apsValue[3]; }
  virtual int32_t APSGetLastZFeedbackValue() const { return apsValue[3]; }
  virtual void APSGetPosition(int*, int, int, float, bool) {}
  virtual void APSDeltaGetPosition(int*, int, int, float, bool, bool) {}
  virtual float APSGetOisInterOffset(const sApsTorviCalData&, const sApsTorviCalData&, float, float,
                                     float, float) {
    return 0.0f;
  }
  virtual void APSSetB1B2(int16_t, int16_t) {}
  virtual void APSTriggerPositionRead() {}
  virtual void APSMoveToPosition(int, int*) {}
  virtual void APSMoveToPosition(int position, int* dac, int) { APSMoveToPosition(position, dac); }
  virtual void APSPositionToDAC(int, int, int16_t*) {}
  virtual void APSMoveToPositionOL(int, int*) {}
  virtual void APSMoveToPositionVelOL(int, int*) {}
  virtual void APSMaintainDACVelOL() {}
  virtual void ApsSetRawActuatorValue(int16_t) {}
  virtual int APSGetOpticalFocusPosition(int) { return 0; }
  virtual int APSGetZEstimateFromDi(int) { return 0; }
  virtual int APSGetObjectDistance(int) { return 0; }
  virtual int APSGetPositionFromObjectDistance(int) { return 0; }
  virtual void ApsSetZOffsetBottomStop(float) {}
  virtual void AFDeviceInfoGet(CAutoFocusDeviceInfoGet* info) const;
  virtual uint32_t GetNominalEFL() { return 0; }
  virtual void GetHyperFocalObjectDistance(int, float*, int*) {}
  virtual uint32_t ApsGetEFL() { return 0; }
  virtual uint32_t ApsGetDDF() { return 0; }
  virtual void ApsContextSet(void* context) { apsContext = context; }
  virtual void APSCalibrationDataSet(const sApsCalData*) {}
  virtual void APSInternalDataGet(CAutoFocusApsMetaDataSample*) {}
  virtual uint32_t ApsValueGGet() const { return apsWord; }
  virtual void ApsFlagSet(uint8_t flag) { apsFlag = flag; }
  /// Non-zero for an actuator with a position sensor that has not been disabled.
  uint8_t ApsFlagGet() const { return apsDisabled != 0 ? 0 : apsFlag; }
  /// Non-zero for an actuator that samples itself: the lens controller only gives it the tick.
  virtual void SelfSamplingFlagSet(uint8_t flag) { selfSampling = flag; }
  uint8_t SelfSamplingFlagGet() const { return selfSampling; }
  /// Set when the module's calibration cannot be loaded: the position sensor, or the compensated
  /// open loop, is then not used.
  void ApsDisableSet(uint8_t disabled) { apsDisabled = disabled; }
  void GcolDisableSet(uint8_t disabled) { gcolDisabled = disabled; }
  /// Forgets the position sensor's run-time values (filters, estimates) before a new start-up.
  virtual void ApsRunTimeValuesClear() {}
  /// The value that a module hands its neighbour for the field calibration of a pair.
  void AdjacentModuleValueSet(float value) { adjacentModuleValue = value; }
  float AdjacentModuleValueGet() const { return adjacentModuleValue; }
  /// Non-zero for an actuator that can run the gravity-compensated open loop (GCOL).
  virtual void GcolFlagSet(uint8_t flag) { gcolFlag = flag; }
  uint8_t GcolFlagGet() const { return gcolDisabled != 0 ? 0 : gcolFlag; }
  /// Non-zero when the driver chip has an analogue inner position loop.
  virtual void InnerLoopFlagSet(uint8_t flag) { innerLoopFlag = flag; }
  uint8_t InnerLoopFlagGet() const { return innerLoopFlag; }
  /// Set by the lens controllers: the position moves keep their DAC inside the gravity window.
  void GravityWindowFlagSet(uint8_t flag) { gravityWindowFlag = flag; }
  /// Whether the ringing control is what shapes the drive in the present run mode.
  void ArcInUseSet(uint8_t inUse) { arcInUse = inUse; }
  uint8_t ArcInUseGet() const { return arcInUse; }
  /// The offset-correction scheme that the lens controller runs, 0-4.
  virtual void ApsOffsetCorrSchemeSet(uint32_t scheme) { offsetCorrScheme = scheme; }
  uint32_t ApsOffsetCorrSchemeGet() const { return offsetCorrScheme; }
  /// Forgets what the last end-stop search learnt, so that the next one starts afresh.
  virtual void ApsEndStopResultsClear() {}
  /// What the last position computation found besides the position, x 256: the open-loop
  /// position estimated from the drive, the Z reading and the second Z reading.
  virtual int32_t APSGetOpenLoopPosition() const { return 0; }
  virtual int32_t APSGetZReading() const { return 0; }
  virtual int32_t APSGetSecondZReading() const { return 0; }
  /// The correction for the neighbouring camera's actuator field, from its latest record.
  virtual void ApsNeighbourCorrectionSet(float value) { neighbourCorrection = value; }
  virtual float ApsNeighbourCorrectionGet() const { return neighbourCorrection; }
  /// The status byte that the servo prints.
  virtual uint8_t ApsStatusByteGet() const { return 0; }
  /// The position sensor's status word, as the host reads it with the position.
  virtual uint32_t ApsStatusWordGet() const { return 0; }
  virtual void APSGetFocusOffset() {}
  virtual void ApsFloatSet(float value) { apsFloat = value; }
  virtual void SetRecalibratedBetaValues(int16_t, int16_t) {}
  virtual void SetAPSRaw(int16_t, int16_t, float) {}
  virtual void ApsSetRawActuatorValueManual(int16_t) {}
  virtual void SetRecalibratedOffsetValue(int, bool) {}
  virtual void SetEFLTemperatureCoe(float) {}
  virtual void UseNominalEFL() {}
  virtual void SetRecalibratedApsRawOffsetValue(int16_t, int16_t, float, int16_t, int, int, bool) {}
  virtual void SetOisNeutralPosition(float, float) {}
  virtual float GetAFCurrent(int) { return 0.0f; }
  virtual void FocusMacroLimitingMode(uint32_t) {}
  /// The camera position that the probe gives; -1 until then.
  virtual void CameraPositionSet(int8_t position) { cameraPosition = position; }
  virtual void APSEndStopClampCompute(int, int, int*) {}
  virtual void setEndStopClampFlag(int) {}
  /// The end-stop clamp mode that the position-sensing drivers keep here: 0 off, 1 on, 2 on and
  /// learning both stops again.
  virtual uint32_t ApsValueHGet() const { return static_cast<uint32_t>(endStopClampMode); }
  virtual int SpareApsOpA() { return 0; }
  virtual int SpareApsOpB() { return 0; }
  virtual float ApsBzCorrection(float) { return 0.0f; }
  virtual void OISGetAFInterOffset(float*, float*) {}
  virtual void APSDeltaGetTempCorrZ(int*) {}
  virtual void APSCalibrationDataGet(sApsCalData*) {}
  /// Non-zero when the position signal is W + E and the common-mode signal W - E; zero when the
  /// position signal is W - E.
  virtual uint8_t ApsSensorPolarityGet() const { return 0; }
  /// The bottom end-stop position that the module's calibration gives, x 256.
  virtual int32_t ApsCalibratedEndStopGet() const { return 0; }
  /// The two focus positions, x 256, at which the module's stabiliser interaction is taken.
  virtual void ApsReferencePositionsGet(int32_t* first, int32_t* second) const {
    *first = apsReferencePositions[0];
    *second = apsReferencePositions[1];
  }
  /// The end-stop offset estimate that the position computation applies, and the slot in which a
  /// calibration sets it aside while it computes positions without it.
  virtual float ApsOffsetEstimateGet() const { return apsOffsetEstimate; }
  virtual void ApsOffsetEstimateSet(float value) { apsOffsetEstimate = value; }
  float ApsSavedOffsetEstimateGet() const { return apsSavedOffsetEstimate; }
  void ApsSavedOffsetEstimateSet(float value) { apsSavedOffsetEstimate = value; }
  /// The optical offset of the focus positions.
  int32_t ApsOpticalOffsetGet() const { return apsOpticalOffset; }
  void ApsOpticalOffsetSet(int32_t value) { apsOpticalOffset = value; }
  /// The focus offset, x 256: what APSGetFocusOffset last produced or a recalibration set.
  int32_t ApsFocusOffsetGet() const { return apsFocusOffset; }
  void ApsFocusOffsetSet(int32_t value) { apsFocusOffset = value; }
  /// The adjustment kept beside the active offset estimate.
  float ApsOffsetAdjustmentGet() const { return apsOffsetAdjustment; }
  void ApsOffsetAdjustmentSet(float value) { apsOffsetAdjustment = value; }
  virtual void APSZulpCalibrationDataGet(float*, float*) {}
  virtual void APSGainGet(float* gain) {
    if (gain != nullptr) {
      *gain = 0.0f;
    }
  }
  virtual void ApsInnerLoopParamSet(const sInnerLoopParams*) {}
  virtual void ApsInnerLoopGainSet(float) {}
  /// The chip's inner loop switched: 0 when done or already so, 1 when refused.
  virtual int ApsInnerLoopEnable(bool) { return 1; }
  /// Bit 0 set once the inner loop has settled after `count` samples.
  virtual int ApsInnerLoopSettled(uint32_t) { return 1; }
  virtual int ApsInnerLoopClose(bool) { return 1; }
  virtual int EnableAFRingingControlSet(uint8_t) { return 1; }
  virtual int EnableAFRingingControlGet(uint8_t* on);
  /// The flag that the lens controller hands the device before each step of a stepped landing: 1
  /// on the first step.
  virtual void StepFlagSet(uint8_t flag) { stepFlag = flag; }
  /// Non-zero when the device reset itself and its user should be told.
  virtual uint8_t NotifyFlagGet() const { return 0; }
  virtual void ApsPointerSet(uint64_t value) { apsPointer = value; }
  virtual uint64_t ApsPointerGet() const { return apsPointer; }

  // Not virtual.
  /// The stored neutral position when it is plausible (5120 to 40960), else the default.
  uint32_t ApsGetNeutralPositionValue(bool) const;
  void APSGetZLogicalFocusPosFromObjectDist(int distance, int mode, int* out);
  void APSGetGCOLLinearEnds(int* first, int* second) const;
  void GetAFSensitivityUmPerFwDac(int mode, float* out) const;
  void GetDefaultFocusPositionInfo(int efl, float b, float c, float* out1, float* out2,
                                   float* out3) const;
  float CorrectForTempTo25(float value, float celsius) const;
  float CorrectForTempFrom25(float value, float celsius) const;

  int8_t CameraPositionGet() const { return cameraPosition; }
  /// The semaphore that the device signals when an asynchronous position read completes; 0 for
  /// none. The lens controller hands it over as it takes the device.
  void AsyncReadSemaphoreSet(vrm::Semaphore semaphore) { asyncReadSemaphore = semaphore; }

 protected:
  // The members that the drivers use by these names.
  CSMBusController* busController = nullptr;
  uint8_t slewRateControl = 1;
  uint16_t positionValue = 0;
  uint16_t currentPosition = 0;
  uint16_t resetPosition = 0;
  uint16_t resetFailed = 0;  // non-zero when the last bring-up write failed
  uint16_t stepSize = 10;
  uint16_t minHWPos = 0;
  uint16_t maxHWPos = 0;
  uint16_t currentDac = 0;
  uint16_t softLandingStep = 3;
  uint16_t softLandingStepNext = 0;  // the drivers set it beside the step
  uint8_t stepFlag = 0;
  uint8_t bEnableFocusDACLimiting = 0;
  uint8_t driverFlag = 1;  // read only by the derived drivers
  float gravityZOverrideValue = 0.0f;
  uint8_t gravityZOverride = 0;
  uint8_t gravityUpdate = 0;          // forces the next UpdateZGravity
  uint32_t closedLoopLimits[2] = {};  // the macro end, then the infinity end
  int32_t linearEnds[2] = {};         // of the open-loop range
  float afSensitivity = 0.0f;         // micrometres of travel per mA
  float dacToCurrent = 0.0f;          // mA per DAC code
  float focalLength = 0.0f;
  float sfrChartDistanceInf = 0.0f;  // mm: the charts that the module's focus codes were taken on
  float sfrChartDistanceMacro = 0.0f;
  uint16_t peakInfDown = 0;  // the module's peak-focus codes, lens facing down at infinity and
  uint16_t peakMacroUp = 0;  // facing up at macro
  uint16_t infDown = 0;
  uint16_t macroUp = 0;
  uint32_t defaultPositions[2] = {};
  uint32_t neutralPosition = kDefaultNeutralPosition;
  uint32_t gravitySag = 12800;  // half the face-up to face-down sag, 24.8
  float tempCoefficient = 0.0f;
  float velocityFilter[2] = {1.0f, -1.5f};  // gain, coefficient
  float linearSlopes[2] = {1.0f, 1.0f};
  sPowerRailInfo railInfo;
  uint8_t deviceInfo[2] = {};
  uint64_t apsPointer = 0xFFFFFFFF;
  float sensorTemperature = 25.0f;
  float apsFloat = 0.0f;
  int32_t apsValue[4] = {};
  int16_t apsShort[2] = {};
  uint32_t apsWord = 0;
  int32_t endStopClampMode = 0;
  void* apsContext = nullptr;
  uint8_t apsFlag = 0;
  uint8_t gcolFlag = 0;
  uint8_t innerLoopFlag = 0;
  uint8_t selfSampling = 0;
  uint8_t apsDisabled = 0;
  uint8_t gcolDisabled = 0;
  float adjacentModuleValue = 0.0f;
  uint8_t arcInUse = 0;
  uint8_t gravityWindowFlag = 0;
  uint32_t offsetCorrScheme = 0;
  float neighbourCorrection = 0.0f;
  int32_t apsReferencePositions[2] = {};
  float apsOffsetEstimate = 0.0f;
  float apsSavedOffsetEstimate = 0.0f;
  int32_t apsOpticalOffset = 0;
  int32_t apsFocusOffset = 0;
  float apsOffsetAdjustment = 0.0f;
  int8_t cameraPosition = -1;
  vrm::Semaphore asyncReadSemaphore = 0;
};

}  // namespace irisk
