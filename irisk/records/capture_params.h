// The records that the capture filter's commands copy whole: settings of the camera module and
// its flash, strobe and calibration, as the controller hands them over.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

/// A still capture taken now.
struct sCICCaptureNowOptions {
  uint32_t option;  // 0 or 1
};
ASSERT_SIZE(sCICCaptureNowOptions, 4);

/// The masters of a multi-camera group.
struct sCICMasterParams {
  uint8_t previewMaster;
  uint8_t statisticsMaster;
  uint8_t reserved[2];
  uint32_t statisticsMasterMode;
};
ASSERT_OFFSET(sCICMasterParams, statisticsMasterMode, 4);
ASSERT_SIZE(sCICMasterParams, 8);

inline constexpr unsigned kMultiCamSlaves = 4;

/// One slave camera of a multi-camera group.
struct sCIspMultiCamSlaveConfig {
  uint8_t channel;
  uint8_t reserved0[3];
  uint32_t noiseReductionExcluded;  // 0 counts one more temporal-noise-reduction channel
  uint32_t skipRatio;
  uint32_t reserved1;
};
ASSERT_OFFSET(sCIspMultiCamSlaveConfig, skipRatio, 8);
ASSERT_SIZE(sCIspMultiCamSlaveConfig, 16);

/// The white-balance reflow of one bracketed frame.
struct sAWBReflowParam {
  uint8_t reflow;
  uint8_t awb;
};
ASSERT_SIZE(sAWBReflowParam, 2);

/// A camera's calibration as the host hands it over; the capture filter matches it to one of the
/// sensor's configurations by its aspect ratio. The projector calibration file carries the four
/// doubles and the size back to back, so the size follows the doubles directly.
struct sCameraCalibrationData {
  uint8_t calibration[32];  // four doubles: the focal scale, a value carried on, centre x and y
  uint16_t width;           // of the calibration image
  uint16_t height;
  uint16_t configIndex;  // the sensor configuration the calibration was matched to
  uint16_t reserved;
};
ASSERT_OFFSET(sCameraCalibrationData, width, 32);
ASSERT_OFFSET(sCameraCalibrationData, height, 34);
ASSERT_OFFSET(sCameraCalibrationData, configIndex, 36);
ASSERT_SIZE(sCameraCalibrationData, 40);

/// One flash capture.
struct sCICFlashParam {
  uint8_t option;
  uint8_t focusWithPreflash;
  uint8_t reserved[2];
  uint32_t kind;
  uint16_t preflashToMainDelay;  // ms
  uint16_t mainStrobeLevel;      // 0xFFFF automatic, 0xFFFE passed to the strobe as it is
  uint32_t strobeMaxLoad;
  uint32_t preflash[2];  // either 0: the capture core programs the pre-flash itself
  uint32_t mainFlash;    // copied into every main-flash frame's metadata
};
ASSERT_OFFSET(sCICFlashParam, kind, 4);
ASSERT_OFFSET(sCICFlashParam, strobeMaxLoad, 12);
ASSERT_OFFSET(sCICFlashParam, mainFlash, 24);
ASSERT_SIZE(sCICFlashParam, 28);

/// How the focus actuator lands the lens when it powers down.
struct sCICFocusSoftLandingConfig {
  uint32_t values[3];  // in the host's order
};
ASSERT_SIZE(sCICFocusSoftLandingConfig, 12);

/// The stabilisation's status word, as its driver gives it.
struct sCICOisStatus {
  uint8_t status[4];
};
ASSERT_SIZE(sCICOisStatus, 4);

/// An external flash, as its strobe reads and writes it.
struct sExternalFlashParams {
  uint16_t enable;  // internal or external, byte-swapped
  uint8_t optionType;
  uint8_t flashType;
  uint16_t temperature;
  uint16_t preMainRatio;
  uint16_t onLatency;
  uint16_t offLatency;
};
ASSERT_OFFSET(sExternalFlashParams, temperature, 4);
ASSERT_SIZE(sExternalFlashParams, 12);

/// The controller's request to select one of the sensor's link or clock frequencies.
struct sCICCmdSensorFrequencySelect {
  uint32_t reserved[4];
  uint32_t index;
};
ASSERT_OFFSET(sCICCmdSensorFrequencySelect, index, 16);
using sCICCmdSensorCurrentMipiFreqSet = sCICCmdSensorFrequencySelect;
using sCICCmdSensorCurrentChargePumpFreqSet = sCICCmdSensorFrequencySelect;
using sCICCmdSensorCurrentPixFreqSet = sCICCmdSensorFrequencySelect;

/// The host's command that sets the sensor's agile frequencies: an index, or 0xFFFFFFFF and an
/// explicit list.
struct sCIspCmdChCameraAgileFreqArraySet {
  uint32_t header;
  uint16_t id;
  uint16_t status;
  uint32_t channel;
  uint32_t index;
  uint32_t count;
  uint32_t frequencies[1];  // `count` of them
};
ASSERT_OFFSET(sCIspCmdChCameraAgileFreqArraySet, index, 12);
ASSERT_OFFSET(sCIspCmdChCameraAgileFreqArraySet, frequencies, 20);

}  // namespace irisk
