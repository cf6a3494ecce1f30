// The focus model of the controllers whose focus axis is a voice coil sensed by a Hall pair and
// read as one difference value (the AD5844, and the AD5843 built on the same model): the module's
// `sApsCalData` turned into the chip's register values, an open-loop model between coil current
// and height, the neutral position and gravity sag, the DAC, gravity and Bz limits, the search and
// linear ranges, the focus offset and focal length, the position estimate with its temperature and
// interaction corrections, the moves, the learned end-stop clamp and the optics.
//
// What the chips do differently is data (`sModelChip`: module sets, which record fields a chip
// reads, its frame, ringing-control register and bias bits) or a small override: the focus write
// path, the record's chip-specific divisors, the DAC limits' focal length, whether the focus inner
// loop is closed, and the interaction registers. Both chips answer on the same three ports, drive
// their stabilisation coils in the open loop by the same model of the module's `sOisCalData`
// (Hall readings to position, coil drives to position and back, the travel limits, the drive
// budget and the drive trackers), and share their ringing control, biases, standby, landing and
// wake.
//
// The model is spread over files: the calibration, limits, gravity and offsets
// (CAutoFocusDeltaModel.cpp), the estimate, the interaction terms, the open-loop model and the
// optics (…Estimate.cpp), the moves with the end-stop clamp (…Moves.cpp), the stabilisation model
// (…Ois.cpp), the bus side and probe (…Chip.cpp), the chip control (…Control.cpp) and the dump
// (…Info.cpp).
//
// Units: heights micrometres x 256 (24.8) in the integer members, micrometres in the floats;
// DAC codes 11-bit, 1024 no current, a focus code being DAC - 1024 within -1023..1023; K codes a
// mA; focal lengths mm x 65536; gravity along the lens axis in g, +1 face up.
//
// No lock: one lens-control task calls the model of a device; the calibration and the offset
// recalibration write the status frame and the module temperature with stored readings, so they
// must not overlap that device's focus loop.
#pragma once

#include <cstdint>

#include "irisk/bases/COisDevice.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/lens_calibration.h"
#include "vrm/port/kernel.h"

namespace irisk {

class CAutoFocusDeltaModel : public COisDevice {
 public:
  /// What differs between the chips that share the model.
  struct sModelChip {
    /// The dump's headings of the stabilisation and the focus records.
    const char* oisHeading;
    const char* apsHeading;
    /// The dump prints an end stop's flag as learned (1 once learned) rather than as armed.
    bool clampFlagsLearned;
    const uint8_t* wideModules;
    uint8_t wideCount;
    const uint8_t* teleModules;
    uint8_t teleCount;
    /// The neutral position is the height cubic's constant when the record gives that cubic.
    bool neutralFromHeightCubic;
    /// `apsModeFlag1` makes the top stop the bottom-stop offset's reference.
    bool topStopReference;
    /// The status frame that the stream port gives.
    uint8_t frameBytes;
    /// The ringing-control register: bits 9-8 the mode, the low byte the timing.
    uint8_t arcRegister;
    /// The control word's bias bits of the focus and the stabilisation sensors.
    uint16_t apsBiasBits;
    uint16_t oisBiasBits;
    /// The dump's distortion lines: what the record's EFL temperature coefficient and the
    /// dynamic-distortion factors are divided by, and whether the EFL delta's offset is shown.
    float eflCoefficientDivisor;
    float distortionDivisor;
    bool eflDeltaOffsetLine;
  };

  static constexpr uint8_t kPrimaryAddress = 0x3C;    // the register port; the stream port next
  static constexpr uint8_t kAlternateAddress = 0x1C;  // the alternative set
  static constexpr uint32_t kBusTimeout = 0x7FFFFFFF;
  static constexpr uint32_t kLandingNs = 33333000;
  static constexpr uint8_t kControlRegister = 0x02;

  static constexpr float kCodesPerMa = 6.8233333f;  // K
  static constexpr float kMaPerCode = 0.14655593f;
  static constexpr uint16_t kZeroCurrentDac = 1024;
  static constexpr uint16_t kTopDac = 2047;
  static constexpr int16_t kCodeLimit = 1023;
  static constexpr int32_t kDefaultGravitySag = 11008;  // 43 um
  // The velocity moves' first-order filter of the target, the velocity estimate's decay, and the
  // count of calls from which the velocity term acts.
  static constexpr float kFilterInput = 0.11216024f;
  static constexpr float kFilterFeedback = 0.7756795f;
  static constexpr float kVelocityDecay = 0.04321f;
  static constexpr int16_t kVelocityStart = 4;

  /// x limited to -1023..1023.
  static int16_t ClampCode(int32_t x);
  static int16_t ClampCode(float x);

  // Calibration, limits and gravity.
  /// A record whose divisors are zero or whose model floats are no numbers is refused with an
  /// error line, and the model in use stays.
  void APSCalibrationDataSet(const sApsCalData* record) override;
  void APSCalibrationDataGet(sApsCalData* record) override;
  uint32_t ControllerVersionGet() override;
  uint32_t ControllerVersionILGet() override;
  uint32_t ControllerVersionInverseDampGet() override;
  void APSGetFocusOffset() override;
  uint32_t GetNominalEFL() override;
  void UseNominalEFL() override;
  void SetEFLTemperatureCoe(float coefficient) override { eflTemperatureCoefficient = coefficient; }
  void FocusLimitsGet(uint16_t* inf, uint16_t* mac) const override;
  /// 10-bit limits; a minimum above the maximum is refused and the old limits stay.
  int FocusLimitsSet(uint16_t inf, uint16_t mac) override;
  /// 11-bit limits; a minimum above the maximum is refused and the old limits stay.
  int NativeFocusLimitsSet(uint16_t inf, uint16_t mac) override;
  void NativeFocusLimitsGet(uint16_t* inf, uint16_t* mac, uint16_t* bits) const override;
  uint32_t NativeDacUnitsGet() const override { return 11; }
  void FocusDACLimitingEnable(bool on) override;
  void FocusMacroLimitingMode(uint32_t mode) override;
  int FocusEnable(bool on, uint16_t dac) override;
  /// An accelerating module's reading is held to +-1 and one that is no number is ignored.
  int UpdateZGravity(float g, bool apply) override;
  void ApsGetGravitySag() override;
  void ApsGetValueAtStops(int16_t* a, int16_t* b, int16_t* c, int16_t* d) override;
  void ApsGetCoilTemp(int* a, int* b) override;
  void APSZulpCalibrationDataGet(float* neutral, float* macro) override;
  void SetAPSRaw(int16_t ch1, int16_t ch2, float celsius) override;
  void SetRecalibratedOffsetValue(int offset, bool absolute) override;
  /// A temperature that is no number measures nothing: the offsets stay.
  void SetRecalibratedApsRawOffsetValue(int16_t chW, int16_t chE, float celsius, int16_t code,
                                        int oisX, int oisY, bool sysCfg) override;
  void ApsSetZOffsetEst(float z) override;
  void ApsSetZOffsetBottomStop(float z) override;
  void ApsGetZOffsetEst(float* a, float* b, float* c) override;
  void ApsGetZOffsetEstBesc(float* total, float* besc, float* withoutSysCfg) override;

  // Estimate, interaction and optics.
  void APSDeltaGetPosition(int* z, int oisX, int oisY, float, bool readNow,
                           bool fromHalls) override;
  void APSDeltaGetTempCorrZ(int* z) override;
  int32_t APSGetLastZFeedbackValue() const override;
  void APSInternalDataGet(CAutoFocusApsMetaDataSample* sample) override;
  void GetOLTargetPosition(int16_t code, int* z, float g) override;
  int GetZGCOLTarget() override;
  void OISGetAFInterOffset(float* x, float* y) override;
  float ApsBzCorrection(float code) override;
  uint32_t ApsGetEFL() override;
  uint32_t ApsGetDDF() override;
  int APSGetOpticalFocusPosition(int z) override;
  int APSGetZEstimateFromDi(int d) override;
  int APSGetObjectDistance(int v) override;
  int APSGetPositionFromObjectDistance(int d) override;
  void GetHyperFocalObjectDistance(int efl, float* k, int* distance) override;
  float GetAFCurrent(int) override { return static_cast<float>(lastFocusCode) * kMaPerCode; }
  void APSGainGet(float* gain) override;

  // Moves and the end-stop clamp.
  int MoveToPosition(uint16_t position) override;
  void MoveToPosition(uint16_t position, uint16_t fraction) override;
  void MoveToPositionVelOL(uint16_t position) override;
  int GetLogicalOLPosFromCurrentDAC() override;
  uint16_t DoZtoOLMapping(uint16_t position) override;
  void APSMoveToPositionOL(int z, int* drive) override;
  void APSMoveToPositionVelOL(int z, int* drive) override;
  void APSMaintainDACVelOL() override;
  void APSMoveToPosition(int u, int* drive) override;
  void APSMoveToPosition(int u, int* drive, int z) override;
  void APSPositionToDAC(int z, int zRef, int16_t* code) override;
  void ApsSetRawActuatorValue(int16_t code) override;
  void ApsSetRawActuatorValueManual(int16_t code) override;
  void APSGetRawActuatorValue(int16_t* code) override;
  void APSGetLastDriveValue(int* drive) override;
  void APSEndStopClampCompute(int target, int drive, int* out) override;
  void setEndStopClampFlag(int mode) override;
  int32_t ApsBottomEndStopGet() const { return clamp.bottom; }
  int32_t ApsTopEndStopGet() const { return clamp.top; }
  int ApsGetBzNearEndStop(int16_t* nearStop, int16_t* stop, bool variant) override;

  /// The diagnostic dump: the focus limits, the stabilisation record, the focus record, the
  /// difference model with its offsets, and the learned end stops, a tick after each line.
  void Info() const override;

  // Chip control.
  /// Standby parks the focus at no current; leaving it makes the chip active.
  int Standby(bool enter) override;
  uint32_t SettlingTimeGet() override { return 30000; }
  void SoftwareSlewRateControlConfigGet(CAutoFocusSoftwareSlewRateConfigGet* out, bool up) override;
  /// One call: the focus parked at no current; 1.
  int InfinityToStandby(uint32_t* delay) override;
  uint32_t InfinityToStandbyDelayGet() override { return kLandingNs; }
  /// 0 while the wake still moves the focus to the lower end of the window, then 1.
  int StandbyToInfinity(uint32_t* delay) override;
  uint32_t StandbyToInfinityDelayGet() override { return kLandingNs; }
  int FocusARCControlSet(uint32_t value) override;
  int ARCOnOff(bool on) override;
  int ARCModeSet(uint32_t mode) override;
  int EnableAFRingingControlSet(uint8_t enable) override;
  int EnableAFRingingControlGet(uint8_t* out) override;
  /// The ringing-control value for a step from `lastCode` to `newCode`: the mode follows the
  /// step's size (up to 3 codes 1, up to 7 2, above 3), and a re-arm request drops back to the
  /// bare timing.
  uint16_t UpdateARCControl(int16_t lastCode, int16_t newCode, uint16_t value);
  /// A bias that is off switched on by a read-modify-write of the control word; the flag stays
  /// clear after a failed read, so that the next call tries again.
  void SetOISBias(bool) override;
  void SetAPSBias(bool) override;
  void ApsGetRawSensorMeasurement(int16_t* focus1, int16_t* focus2, int* coilTemperature,
                                  bool) override;
  /// The stabilisation coils at no drive, and with focus disabled the control word cleared.
  int OisStandby() override;
  /// The actuator's supply switched by the rail's GPIO, when it has one.
  void PowerOn() override;
  void PowerOff() override;
  /// Starts the read of the status frame from the stream port; it completes on the semaphore
  /// that the lens controller handed over. The bus status.
  int OisTriggerPositionRead() override;

  // The stabilisation model in the open loop.
  int OisGetLastDriveValue(int* x, int* y) override;
  void OisGetLastPositionWoFudge(int* x, int* y) override;
  void OisGetPositionWoFudge(int x, int y, int* outX, int* outY) override;
  int OisGetRawActuatorValue(int16_t* x, int16_t* y) override;
  int OisGetActuatorIsSaturated() override;
  uint16_t OisGetMeanTorviCurrent() override;
  int OisTemperatureGet(uint16_t* celsius) override;
  int OisCalibrationDataGet(sOisCalData* data) override;
  int OisPositionConstrained(int&, int&) override { return 0; }
  void TorviBoostEnable(bool on) override { boostEnabled = on ? 1 : 0; }
  void GetNeutralOisPosition(float* x, float* y) override;
  void OisEndstopLimitsGet(int* px, int* nx, int* py, int* ny, bool limited, bool) override;

 protected:
  /// `address` is the register port; the stream port follows it.
  CAutoFocusDeltaModel(const char* name, vrm::CObject* parent, CSMBusController* bus,
                       uint32_t address, const sModelChip& chip);

  // The chip's bus: three consecutive addresses, 16-bit registers behind an 8-bit address on the
  // first, most significant byte first, and the stream port after it.
  /// The identity register 0x00 at `address`, read by a probe: a failed read is taken back from
  /// the bus's error count, as a module without the chip is no bus error.
  static bool IdentityRead(CSMBusController* bus, uint8_t address, uint8_t bytes[2]);
  /// The actuator rail of the camera at `position` switched on for a probe, unless it is on
  /// already: whether the probe switched it (and so switches it off again when it finds nothing).
  static bool ProbeRailOn(uint32_t position, sPowerRailInfo* rails);
  static void ProbeRailOff(const sPowerRailInfo& rails);
  enum class eProbe : uint8_t { kFound, kOtherIdentity, kNoAnswer };
  /// The probe of a chip at 0x3C, or at 0x1C when 0x3C does not answer, with the camera's
  /// actuator rail on: `accept` judges the identity bytes. Unless the chip is found, the rail is
  /// as it was before. `alternate` tells the address set that answered.
  static eProbe ChipProbe(CSMBusController* bus, uint32_t position, bool (*accept)(const uint8_t*),
                          sPowerRailInfo* rails, uint8_t identity[2], bool* alternate);
  uint32_t Queue(uint8_t reg, uint16_t value);
  uint32_t Send();
  /// A register written at once.
  uint32_t Put(uint8_t reg, uint16_t value);
  uint32_t RegisterRead(uint8_t reg, uint16_t* value);
  /// The control word read back with `set` bits set and `keep` bits kept: the read's status when
  /// it fails, nothing then being written, else the trigger's.
  uint32_t ControlRewrite(uint16_t keep, uint16_t set);
  /// The 3-byte stabilisation drive of the stream port: PWM mode in bits 7-6 of the first byte,
  /// bits 10-8 of x and y after it, then the low bytes. The word travels inside the queued
  /// request, so that no buffer of the caller has to outlive the call.
  uint32_t StreamDriveQueue(int16_t x, int16_t y, uint16_t mode);
  /// A fresh frame read at once; a failed read leaves the previous frame whole, one period old.
  void StatusFrameRefresh();
  /// The two 12-bit values of the frame from byte `first`.
  void FramePairDecode(int first, int16_t* a, int16_t* b) const;

  /// The chip's focus write path: `code` -1023..1023; 0 or the bus status that failed.
  virtual uint32_t FocusCodeWrite(int16_t code, bool force) = 0;
  /// Whether the chip's own focus loop holds the lens.
  virtual bool FocusLoopClosed() const { return false; }
  /// Queues one of the interaction terms (0 self, 1 X, 2 Y) to the chip; false where it has none.
  virtual bool InteractionTermQueue(int, int16_t) { return false; }
  /// Sends what was queued; the trigger's status.
  virtual uint32_t InteractionTermsSend() { return 0; }
  /// Puts a focus loop gain on the chip without keeping it as the loop's gain.
  virtual void InnerLoopGainWrite(float) {}

  /// The divisors and numbers of a focus record that only this chip's path uses.
  virtual bool ChipApsRecordUsable(const sApsCalData& record) const = 0;
  /// The height that 16.16 mm of focal length becomes at the module temperature.
  virtual int32_t EffectiveEFL() const;

  bool WideModule() const;
  bool TeleModule() const;

  // The calibration's steps.
  /// The DAC limits of the record, then what follows them on this chip.
  virtual void updateAFDACLimits();
  /// The DAC limits for a lens of `focalMm`; `macroMargin` gives the wide module's margin above a
  /// macro peak close to the top of the scale.
  void DacLimitsCompute(float focalMm, bool macroMargin);
  /// Gravity's steps up to the gravity window and the target held in it: false when nothing more
  /// follows (focus disabled, or the same gravity without a refresh). `g` as taken.
  bool GravityWindowMove(float* g, bool apply);
  /// The focus offset of a paired module, from its single-module PFL and chart, with its focal
  /// length; and that of the charts or the optical offset for any other.
  void FocusOffsetFromPairedPfl();
  void FocusOffsetFromCharts();
  void ApsGetNeutralPosition();
  void ApsCalculateSearchRange();
  void ApsCalculateLinearRange();
  void UpdateBzLimits(float* lo, float* hi) const;
  /// Whether a focus record gives finite chip words, estimates and codes.
  bool ApsRecordUsable(const sApsCalData& record) const;
  /// A usable record kept, with the register values it gives (each when not 0) and its EFL
  /// temperature coefficient, and the bottom-stop offset estimate cleared; false, and nothing
  /// changed, for one that is refused.
  bool RecordTake(const sApsCalData* record);
  /// `SetAPSRaw(ch1, 0, celsius)`, then the estimate of the stored readings.
  void EstimateOf(int16_t ch1, float celsius);
  /// The estimate of the bottom stop's reference reading, at the drive its record gives unless
  /// the record takes it without the coil's own field, with the stabiliser at (oisX, oisY).
  void BottomStopReferenceEstimate(int oisX = 0, int oisY = 0);
  /// The root of A x^2 + B x + C = 0 on the side that B's sign picks; the linear root where the
  /// quadratic term vanishes and the vertex where no real root exists.
  static float QuadraticRoot(float a, float b, float c);
  /// The ringing-control timing of the focus resonance; a resonance whose timing leaves a byte
  /// keeps the timing in use.
  void ArcTimingFromResonance();
  /// The face-up and face-down heights of the bottom stop.
  void BottomStopFacesCompute();

  /// I(z), mA at z um; Z(i), um at i mA; the slope of Z.
  float CurrentAt(float z) const;
  float HeightAt(float i) const;
  float HeightSlopeAt(float i) const;
  /// The secant and tangent slopes of the re-expanded cubic about the neutral position, mA a um.
  float SecantSlope(float p) const;
  float TangentSlope(float p) const;
  /// The zero-current height for the current gravity, 24.8.
  int32_t ZeroCurrentHeight() const;
  /// A height clamped to the calibrated stops when the record gives a top stop.
  int32_t StopClamped(int32_t z) const;
  uint16_t GravityClamped(int32_t dac) const;
  /// The velocity moves' filter of the target, one step: its output.
  float TargetFilterStep(float input);
  /// The raw-offset recalibration's input kept, the neutral stabilisation position set aside and
  /// the self-interaction term as the record's bottom-stop reading takes it; and at its end the
  /// offsets it measured: the end-stop offset w - u (also the system configuration's with
  /// `sysCfg`), the interaction terms back on, the neutral position back.
  void RawOffsetsTake(int16_t chW, int16_t chE, float celsius, int oisX, int oisY);
  void RawOffsetsApply(float u, float w, bool sysCfg);
  /// Writes `code` and keeps `currentDac` and the last drive for `slope`; the write's status.
  uint32_t DriveCodeWrite(float raw, float slope, int* drive);
  /// The interaction coefficients k1..k5 at the present height between the dual heights, which
  /// also sets the interaction ratio; false when the record has no macro-height terms.
  bool InteractionCoefficients(float k[5]);
  float ApsDeltaGetOisPositionInterOffset(float x, float y, bool write);
  float ApsDeltaGetSelfAFInterOffset(bool write, float code, float lo, float hi);
  float BzCoefficient(float code, float lo, float hi, float atLo, float atHi) const;
  void OffsetsSave();
  void OffsetsRestore();
  /// The learned clamp's filter, learning and output for a target `t` already limited as the
  /// chip wants it; with the clamp off, `t`.
  int32_t EndStopClampStep(int32_t t, int drive);

  // The stabilisation model.
  /// Whether a stabilisation record gives finite matrices: its drive scales and fudge factor not
  /// zero, its angles finite and its coil axes apart.
  bool OisDriveRecordUsable(const sOisCalData& cal) const;
  /// H and B from the record's angles and scales, B's numerator `driveNumerator` (65536; the
  /// placeholders take 256), then B's inverse.
  void MatricesFromCalibration(float driveNumerator);
  void DriveModelUpdate();
  /// The travel limits of the record, 35 um inside the hard stops (at most 175 um from centre), or
  /// the contact stops less their margin; a limit that would cross zero stops at zero.
  void StopsLimit();
  /// The coil codes for a position in the open loop: each held to +-784 (+-1023 with boost), both
  /// scaled into the drive budget.
  void OpenLoopCodes(int x, int y, int16_t* cx, int16_t* cy) const;
  /// The position that the last drive codes give, kept as the last drive.
  void LastDriveUpdate(int* x, int* y);
  /// Each tracker a step toward 8 x the magnitude of its requested drive.
  void DriveTrackersStep();
  /// The Hall pair (less the coils' own fields) less the focus coil's field and the neutral
  /// readings: the offsets that H takes to a position.
  void HallResidual(double hx, double hy, float* rx, float* ry);
  /// H applied to the Hall residual, each axis held to +-500 um.
  void HallPosition(float rx, float ry, int* x, int* y) const;
  /// The neutral stabilisation position of the record, um.
  void NeutralOisCompute();
  static int32_t PositionClamped(float value);

  // The dump's sections: the chip's own, then those of the model (`learned` prints a stop once
  // learned, else armed).
  virtual void OisLines() const = 0;
  virtual void ApsLines() const = 0;
  void DistortionLines() const;
  virtual void OffsetLines() const = 0;
  void LimitLines() const;
  /// The stabilisation record from its scales to its focus-coil coupling, and from its fudge
  /// factor to the focus actuator's identity.
  void OisRecordLines() const;
  void OisRecordTailLines() const;
  void DeltaModelLines() const;
  /// The linear range's measured ends, the stop codes, the offset estimates and the open-loop
  /// heights of the DAC limits.
  void StopAndOffsetLines() const;
  void ClampLines(bool learned) const;
  static constexpr const char* kStars =
      "*********************************************************\n";
  static double F(float value) { return static_cast<double>(value); }
  static double Um(int32_t fixed8) { return fixed8 / 256.0; }
  static double Mm(int32_t fixed16) { return fixed16 / 65536.0; }
  /// One line of the dump, then a tick for the output to drain.
  template <typename... Arguments>
  void Line(const char* format, Arguments... arguments) const {
    InfoPrint(format, arguments...);
    vrm::os::TaskDelay(1);
  }

  const sModelChip& model;
  const uint8_t registerPort;
  const uint8_t streamPort;
  const uint8_t thirdAddress;  // answers, but nothing uses it
  sApsCalData apsCal{};
  sOisCalData oisCal{};

  // Chip register values that the calibration may replace.
  uint16_t afeGainValue = 0x06E4;
  uint16_t apsBiasValue = 0x0C0C;
  uint16_t afeOffsetValue = 0;
  uint16_t oisBiasValue = 0x2121;
  uint32_t focusSensorScale = 0;  // 20 bits
  uint32_t zGainWord = 61830;
  uint16_t arcTiming = 0x9F;
  uint16_t arcMode = 1;
  uint16_t arcValue = 0x019F;
  uint8_t arcActive = 1;
  uint8_t ringingControlEnabled = 1;
  uint8_t arcRequested = 1;
  uint8_t oisBiasOn = 1;
  uint8_t apsBiasOn = 1;

  // Limits and gravity.
  uint16_t upperHWLimit = kTopDac;
  uint32_t macroLimitingMode = 1;
  uint16_t gravityLimitLower = 0;
  uint16_t gravityLimitUpper = kTopDac;
  uint16_t dacLimitLower = 0;
  uint16_t dacLimitUpper = kTopDac;
  int32_t targetDac = kZeroCurrentDac;  // may lie beyond the window
  float currentGravity = -1.0f;
  uint8_t gravitySeen = 0;
  uint8_t focusEnabled = 1;
  uint16_t fixedDac = kZeroCurrentDac;
  float bzLimitLower = 0.0f;
  float bzLimitUpper = 0.0f;
  float bzEffectiveLower = 0.0f;
  float bzEffectiveUpper = 0.0f;
  uint8_t endStopDacOption = 1;
  float sagSpan = 0.0f;
  float gainScale = 1.0f;
  uint8_t focusHallSign = 1;

  // The status frame of the chip's stream port: the stabilisation pair, the focus pair, the
  // temperature. Stored readings are written into it to be evaluated.
  uint8_t statusFrame[14] = {};

  // The model's quantities.
  int32_t neutralZ = static_cast<int32_t>(kDefaultNeutralPosition);
  float cubicD[4] = {};  // I expanded about the neutral position
  int32_t dualHeightN = 0;
  int32_t dualHeightM = 0;
  int32_t linearBottom = 5120;
  int32_t linearTop = 56320;
  int32_t gcolBottom = 5120;
  int32_t gcolTop = 56320;
  int32_t m_zInfDown = 5120;
  int32_t m_zMacroUp = 56320;
  int32_t m_zInfUp = 0;
  int16_t olRangeCode[2] = {};
  float olRangePosition[2] = {};  // 24.8 held as floats
  int32_t bottomStopPosition = 0;
  int32_t infinityFocusPosition = 0;
  int32_t focusOffset = 0;
  int32_t nvmOffset = 0;
  int32_t pflCorrection = 0;
  int32_t zOffset = 0;
  uint8_t recalibrated = 0;
  float eflTemperatureCoefficient = 1.07f;
  float endStopOffset = 0.0f;
  float endStopOffsetSaved = 0.0f;
  float sysCfgOffset = 0.0f;
  int16_t rawOffsetW = 0;
  int16_t rawOffsetE = 0;
  float rawOffsetTemperature = 0.0f;
  uint8_t rawOffsetFlag = 0;
  int32_t linearZLinBottom = 0;
  int32_t linearZLinTop = 0;
  int32_t linearZApsBottom = 0;
  int32_t linearZApsTop = 0;
  int32_t bottomEndStopZeLin = 0;
  int32_t m_TopStopZLinFaceUp = 0;
  float m_bottomZLinFaceDown = 0.0f;
  float m_bottomZLinFaceUp = 0.0f;
  float linearRatio[2] = {1.0f, 1.0f};
  float oeOffset = 0.0f;
  uint8_t oeValid = 0;
  float bescOffset = 0.0f;
  uint8_t bescValid = 0;
  int32_t offsetEstimateUsed = 0;
  int32_t offsetStatus = 0;
  float oeOffsetSaved = 0.0f;
  float offsetEstimateSaved = 0.0f;  // the base's, which the estimate subtracts
  uint8_t oisInteractionOn = 1;
  uint8_t selfInteractionOn = 1;
  uint8_t hybridOn = 0;
  uint8_t clampAdaptationOn = 0;
  uint8_t hybridValid = 0;
  float hybridBotAps = 0.0f;
  float hybridBotC0 = 0.0f;
  float hybridBotC1 = 0.0f;
  float hybridTopAps = 0.0f;
  float hybridTopC0 = 0.0f;
  float hybridTopC1 = 0.0f;
  float ilGainChangeC0 = 0.0f;
  float ilGainChangeC1 = 0.0f;
  float innerLoopGain = 0.0f;  // the last gain given to the focus inner loop
  int32_t coilTemperature[2] = {};

  // The last estimate.
  float tempCorrected = 0.0f;
  int32_t quadraticPosition = 0;
  int32_t linearisedPosition = 0;
  int32_t olExpectedPosition = 0;
  int32_t positionUsed = 0;
  int16_t estimateDac = 0;
  float interactionRatio = 0.0f;
  int32_t metadata[14] = {};

  // The focus drive.
  int16_t lastFocusCode = 0;
  int32_t lastDriveValue = 0;
  int16_t interactionTerm[3] = {};  // self, X, Y as last written
  int32_t afInterOffset[2] = {};
  uint8_t arcRearm = 0;
  uint16_t olFlag = 0;

  // The velocity moves.
  int16_t velocityTargetCode = 0;
  float velocityInput = 0.0f;
  float velocityOutput = 0.0f;
  int16_t velocityCount = 0;
  float velocity = 0.0f;
  float velocityPosition = 0.0f;

  // The learned end-stop clamp.
  struct sEndStopClamp {
    int32_t bottom = -25600;  // -100 um
    int32_t top = 115200;     // 450 um
    uint8_t bottomArmed = 1;
    uint8_t topArmed = 1;
    float a0 = 0.1367f;
    float a1 = 0.7267f;
    float filtered = 0.0f;
    int32_t previousDrive = 0;
    int32_t previousOutput = 0;
    int32_t outputBefore = 0;
    float error = 0.0f;
    float errorMin = 0.0f;
    float errorMax = 0.0f;
    uint16_t count = 0;
    uint16_t countLimit = 60;
    uint16_t rearmCount = 0;
    uint16_t rearmLimit = 0;
    int32_t rearmBase = 60;
    uint8_t small = 0;
    uint8_t previousSmall = 0;
  } clamp;
  int32_t lastTarget = 0;

  // The stabilisation model: the codes last asked for and their trackers, the matrices (H: Hall
  // codes to 24.8 um; B: drive codes to 24.8 um, and its inverse), the travel limits.
  int16_t rawDriveX = 0;
  int16_t rawDriveY = 0;
  int16_t meanDriveX = 0;
  int16_t meanDriveY = 0;
  int16_t micronsToBScaled[2] = {};
  int16_t driveLimit = 2046;  // budget for |x| + |y|
  uint8_t boostEnabled = 0;
  float hallToPosition[4] = {};
  float driveToPosition[4] = {};
  float axisDeterminant = 0.0f;
  float positionToDrive[4] = {};
  union {
    struct {
      int32_t rawStopPX, rawStopNX, rawStopPY, rawStopNY;
    };
    int32_t rawStops[4] = {25600, -25600, 25600, -25600};
  };
  union {
    struct {
      int32_t limitedStopPX, limitedStopNX, limitedStopPY, limitedStopNY;
    };
    int32_t limitedStops[4] = {25600, -25600, 25600, -25600};
  };
  int32_t lastDriveX = 0;
  int32_t lastDriveY = 0;
  int32_t lastPositionWoFudgeX = 0;
  int32_t lastPositionWoFudgeY = 0;
  float neutralOisX = 0.0f;  // um
  float neutralOisY = 0.0f;
  float neutralOisSaved[2] = {};
};

}  // namespace irisk
