// What the three-axis actuator drivers of the AD5840, AD5841 and AD5842 share: a bidirectional
// focus coil whose 10-bit code c (512 = no current) becomes the signed drive 2c - 1024, a gravity
// window for that code, the landing at rest and the wake, and two stabilisation coils driven by
// 11-bit words on the chip's streaming port, whose Hall pair the same port reads back.
//
// Units: stabilisation positions are micrometres x 256 (25600 = 100 um); coil drives are signed
// 11-bit codes; Hall readings signed 12-bit values. Delays are nanoseconds.
//
// No lock: the lens-control task is the one caller after the probe, the bus controller serialises
// the transfers, and the asynchronous position read only fills `streamBuffer`.
#pragma once

#include <cstdint>

#include "irisk/bases/COisDevice.h"
#include "irisk/records/lens_calibration.h"

namespace irisk {

class CAutoFocusAD584x : public COisDevice {
 public:
  /// What differs between the chips on the shared paths.
  struct sChip {
    uint8_t address;        // the 16-bit registers
    uint8_t streamAddress;  // drive words out, sensor frames in
    int16_t axisLimit;      // per-axis drive without boost
    int16_t saturation;     // per-axis drive above which the coils count as saturated
    bool boost;             // TorviBoostEnable widens both to +-1023
  };

  static constexpr uint16_t kRestCode = 512;
  static constexpr uint32_t kLandingNs = 33333000;
  static constexpr int32_t kPositionLimit = 128000;  // 500 um
  static constexpr int16_t kDriveLimit = 1023;

  /// The code of a logical position, held in the gravity window (or the hold code while focus is
  /// disabled), sent; 0.
  int MoveToPosition(uint16_t position) override;
  /// Limits whose minimum lies above the maximum are refused; the window is recomputed.
  int FocusLimitsSet(uint16_t min, uint16_t max) override;
  uint32_t SettlingTimeGet() override { return 30000; }
  void SoftwareSlewRateControlConfigGet(CAutoFocusSoftwareSlewRateConfigGet* config,
                                        bool up) override;
  /// One call: the coil back to rest; 1.
  int InfinityToStandby(uint32_t* delay) override;
  uint32_t InfinityToStandbyDelayGet() override { return kLandingNs; }
  /// 0 while the wake still moves the coil to the lower end, then 1.
  int StandbyToInfinity(uint32_t* delay) override;
  uint32_t StandbyToInfinityDelayGet() override { return kLandingNs; }
  /// Gravity along the optical axis in g; an accelerating module's reading is held to +-1 and one
  /// that is no number is ignored. 0.
  int UpdateZGravity(float gravityZ, bool apply) override;
  void FocusDACLimitingEnable(bool on) override;

  int OisMoveToPosition(int x, int y, int* appliedX, int* appliedY) override;
  int OisGetLastDriveValue(int* x, int* y) override;
  int OisGetRawActuatorValue(int16_t* x, int16_t* y) override;
  int OisGetActuatorIsSaturated() override;
  uint16_t OisGetMeanTorviCurrent() override;
  int OisStandby() override;
  /// Both codes are held to +-1023 before they are packed: a wider one would wrap into a drive of
  /// the other sign. The trigger's status.
  int OisSetRawActuatorValue(int16_t x, int16_t y) override;
  int OisCalibrationDataGet(sOisCalData* data) override;
  int OisPositionConstrained(int&, int&) override { return 0; }
  void OisEndstopLimitsGet(int* px, int* nx, int* py, int* ny, bool limited, bool video) override;

 protected:
  CAutoFocusAD584x(const char* name, vrm::CObject* parent, CSMBusController* bus,
                   const sChip& chip);

  /// Puts a focus code on the chip: the chip's own write of 2c - 1024.
  virtual void FocusCodeSend(uint16_t code) = 0;
  /// The window that the gravity limits open up to at full tilt, from the limits.
  virtual void BaseWindowCompute() = 0;
  /// Whether this revision takes stabilisation drives; otherwise the deprecated-hardware line.
  virtual bool DriveWritable() const = 0;
  /// Bits 7-6 of the drive word's first byte.
  virtual uint8_t DriveModeBits() const { return static_cast<uint8_t>(pwmMode1 & 3); }
  /// The slew record's largest step.
  virtual uint16_t SlewMaxStep() const { return 255; }
  /// Whether the gravity window follows a new value now.
  virtual bool GravityFollows(float gravityZ) const {
    return gravityZ != currentGravityZ && focusEnabled != 0;
  }

  uint16_t GravityClamped(int32_t code) const;
  /// The coil back to rest unless it is there, while not in standby; then standby.
  void Rest();
  void RegisterQueue(uint8_t reg, uint16_t value);
  uint32_t Send();
  /// Two bytes of a register, first byte high: the read's status.
  uint32_t RegisterRead(uint8_t reg, uint16_t* value);
  /// Both stabilisation Hall readings of the stream buffer, sign-extended from 12 bits.
  void HallDecode(int16_t* h1, int16_t* h2) const;
  /// Whether a stabilisation record gives finite matrices, scales and drives: its angles and
  /// fudge factor finite, its coil axes apart and its drive scales and `hToMicrons` not zero
  /// (with the first formula `emCoupling` too). The error line says which record was refused.
  bool OisRecordUsable(const sOisCalData& cal, bool firstFormula) const;
  /// The AD5841's and AD5842's intake of a stabilisation record, unless it is refused (false):
  /// the first formula's position and coupling scales (the drive scales times `boostScale`), the
  /// stops, and the ringing control of actuator 1 or 2 (`arc1`, `arc2`; 0 for any other).
  bool LaterCalibrationTake(const sOisCalData* data, float boostScale, uint8_t actuator,
                            uint16_t arc1, uint16_t arc2);
  /// 256 x sin(theta0 - theta1) of the coil axes.
  void AxisDeterminantCompute();
  /// Each limited stop the calibrated one moved 35 um toward zero, or 175 um when the calibrated
  /// one lies beyond 210 um; one that would cross zero stops at zero.
  void StopsLimit();
  /// The AD5841's and AD5842's position from their Hall pair: by the first formula's scales, or
  /// by the second's, less the field of the drive that each chip couples into each reading.
  void LaterPosition(int16_t h1, int16_t h2, int16_t second1, int16_t second2, int* x,
                     int* y) const;
  /// A position, clamped to +-500 um and truncated.
  static int32_t PositionClamped(float value);
  void CalibrationLines() const;

  const sChip& chip;
  uint16_t targetDac = kRestCode;
  uint16_t gravityLimitInf = 0;
  uint16_t gravityLimitMac = 1023;
  uint16_t gravityBaseInf = 0;
  uint16_t gravityBaseMac = 1023;
  float currentGravityZ = -1.0f;
  uint16_t chipRevision = 0;
  uint32_t readCount = 0;
  uint8_t streamBuffer[6] = {};
  int16_t rawDriveX = 0;
  int16_t rawDriveY = 0;
  int16_t meanDriveX = 0;
  int16_t meanDriveY = 0;
  int16_t driveLimit = 2046;  // budget for |x| + |y|
  float axisDeterminant = -256.0f;
  int32_t lastDriveX = 0;
  int32_t lastDriveY = 0;
  // The hard stops as calibrated, and limited for use.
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
  uint8_t boostEnabled = 0;
  int16_t micronsToBScaled[2] = {2886, 2907};
  float posScale[2] = {43.55187f, 43.55187f};
  float couplingScale[2] = {0.00095451f, 0.00096134f};
  uint8_t focusEnabled = 1;
  uint16_t holdDac = kRestCode;
  uint16_t arcRegister = 0;
  uint16_t pwmMode1 = 2;  // goes with the stabilisation drive
  uint16_t pwmMode2 = 2;  // goes with the focus code
  sOisCalData oisCal{};
};

}  // namespace irisk
