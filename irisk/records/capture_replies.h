// What the capture filter answers to the controller's queries of the sensor and its module: link
// and clock frequencies, temperatures, serial numbers, the focus configuration, calibration
// memories and the projector. Each is filled by the capture filter's task through the pointer that
// the query carries.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

// One frequency or count each, in Hz or entries.
struct sCICCurrentMipi {
  uint32_t frequency;
};
struct sCICMipiFreq {
  uint32_t frequency;
};
struct sCICCurrCfgMIPITotal {
  uint32_t total;  // the frequencies that the current configuration offers
};
struct sCICCurrentChargePump {
  uint32_t frequency;
};
struct sCICChargePumpFreq {
  uint32_t frequency;
};
struct sCICCurrCfgChargePumpTotal {
  uint32_t total;
};
struct sCICCurrentAgileFreqArray {
  uint32_t index;
};
struct sCICAgileFreqArrayTotal {
  uint32_t total;
};
struct sCICCurrentPix {
  uint32_t frequency;
};
struct sCICPixFreq {
  uint32_t frequency;
};
struct sCICLpdpFreq {
  uint64_t frequency;
};

/// The sensor as discovery found it: whether it is present, its identifier, the module's three
/// flags and the sensor's type. All zero without a sensor.
struct sCICSensorInfo {
  uint8_t kind;  // the sensor is present
  uint8_t reserved[3];
  uint32_t capabilities;  // the sensor's identifier
  uint8_t moduleFlagA;
  uint8_t moduleFlagB;
  uint8_t reserved2[2];
  uint32_t sensorType;
  uint8_t moduleFlagC;
  uint8_t reserved3[3];
};
ASSERT_OFFSET(sCICSensorInfo, capabilities, 4);
ASSERT_OFFSET(sCICSensorInfo, moduleFlagA, 8);
ASSERT_OFFSET(sCICSensorInfo, sensorType, 12);
ASSERT_OFFSET(sCICSensorInfo, moduleFlagC, 16);
ASSERT_SIZE(sCICSensorInfo, 20);

/// The channel's state as the host reads it: the frames so far, the last frame's exposure and
/// gains, and the frame rate, which the controller reads at byte 14. All zero without a sensor.
struct sCICInfo {
  uint32_t frameCount;
  uint32_t exposureTimeUs;
  uint16_t analogGain;         // 8.8
  uint16_t sensorDigitalGain;  // 8.8
  uint16_t ispGain;            // 8.8
  uint16_t frameRate;          // 8.8 frames per second
};
ASSERT_OFFSET(sCICInfo, exposureTimeUs, 4);
ASSERT_OFFSET(sCICInfo, frameRate, 14);
ASSERT_SIZE(sCICInfo, 16);

/// The serial numbers of the camera module's parts, three entries: the calibration memory's, the
/// sensor's and the factory data's.
struct sCICModSerialEntry {
  uint32_t id;       // the source's state: 4 read, 2 not available
  uint32_t version;  // the source's 32-bit value
  uint8_t serial[18];
  uint8_t reserved[2];
};
ASSERT_SIZE(sCICModSerialEntry, 28);
struct sCICModSerialNumber {
  sCICModSerialEntry entries[3];
};

struct sCICSensorTemp {
  int32_t degrees;   // whole degrees Celsius
  int16_t fraction;  // 1/32768 of a degree
};
ASSERT_OFFSET(sCICSensorTemp, fraction, 4);

struct sCICSensorFrameCnt {
  uint8_t count;
};

/// The focus actuator's configuration as the capture filter keeps it.
struct sCICFocusConfig {
  uint16_t limits[2];  // low, high
  uint16_t stepSize;
  uint16_t position;
  uint16_t dacPosition;
};
ASSERT_OFFSET(sCICFocusConfig, stepSize, 4);
ASSERT_OFFSET(sCICFocusConfig, dacPosition, 8);

/// The module's calibration memories, passed to the host whole.
struct sCICNVStorageInfo {
  uint8_t bytes[48];
};

/// The projector's seven temperatures, degrees Celsius, in the driver's order.
struct sCICProjectorTemp {
  float t[7];
};

/// The projector's use: µs of pulses by kind (strong and weak second group, strong and weak first
/// group, third, fourth and fifth groups, then idle time), and the four stream-pause counters.
struct sProjectorUsage {
  uint32_t totals[8];
  uint32_t pauses[4];
};
ASSERT_SIZE(sProjectorUsage, 48);

/// The board's power supply: a selector in, four temperatures (degrees Celsius), four voltages
/// (volts) and a status out.
struct sCICPowerSupplyInfo {
  uint32_t selector;
  float temperatures[4];
  float voltages[4];
  uint8_t status;
  uint8_t reserved[3];
};
ASSERT_OFFSET(sCICPowerSupplyInfo, voltages, 20);
ASSERT_OFFSET(sCICPowerSupplyInfo, status, 36);
ASSERT_SIZE(sCICPowerSupplyInfo, 40);

/// The camera's distortion calibration: 51 values in millionths.
struct sCICCmdDistortionInfo {
  int32_t values[51];
};
ASSERT_SIZE(sCICCmdDistortionInfo, 204);

/// Where the capture filter writes the distortion data: three areas of the host's reply.
struct sCICCmdDistortionData {
  uint8_t* calibration;   // 1768 bytes
  uint8_t* coefficients;  // 2204 bytes
  uint8_t* header;        // 384 bytes; its first word is the layout's version
};

/// How the image is rotated against the module's reference: a mode (the calibration section's
/// revision) and five values, the rotation and the x, y and total tilts in degrees and the
/// diagonal field of view.
struct sImageRotationCorrection {
  union {
    uint32_t mode;
    uint32_t revision;
  };
  union {
    float values[5];
    struct {
      float rotation, x_tilt, y_tilt, total_tilt, diagonal_fov;
    };
  };
};
ASSERT_OFFSET(sImageRotationCorrection, x_tilt, 8);
ASSERT_OFFSET(sImageRotationCorrection, diagonal_fov, 20);
ASSERT_SIZE(sImageRotationCorrection, 24);

}  // namespace irisk
