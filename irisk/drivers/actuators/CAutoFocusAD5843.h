// The AD5843 camera-module controller: three voice-coil axes, focus and the two stabilisation axes
// X and Y, with a Hall pair on the stabiliser and a second pair on the focus axis, reported in a
// 9-byte status frame. It has no servo loop of its own: the lens controllers close every loop
// through the drive codes. It answers on three consecutive bus addresses: the register port (0x3C,
// or 0x1C in the alternative set), the stream port after it, which gives the status frame and takes
// the 3-byte stabilisation drive, and a third that is not used. The second of the stabilisation
// probes.
//
// The driver is spread over files: the chip (CAutoFocusAD5843.cpp: probe, bring-up, control and
// thermal status, PWM, the focus drive path, the status frame), the stabilisation drive, model and
// moves (…Ois.cpp), the focus calibration, limits, gravity and offsets (…Model.cpp), the estimate,
// moves, end-stop clamp and optics (…Moves.cpp) and the dump (…Info.cpp). The difference focus
// model, the open-loop stabilisation model, the ringing control, standby, landing and wake are
// CAutoFocusDeltaModel's; what this chip does otherwise is overridden here.
//
// Units: focus codes -1023..1023 about DAC 1024; stabilisation positions micrometres x 256; drive
// codes signed 11-bit; Hall values signed 12-bit. Registers are 16 bits behind an 8-bit address,
// most significant byte first.
#pragma once

#include <cstdint>

#include "irisk/drivers/actuators/CAutoFocusDeltaModel.h"

namespace irisk {

class CAutoFocusAD5843 : public CAutoFocusDeltaModel {
 public:
  /// The driver when register 0x00 at 0x3C, or else at 0x1C, reads xx 04; null otherwise.
  static CDeviceDriverPeripheral* IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* parent, const void* info,
                                             uint32_t position);
  /// `address` is the register port; `alternate` selects the 0x1C set.
  CAutoFocusAD5843(const char* name, vrm::CObject* parent, CSMBusController* bus, uint32_t address,
                   bool alternate);
  /// Parks the focus at no current unless it is in standby already.
  ~CAutoFocusAD5843() override;

  /// The model's dump, then 50 ticks for the last lines to drain.
  void Info() const override;
  uint64_t IDGet() const override { return 0x5843; }
  /// The bring-up: the chip reset, its revision, the control word and set-up registers, the Hall
  /// trims, the biases that are off. The status of the trims' trigger, or of the bias write.
  int Reset() override;
  int Start() override;
  int ControlRegSet() override;
  /// Module 0x19 version 0x11 only: the thermal-shutdown bit of 0x28, read when the detection
  /// values stand still, the temperatures run away, or 21 calls have passed without a read.
  int GetThermalShutdownStatus(sAFTSDDetectionVar* var) override;
  /// Takes effect at the next ControlRegSet.
  void ThermalShutdownEnableSet(bool on) override { thermalShutdownEnabled = on ? 1 : 0; }
  /// Degrees C from the status frame's temperature field.
  float GetLensTemperture() override;
  void SetPWM(int8_t oisMode, int8_t afMode) override;
  /// The controller versions of the record are not this chip's.
  uint32_t ControllerVersionGet() override { return kNoControllerVersion; }
  uint32_t ControllerVersionILGet() override { return kNoControllerVersion; }
  uint32_t ControllerVersionInverseDampGet() override { return kNoControllerVersion; }
  /// The lens controllers' feedback: the last estimate's OE-corrected quadratic height.
  int32_t APSGetLastZFeedbackValue() const override { return apsValue[3]; }

  // Focus calibration, limits and gravity.
  void APSCalibrationDataSet(const sApsCalData* record) override;
  void APSGetFocusOffset() override;
  int UpdateZGravity(float g, bool apply) override;
  int ApsGetBzNearEndStop(int16_t* nearStop, int16_t* stop, bool faceUp) override;
  float ApsBzCorrection(float code) override;
  /// A temperature that is no number measures nothing: the offsets stay.
  void SetRecalibratedApsRawOffsetValue(int16_t chW, int16_t chE, float celsius, int16_t code,
                                        int oisX, int oisY, bool sysCfg) override;

  // Focus estimate, moves, clamp and optics.
  void APSDeltaGetPosition(int* z, int oisX, int oisY, float drive, bool readNow,
                           bool fromHalls) override;
  void APSInternalDataGet(CAutoFocusApsMetaDataSample* sample) override;
  void APSMoveToPositionOL(int z, int* drive) override;
  void APSMoveToPositionVelOL(int z, int* drive) override;
  void APSMaintainDACVelOL() override;
  void APSMoveToPosition(int u, int* drive) override;
  /// This chip has no feed-forward move: the closed-loop step alone.
  void APSMoveToPosition(int u, int* drive, int) override { APSMoveToPosition(u, drive); }
  void APSEndStopClampCompute(int target, int drive, int* out) override;
  uint32_t GetNominalEFL() override;
  void GetHyperFocalObjectDistance(int efl, float* k, int* distance) override;
  int APSGetObjectDistance(int v) override;

  // Stabilisation.
  int OisMoveToPosition(int x, int y, int* driveX, int* driveY) override;
  int OisGetPosition(int* x, int* y, bool readNow) override;
  /// The codes go out on the stream port, each held to +-1023 so that it cannot wrap into a drive
  /// of the other sign; the trigger's status.
  int OisSetRawActuatorValue(int16_t x, int16_t y) override;
  int OisGetRawSensorMeasurement(int16_t* x, int16_t* y, bool readNow, int16_t* focus1,
                                 int16_t* focus2) override;
  /// A record whose drive scales or fudge factor are zero, whose coil axes coincide or whose
  /// angles and terms are no numbers is refused (1) and the model in use stays; otherwise the
  /// status of the standby that follows the chip's reset.
  int OisCalibrationDataSet(const sOisCalData* data) override;

  /// The focus drive: a DAC code (1024 no current) to register 0x06 with its ringing control; the
  /// trigger's status. Every call writes, and the last focus code follows even a failed write.
  uint32_t sendBiDirPosition(uint16_t dac);
  /// H and B of modules 0x18 and 0x24 at the position (x, y), from their base copies and linear
  /// terms, each kept near its base value; B's inverse follows.
  void OisUpdateNonlinGains(int32_t x, int32_t y);

 protected:
  uint32_t FocusCodeWrite(int16_t code, bool) override {
    return sendBiDirPosition(static_cast<uint16_t>(code + kZeroCurrentDac));
  }
  /// The paired module's focal length divides by its single-module PFL and chart distance.
  bool ChipApsRecordUsable(const sApsCalData& record) const override;
  /// The focal length at the module temperature, without the offset term.
  int32_t EffectiveEFL() const override;
  void updateAFDACLimits() override;

 private:
  uint16_t ControlWord() const;
  bool TeleOptics() const;
  void HallDecode(int16_t* x, int16_t* y) const;
  void ApsCalculateLinearRange();
  void LinearRangeEnds();
  void OpenLoopRangeCodes();
  /// A move's code written: `raw` limited to the codes (and, with the gravity-window flag, to the
  /// window: `widened` lets a DAC pass within 10 % of it), `currentDac` following, and the drive
  /// value of the code kept for `slope`; the focus write's status, or 0 when `skipSame` finds the
  /// code unchanged.
  uint32_t MoveCodeWrite(int32_t raw, int32_t input, float slope, bool widened, bool skipSame,
                         int* drive);
  float OpenLoopSlope(float e) const;
  float ApsDeltaGetOisInterOffset(float x, float y);
  void ApsLines() const override;
  void OisLines() const override;
  void OffsetLines() const override;

  uint16_t revision = 0;
  uint16_t oisPwmMode = 2;
  uint16_t afPwmMode = 2;
  uint8_t thermalShutdownEnabled = 1;
  uint16_t thermalCheckCount = 0;
  // Modules 0x18 and 0x24: H and B as calibrated, and the linear terms of the cross-axis entries
  // (Hyx, Byx follow y; Hxy, Bxy follow x), the quadratic ones 0.
  float hallToPositionBase[4] = {};
  float driveToPositionBase[4] = {};
  float nonlinearLinear[4] = {};  // Hyx, Byx, Hxy, Bxy
  float nonlinearQuadratic[4] = {};
  // The Bz limits that the calibration left, from which gravity shifts a module of neither set.
  float bzCalibrated[2] = {};
};

}  // namespace irisk
