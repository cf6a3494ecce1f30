// The lens controller's commands: their identifiers and the records that carry them from a caller's
// task to the lens controller's task. Every record opens with the channel and the posted flag; its
// body starts at byte 16, and a query's answer comes back in the same body.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/records/lens_calibration_results.h"
#include "irisk/records/lens_control.h"

namespace irisk {

enum eLCCommand : uint32_t {
  kLCCmdReset = 0,
  kLCCmdSetupLensDevice = 1,
  kLCCmdPropertyWrite = 2,
  kLCCmdPropertyRead = 3,
  kLCCmdOisRunModeSet = 10,
  kLCCmdOisRunModeGet = 11,
  kLCCmdOisPositionSet = 12,
  kLCCmdOisPositionGet = 13,
  kLCCmdOisActuatorSet = 14,
  kLCCmdOisActuatorGet = 15,
  kLCCmdOisBoostModeSet = 16,
  kLCCmdOisBoostModeGet = 17,
  kLCCmdOisAfeOn = 18,
  kLCCmdOisTemperatureGet = 19,
  kLCCmdOisEndstopGet = 20,
  kLCCmdOisActivePreviewLimit = 21,
  kLCCmdLensTemperatureGet = 22,
  kLCCmdApsRunModeSet = 23,
  kLCCmdApsRunModeGet = 24,
  kLCCmdApsRunModeInUseGet = 25,
  kLCCmdApsPositionSet = 26,
  kLCCmdApsPositionGet = 27,
  kLCCmdApsActuatorSet = 28,
  kLCCmdApsActuatorGet = 29,
  kLCCmdPwmModeSet = 30,
  kLCCmdApsAfeOn = 31,
  kLCCmdApsDistanceSet = 32,
  kLCCmdApsDistanceGet = 33,
  kLCCmdApsGetEfl = 34,
  kLCCmdApsFocusOffsetOverwrite = 35,
  kLCCmdApsReCalSet = 36,
  kLCCmdApsRawOffset = 37,
  kLCCmdAfSearchLimitsSet = 38,
  kLCCmdApsFieldCalibration = 39,
  kLCCmdApsFieldCalibrationSet = 40,
  kLCCmdApsClampingModeSet = 41,
  kLCCmdApsClampingModeGet = 42,
  kLCCmdApsOffsetEstCalibrationSet = 43,
  kLCCmdApsOffsetEstCalibrationGet = 44,
  kLCCmdApsStartupCalibrationGet = 45,
  kLCCmdApsOffsetCorrectionSchemeSet = 46,
  kLCCmdDynamicVoltageEnable = 47,
  kLCCmdDynamicVoltageMarginSet = 48,
  kLCCmdZulpIdentCalibration = 49,
  kLCCmdZulpIdentCalibrationSet = 50,
  kLCCmdAfIdentCalibration = 51,
  kLCCmdAfIdentCalibrationSet = 52,
  kLCCmdApsZulpIntrCalibration = 53,
  kLCCmdApsZulpIntrCalibrationSet = 54,
  kLCCmdZulpEndStopCalibration = 55,
  kLCCmdZulpEndStopCalibrationSet = 56,
  kLCCmdChannelPrepareToStop = 59,
  kLCCmdApsMotionProcessStart = 60,
  kLCCmdOisMotionProcessStart = 61,
  kLCCmdMoveToPosition = 62,
  kLCCmdPflDacFitGet = 63,
  kLCCmdAfRingingControlSet = 64,
  kLCCmdAfRingingControlGet = 65,
  kLCCmdRecover = 66,
  kLCCmdFocusPositionSet = 67,
  kLCCmdSuspend = 68,
  kLCCmdFocusGravityZOverride = 69,
  kLCCmdSpecial2 = 70,  // taken without effect
  kLCCmdSpecial1 = 71,
  kLCCmdLast = 71,
};

/// The head of every lens command record; the body follows it.
struct sLCCmd {
  uint64_t channel;
  uint8_t posted;  // 1 from every posting operation; the task does not read it
  uint8_t reserved[7];
};
ASSERT_SIZE(sLCCmd, 16);

class CAutoFocusDevice;
class COisDevice;
class CImageSensor;

struct sLCCmdSetupLensDevice {
  sLCCmd head;
  CAutoFocusDevice* focus;
  COisDevice* ois;
  CImageSensor* sensor;
  void* context;  // the capture side's state machine, or null
};

struct sLCCmdProperty {
  sLCCmd head;
  uint32_t property;
  uint32_t value;
};

/// One 32-bit word: a run mode, a boost mode, a limit, a distance, a scheme.
struct sLCCmdWord {
  sLCCmd head;
  int32_t value;
};
struct sLCCmdFlag {
  sLCCmd head;
  uint8_t on;
};

struct sLCCmdOisRunModeGet {
  sLCCmd head;
  eLCOpticalImageStabilizationMode mode;
};
struct sLCCmdOisPositionSet {
  sLCCmd head;
  int32_t x;
  int32_t y;
};

/// The lens's X and Y position (Q8 µm) and the last raw Hall pair, sensor 1 in the low half.
struct sLCOisPosition {
  int32_t x;
  int32_t y;
  uint32_t hall;
};
ASSERT_SIZE(sLCOisPosition, 12);
struct sLCCmdOisPositionGet {
  sLCCmd head;
  sLCOisPosition position;
};

struct sLCCmdOisActuator {
  sLCCmd head;
  int16_t x;
  int16_t y;
};
struct sLCCmdOisBoostModeGet {
  sLCCmd head;
  eLCOpticalImageStabilizationBoostMode mode;
};
struct sLCCmdOisTemperatureGet {
  sLCCmd head;
  uint16_t temperature;
};

/// The stabiliser's hard stops, Q8 µm: positive and negative X, positive and negative Y.
struct sLCCmdOisEndstopGet {
  sLCCmd head;
  int32_t px;
  int32_t nx;
  int32_t py;
  int32_t ny;
};

struct sLCCmdLensTemperatureGet {
  sLCCmd head;
  int32_t temperature;  // 1/100 °C
};

struct sLCCmdApsRunModeGet {
  sLCCmd head;
  eLCAbsolutePositionSystemMode mode;
};
struct sLCCmdApsRunModeInUseGet {
  sLCCmd head;
  eLCAbsolutePositionSystemMode mode;
};
struct sLCCmdApsPositionSet {
  sLCCmd head;
  int32_t position;  // x 256
};

/// The focus loop's state as the host reads it.
struct sLCApsPosition {
  int32_t measured;  // x 256
  int32_t deviceZ;   // the device's Z reading
  int16_t e;         // raw APS signals
  int16_t w;
  int32_t reserved[2];
  uint32_t status;      // the device's APS status word
  int32_t temperature;  // filtered lens temperature x 256
  int32_t oisX;         // 0 without a stabiliser
  int32_t oisY;
};
ASSERT_OFFSET(sLCApsPosition, e, 8);
ASSERT_OFFSET(sLCApsPosition, status, 20);
ASSERT_OFFSET(sLCApsPosition, oisY, 32);
ASSERT_SIZE(sLCApsPosition, 36);
struct sLCCmdApsPositionGet {
  sLCCmd head;
  sLCApsPosition position;
};
ASSERT_OFFSET(sLCCmdApsPositionGet, position, 16);

struct sLCCmdApsActuator {
  sLCCmd head;
  int16_t value;
};
struct sLCCmdPwmMode {
  sLCCmd head;
  int8_t a;
  int8_t b;
};
struct sLCCmdApsDistanceGet {
  sLCCmd head;
  int32_t distance;         // object distance
  int32_t opticalPosition;  // optical focus position
};

struct sLCApsGetEFL {
  uint32_t efl;  // mm, 16.16
};
struct sLCCmdApsGetEFL {
  sLCCmd head;
  sLCApsGetEFL efl;
};

struct sLCCmdApsFocusOffsetOverwrite {
  sLCCmd head;
  int32_t offset;
  uint8_t flag;
};
struct sLCCmdAPSRecalibrationSet {
  sLCCmd head;
  const void* data;
  uint64_t size;
};
struct sLCCmdApsRawOffset {
  sLCCmd head;
  int16_t values[5];
  int32_t words[2];
};
struct sLCCmdAFSearchLimitsSet {
  sLCCmd head;
  uint32_t nearLimit;
  uint32_t farLimit;
};

// The calibrations: a query carries the caller's result record, a set carries the record itself.
struct sLCCmdChApsFieldCalibrationP {
  sLCCmd head;
  sLCApsFieldCalibration* result;
};
struct sLCCmdChApsFieldCalibration {
  sLCCmd head;
  sLCApsFieldCalibration record;
};
struct sLCApsClampingMode {
  eLCAPSClampingMode mode;
};
struct sLCCmdApsClampingModeGet {
  sLCCmd head;
  eLCAPSClampingMode mode;
};
struct sLCCmdChApsOffsetEstCal {
  sLCCmd head;
  sLCApsOffsetEstCal record;
};
ASSERT_OFFSET(sLCCmdChApsOffsetEstCal, record, 16);
struct sLCCmdChApsOffsetEstCalP {
  sLCCmd head;
  sLCApsOffsetEstCal* result;
};
struct sLCCmdChApsStartupCalStatsP {
  sLCCmd head;
  sLCApsStartupCalStats* result;
};
struct sLCCmdChApsOffsetCorrScehmeP {
  sLCCmd head;
  eLCAPSOffsetCorrScheme scheme;
};
struct sLCCmdChZulpIdentCalibrationP {
  sLCCmd head;
  sLCZulpIdentCalibration* result;
};
struct sLCCmdChZulpIdentCalibration {
  sLCCmd head;
  sLCZulpIdentCalibration record;
};
struct sLCCmdChAfIdentCalibrationP {
  sLCCmd head;
  sLCAfIdentCalibration* result;
};
struct sLCCmdChAfIdentCalibration {
  sLCCmd head;
  sLCAfIdentCalibration record;
};
struct sLCCmdChApsZulpIntrCalibrationP {
  sLCCmd head;
  sLCApsZulpIntrCalibration* result;
};
struct sLCCmdChApsZulpIntrCalibration {
  sLCCmd head;
  sLCApsZulpIntrCalibration record;
};
struct sLCCmdChZulpEndStopCalibrationP {
  sLCCmd head;
  sLCZulpEndStopCalibration* result;
};
struct sLCCmdChZulpEndStopCalibration {
  sLCCmd head;
  sLCZulpEndStopCalibration record;
};

struct sLCCmdDynamicVoltageMargin {
  sLCCmd head;
  int16_t margin;  // 1/256 V
};

/// A focus move; the capture filters post it without waiting.
struct sLCCmdMoveToPosition {
  sLCCmd head;
  uint16_t position;
  uint16_t second;
  uint8_t secondPresent;
};

struct sLCPflDacGet {
  float fit[3];
};
struct sLCCmdPflDacGet {
  sLCCmd head;
  sLCPflDacGet fit;
};

struct sLCCmdAfRingingControl {
  sLCCmd head;
  uint8_t enable;
};
struct sLCCmdFocusPositionSet {
  sLCCmd head;
  int32_t position;
  uint16_t value;
};
struct sLCCmdFocusGravityZOverride {
  sLCCmd head;
  uint8_t enable;  // 0 or 1
  int16_t value;
};

/// A lens position that the lens controller hands a neighbouring module's driver.
struct sLCOISPosition {
  int32_t x;
  int32_t y;
};

}  // namespace irisk
