// The lens records that the lens controllers and the lens service share: the parameters that map a
// focus code to a lens position, the focus (Z) and stabilisation (X/Y) position records, and the
// records of the absolute-position-system rings.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/lens_calibration_command.h"
#include "irisk/records/lens_control.h"

namespace irisk {

/// One lens's characterisation: the built-in tables, the host's entries and each camera's choice.
/// Coefficient 0 is the breakpoint code of a two-segment map; 1 and 2 are offset and slope below
/// it, 3 and 4 at and above it.
struct sLensParameters {
  uint32_t lensId;
  uint32_t actuatorId;
  uint32_t reserved[4];
  uint32_t sensorId;
  uint8_t integratorInfo;
  uint8_t coefficientsValid;  // 1 in every table and host entry
  uint8_t reserved2[2];
  float coefficients[kLensCoefficients];
  uint32_t reserved3;
  float gravityFactor;  // code per unit of gravity along the optical axis
  uint32_t reserved4;
};
ASSERT_OFFSET(sLensParameters, sensorId, 24);
ASSERT_OFFSET(sLensParameters, integratorInfo, 28);
ASSERT_OFFSET(sLensParameters, coefficientsValid, 29);
ASSERT_OFFSET(sLensParameters, coefficients, 32);
ASSERT_OFFSET(sLensParameters, gravityFactor, 56);
ASSERT_SIZE(sLensParameters, 64);

/// A focus move, from its start.
struct _sLenPositionZ {
  uint16_t start;
  uint16_t target;
  uint32_t mode;      // kLensHolds: the lens stays at `start`
  uint64_t time;      // ISP timer ticks at the start of the move
  uint32_t duration;  // µs
  uint8_t valid;
  uint32_t focusMode;
  uint8_t focusState;
  uint16_t focusWord;
  uint8_t moving;
  float sensitivity;
  uint8_t flags[2];
};
ASSERT_OFFSET(_sLenPositionZ, time, 8);
ASSERT_OFFSET(_sLenPositionZ, duration, 16);
ASSERT_OFFSET(_sLenPositionZ, focusMode, 24);
ASSERT_OFFSET(_sLenPositionZ, sensitivity, 36);
ASSERT_SIZE(_sLenPositionZ, 48);

inline constexpr uint32_t kLensHolds = 2;

/// A stabilisation sample as the lens controller fills it; the service keeps the last five fields.
struct _sLenPositionXY {
  uint32_t apsHistory[2];
  int32_t rawX, rawY;
  uint16_t hall[2];
  uint16_t actuatorRaw[2];
  int32_t gravityOffset[2];
  uint32_t errorSums[2];
  uint32_t sampleCount;
  uint32_t reserved;
  uint8_t boostActive;
  uint16_t temperature;
  uint16_t meanCurrent;
  float x;  // lens position
  float y;
  float ux;  // carried with the sample
  float uy;
  uint64_t time;  // ISP timer ticks
};
ASSERT_OFFSET(_sLenPositionXY, x, 56);
ASSERT_OFFSET(_sLenPositionXY, time, 72);
ASSERT_SIZE(_sLenPositionXY, 80);

/// A sample of the lens's neighbour, for the absolute-position system.
struct sLensNeighbourRecord {
  float afCurrent;
  int16_t driveB1;
  int16_t driveB2;
  float correction;
  uint64_t time;
  float focalLength;      // EFL / 65536
  float opticalPosition;  // / 65536
};
ASSERT_OFFSET(sLensNeighbourRecord, time, 16);
ASSERT_SIZE(sLensNeighbourRecord, 32);

/// A camera's two focal lengths at one moment, as its lens controller reports them; the exposure
/// filter corrects the camera's exposure ratio by pfl / efl.
struct sLensFocalLengthRecord {
  float efl;
  float pfl;
};

struct sLensTemperatureRecord {
  float temperature;
  uint32_t reserved;
  uint64_t time;
};
ASSERT_SIZE(sLensTemperatureRecord, 16);

}  // namespace irisk

namespace irisk {

/// What GetLenServiceDebugInfo writes: the Z records since the last dump, and the camera's
/// parameters when it has them.
struct sLensServiceDebugInfo {
  uint32_t version;  // kLensDebugVersion
  uint16_t zCount;   // 0 to 32
  uint16_t parametersValid;
  _sLenPositionZ z[32];
  float coefficients[kLensCoefficients];
  float gravityFactor;
  uint8_t reserved[24];
};
ASSERT_OFFSET(sLensServiceDebugInfo, z, 8);
ASSERT_OFFSET(sLensServiceDebugInfo, coefficients, 1544);
ASSERT_OFFSET(sLensServiceDebugInfo, gravityFactor, 1564);
ASSERT_SIZE(sLensServiceDebugInfo, 1592);

inline constexpr uint32_t kLensDebugVersion = 0x00010001;

}  // namespace irisk
