// CISP_CMD_CH_SENSOR_LENS_CALIBRATION_DATA_SET and _GET: a lens's code-to-position map as the host
// gives it and reads it back. Values in 16.16 fixed point.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/commands.h"

namespace irisk {

inline constexpr unsigned kLensCoefficients = 5;

struct sCIspCmdChSensorLensCalibrationDataSet {
  sCIspCmdChHeader header;
  uint32_t lensId;        // 0 matches any
  uint32_t actuatorId;    // 0 matches any
  uint32_t sensorId;      // 0 matches any
  uint32_t integratorId;  // low byte; 0 matches any
  int32_t coefficients[kLensCoefficients];
  uint32_t gravityFactor;
};
ASSERT_OFFSET(sCIspCmdChSensorLensCalibrationDataSet, lensId, 12);
ASSERT_OFFSET(sCIspCmdChSensorLensCalibrationDataSet, coefficients, 28);
ASSERT_OFFSET(sCIspCmdChSensorLensCalibrationDataSet, gravityFactor, 48);
ASSERT_SIZE(sCIspCmdChSensorLensCalibrationDataSet, 52);

struct sCIspCmdChSensorLensCalibrationDataGet {
  sCIspCmdChHeader header;
  uint32_t valid;  // 0: nothing selected yet, and the rest is untouched
  uint32_t lensId;
  uint32_t actuatorId;
  uint32_t sensorId;
  uint32_t integratorInfo;
  int32_t coefficients[kLensCoefficients];  // truncated toward 0
  uint32_t gravityFactor;
};
ASSERT_OFFSET(sCIspCmdChSensorLensCalibrationDataGet, valid, 12);
ASSERT_OFFSET(sCIspCmdChSensorLensCalibrationDataGet, integratorInfo, 28);
ASSERT_OFFSET(sCIspCmdChSensorLensCalibrationDataGet, coefficients, 32);
ASSERT_OFFSET(sCIspCmdChSensorLensCalibrationDataGet, gravityFactor, 52);
ASSERT_SIZE(sCIspCmdChSensorLensCalibrationDataGet, 56);

}  // namespace irisk
