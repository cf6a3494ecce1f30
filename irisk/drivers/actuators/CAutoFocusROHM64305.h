// The ROHM64305 focus actuator: a bipolar 11-bit coil DAC at 0x0C (1024 is no current) with two
// Hall sensors read as a pair at 0x0D, a coil-voltage reading for the coil's temperature and the
// chip's ringing suppression (ISRC). It is the first chip the focus probes look for.
//
// The driver has two halves. The chip half (CAutoFocusROHM64305.cpp) turns logical positions,
// raw DAC codes and closed-loop targets into register 0x03, keeps the gravity window and the DAC
// limits, and lands and wakes the lens. The position-sensing half (…Model.cpp, …Clamp.cpp) turns
// the Hall difference into a lens position from the module's `sApsCalData` record, models the
// open-loop position of a DAC code, answers the optics questions and learns the end stops.
//
// Positions are um x 256, DAC codes 0..2047. No lock: the lens-control task is the one caller,
// and the bus controller serialises the transfers.
#pragma once

#include <cstdint>

#include "irisk/drivers/actuators/CAutoFocusROHMHall.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/lens_control.h"

namespace irisk {

class CAutoFocusROHM64305 : public CAutoFocusROHMHall {
 public:
  static constexpr uint8_t kAddress = 0x0C;
  static constexpr uint8_t kHallAddress = 0x0D;
  static constexpr uint16_t kDacTop = 2047;

  /// The driver when the Hall port answers and 0x0C reads 00 05 or 00 09; null otherwise.
  static CDeviceDriverPeripheral* IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* parent, const void* info, uint32_t);
  CAutoFocusROHM64305(const char* name, vrm::CObject* parent, CSMBusController* bus, uint64_t id,
                      uint16_t chipId);
  /// Standby first, so that the coil rests as the driver goes.
  ~CAutoFocusROHM64305() override;

  void Info() const override;
  uint64_t IDGet() const override { return 0x64305; }
  int Reset() override;
  void ApsGetZOffsetEstBesc(float* a, float* b, float* c) override;
  int MoveToPosition(uint16_t position) override {
    MoveToPosition(position, 0);
    return 0;
  }
  int GetLogicalOLPosFromCurrentDAC() override;
  uint16_t DoZtoOLMapping(uint16_t position) override;
  void MoveToPosition(uint16_t position, uint16_t fraction) override;
  void MoveToPositionVelOL(uint16_t position) override;
  void GetOLTargetPosition(int16_t dac, int* z, float gz) override;
  int FocusLimitsSet(uint16_t min, uint16_t max) override;
  void FocusLimitsGet(uint16_t* min, uint16_t* max) const override;
  int NativeFocusLimitsSet(uint16_t min, uint16_t max) override;
  void NativeFocusLimitsGet(uint16_t* min, uint16_t* max, uint16_t* units) const override;
  uint32_t NativeDacUnitsGet() const override { return 11; }
  uint32_t SettlingTimeGet() override { return 30000; }
  void SoftwareSlewRateControlConfigGet(CAutoFocusSoftwareSlewRateConfigGet* config,
                                        bool enable) override;
  int StandbyToInfinity(uint32_t* delay) override;
  uint32_t StandbyToInfinityDelayGet() override { return kLandingNs; }
  int UpdateZGravity(float gz, bool apply) override;
  void FocusDACLimitingEnable(bool on) override;
  int FocusISRCEnableSet(bool on) override;
  void ApsGetRawSensorMeasurement(int16_t* s1, int16_t* s2, int* coilRes, bool read) override;
  void ApsGetCoilTemp(int* resistance, int* temperature) override;
  void ApsGetGravitySag() override;
  void ApsSetZOffsetEst(float z) override;
  void ApsGetZOffsetEst(float* a, float* b, float* c) override;
  void APSGetRawActuatorValue(int16_t* value) override;
  void APSGetLastDriveValue(int* value) override;
  void APSGetPosition(int*, int, int, float, bool) override {}
  void APSDeltaGetPosition(int* z, int oisX, int oisY, float coupling, bool read,
                           bool last) override;
  float APSGetOisInterOffset(const sApsTorviCalData& a, const sApsTorviCalData& b, float x, float y,
                             float, float) override;
  void APSSetB1B2(int16_t b1, int16_t b2) override;
  void APSTriggerPositionRead() override;
  void APSMoveToPosition(int position, int* out) override;
  void APSMoveToPositionOL(int position, int* out) override;
  void APSMoveToPositionVelOL(int position, int* out) override;
  void APSMaintainDACVelOL() override;
  void ApsSetRawActuatorValue(int16_t value) override;
  int APSGetOpticalFocusPosition(int di) override;
  int APSGetZEstimateFromDi(int di) override;
  int APSGetObjectDistance(int position) override;
  int APSGetPositionFromObjectDistance(int distance) override;
  uint32_t GetNominalEFL() override;
  void GetHyperFocalObjectDistance(int efl, float* k, int* distance) override;
  uint32_t ApsGetEFL() override;
  uint32_t ApsGetDDF() override;
  /// A record whose divisors are zero or not numbers is refused with an error line, and the
  /// model in use stays.
  void APSCalibrationDataSet(const sApsCalData* record) override;
  void APSInternalDataGet(CAutoFocusApsMetaDataSample* sample) override;
  void APSGetFocusOffset() override;
  void SetAPSRaw(int16_t s1, int16_t s2, float celsius) override;
  void ApsSetRawActuatorValueManual(int16_t value) override;
  void SetRecalibratedOffsetValue(int value, bool relative) override;
  void SetEFLTemperatureCoe(float coefficient) override { tempCoefficient = coefficient; }
  void UseNominalEFL() override;
  /// A temperature that is no number measures nothing.
  void SetRecalibratedApsRawOffsetValue(int16_t w, int16_t e, float celsius, int16_t dac, int oisX,
                                        int oisY, bool setReference) override;
  void SetOisNeutralPosition(float x, float y) override {
    oisNeutral[0] = x;
    oisNeutral[1] = y;
  }
  void FocusMacroLimitingMode(uint32_t mode) override;
  void APSEndStopClampCompute(int target, int drive, int* out) override;
  void setEndStopClampFlag(int mode) override;
  int32_t ApsCalibratedEndStopGet() const override { return bottomEndStop; }
  float ApsOffsetEstimateGet() const override { return zOffsetEstimate; }
  void ApsOffsetEstimateSet(float value) override { zOffsetEstimate = value; }
  float ApsBzCorrection(float dac) override;
  void APSCalibrationDataGet(sApsCalData* record) override;
  void APSGainGet(float* gain) override;
  int EnableAFRingingControlSet(uint8_t on) override;
  int EnableAFRingingControlGet(uint8_t* on) override;

  int ApsBottomEndStopGet() const { return clamp.bottom; }
  int ApsTopEndStopGet() const { return clamp.top; }

  // The model state that the lens controller sets; the model only reads it.
  float oisBlend = 0.0f;       // between the neutral and the macro interaction sets
  uint8_t breakpointFlag = 0;  // move the em-coupling breakpoints with gravity
  uint8_t applyEstimate = 0;   // take the z-offset estimate off the linear position
  float estimatorOffset = 0.0f;
  float secondZOffset = 0.0f;
  uint8_t optionFlags[2] = {};  // from the record's option bits, for the lens controller

 protected:
  static constexpr uint32_t kLandingNs = 16666000;
  static constexpr uint32_t kWakeNs = 1000000;

  /// Register 0x03, or the deprecated-hardware line for a chip whose revision reads 0.
  void DacWrite(uint16_t dac) override;
  void StandbyRegisters() override;
  void RegisterQueue(uint8_t reg, uint16_t value);
  uint32_t Send();
  void RegisterSend(uint8_t reg, uint16_t value) {
    RegisterQueue(reg, value);
    Send();
  }
  void updateAFDACLimits();
  uint16_t GravityClamped(uint16_t dac) const;
  /// A closed-loop move's DAC, clamped, and the position that it stands for.
  void DriveTo(int position, int modelPosition, bool openLoop, bool alwaysWrite, int* out);
  float Sensitivity() const { return record.vcmSensitivity; }
  /// A target held between the calibrated end stops, when the module has them.
  int32_t EndStopClamped(int32_t position) const;
  /// Where the lens rests without current at the present gravity, um x 256.
  int32_t RestPosition() const;

  // Position model.
  float APSDeltaGetOisInterOffset(float x, float y);
  float CouplingSlope(float dac, float lo, float hi) const;
  void BreakpointsReset(float gz);
  /// The estimate of the stored reading, without a bus read and without stabiliser offsets.
  int Evaluate();
  void ApsCalculateLinearRange(float* zEb, float* zEt, float* sb, float* st);
  void ApsGetNeutralPosition();
  static bool RecordUsable(const sApsCalData& record);
  float PolyMaPerUm(float x) const;
  float PolyUmPerMa(float i) const;
  float PolyUmPerMaSlope(float i) const;
  void InfoCalibration() const;

  // Chip.
  uint16_t chipId;
  int16_t revisionWord = 0;
  uint8_t supported = 0;
  uint8_t hallBuffer[6] = {};
  int32_t coilReadCount = 0;
  float DAC_PER_mA = 7.3107143f;
  float mA_PER_DAC = 0.13678554f;
  uint16_t gravityLimitInf = 0;
  uint16_t gravityLimitMac = kDacTop;
  uint16_t deltaInfMax = 0;
  uint16_t deltaMacMax = kDacTop;
  float currentGravityZ = -1.0f;
  uint16_t afeGainReg = 0;
  uint16_t apsCurrentBiasReg = 0;
  uint16_t afeOffsetReg = 0;
  uint16_t afeOffsetRegC = 0;
  int32_t lastDrivePosition = kDacZero;
  uint16_t maxHWPosLimited = kDacTop;
  int32_t macroLimitingMode = 0;
  uint8_t isrcActive = 1;
  uint8_t ringingControlEnabled = 1;
  uint8_t isrcRequested = 1;
  uint16_t velocityTargetDac = kDacZero;

  // Position sensing.
  sApsCalData record{};
  uint8_t recordSet = 0;
  int16_t b1 = 0;
  int16_t b2 = 0;
  uint8_t bzCompensation = 1;
  uint8_t oisInteraction = 1;
  float lastCorrected = 0.0f;
  float oisNeutral[2] = {};
  int32_t meta[14] = {};
  int32_t coilResistance = 0;
  int32_t coilTemperature = 0;
  int32_t measuredPosition = 0;
  int32_t linearPosition = 0;
  int32_t olExpected = 0;
  int16_t estimateDac = 0;
  int32_t secondOrder = 0;
  int32_t linearTop = 0;
  int32_t linearBottom = 0;
  int32_t dualHeightN = 0;
  int32_t dualHeightM = 0;
  float endStopOffset = 0.0f;
  float endStopOffsetReference = 0.0f;
  uint8_t rawOffsetFlag = 0;
  int32_t rawOffset[2] = {};
  int32_t focusOffset = 0;
  int32_t pfl = 0;
  int32_t pflOffset = 0;
  int32_t pflOffsetNvm = 0;
  int32_t pflCorrection = 0;
  int32_t zOffset = 0;
  uint8_t newFocusOffset = 0;
  int16_t sysOffsetW = 0;
  int16_t sysOffsetE = 0;
  float sysTemperature = 0.0f;
  int32_t bottomEndStop = 0;
  int32_t infinityFocus = 0;
  uint16_t linearDacTop = 0;
  uint16_t linearDacBottom = 0;
  float zAtLinearTop = 0.0f;
  float zAtLinearBottom = 0.0f;
  int32_t zLinBottom = 0;
  int32_t zLinTop = 0;
  int32_t zApsBottom = 0;
  int32_t zApsTop = 0;
  float slopeBottom = 1.0f;
  float slopeTop = 1.0f;
  float breakpoints[2][2] = {{660, 1900}, {660, 1900}};
  float gravitySagDac = 0.0f;
  uint8_t regionFlag = 0;
  float zOffsetEstimate = 0.0f;
  int32_t lastObjectDistance = 0;
  int32_t lastOpticalPosition = 0;
  float lastBTerm = 0.0f;
  float lastOisOffset = 0.0f;
  float lastEmOffset = 0.0f;
  float lastCouplingOffset = 0.0f;
  float lastCompensated = 0.0f;

  // The velocity filter of the open-loop moves.
  struct VelocityFilter {
    int32_t counter = 0;
    float previousInput = 0.0f;
    float previousOutput = 0.0f;
    float velocity = 0.0f;
    float previousMeasured = 0.0f;
  } velocity;

  // The learned end-stop clamp.
  struct EndStopClamp {
    float model = 0.0f;
    int32_t previousDrive = 0;
    int32_t outputs[2] = {};
    int32_t settle = 0;
    int32_t threshold = 60;
    int32_t retries = 0;
    int32_t retryLimit = 0;
    int32_t retryStep = 60;
    int32_t learnCount = 0;
    float error = 0.0f;
    float errorMin = 0.0f;
    float errorMax = 0.0f;
    uint8_t small = 0;
    uint8_t previousSmall = 0;
    int32_t bottom = -25600;
    int32_t top = 115200;
    uint8_t bottomOpen = 1;
    uint8_t topOpen = 1;
    float a = 0.1367f;
    float b = 0.7267f;
  } clamp;
};

}  // namespace irisk
