// The payloads and replies of the lens controller's channel commands: the stabiliser (0x0740 to
// 0x0750, 0x0794), the position sensor (0x0780 to 0x07A9), the ringing control (0x070E, 0x070F),
// the actuator supply (0x0680, 0x0681) and the re-calibration (0x013D). Positions, distances and
// offsets are signed 24.8 values.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/commands.h"

namespace irisk {

/// A stabiliser position to go to: x and y at +0x0C.
struct sCIspCmdChOisPosition {
  sCIspCmdChHeader header;
  int32_t x;
  int32_t y;
};
ASSERT_SIZE(sCIspCmdChOisPosition, 20);

/// The stabiliser's position and its last Hall pair.
struct sCIspCmdChOisPositionGet {
  sCIspCmdChHeader header;
  int32_t x;
  int32_t y;
  uint32_t hall;
};
ASSERT_SIZE(sCIspCmdChOisPositionGet, 24);

/// The stabiliser's raw drives, x and y.
struct sCIspCmdChOisActuator {
  sCIspCmdChHeader header;
  int16_t x;
  int16_t y;
};
ASSERT_SIZE(sCIspCmdChOisActuator, 16);

/// The stabiliser's hard stops: positive and negative x, positive and negative y.
struct sCIspCmdChOisEndstops {
  sCIspCmdChHeader header;
  uint32_t stops[4];
};
ASSERT_SIZE(sCIspCmdChOisEndstops, 28);

/// The focus position sensor's state, nine words from +0x0C.
struct sCIspCmdChApsPosition {
  sCIspCmdChHeader header;
  uint32_t words[9];
};
ASSERT_SIZE(sCIspCmdChApsPosition, 48);

/// The object distance and the optical focus position.
struct sCIspCmdChApsDistance {
  sCIspCmdChHeader header;
  int32_t distance;
  int32_t opticalPosition;
};
ASSERT_SIZE(sCIspCmdChApsDistance, 20);

struct sCIspCmdChApsFocusOffset {
  sCIspCmdChHeader header;
  int32_t offset;
  uint8_t flag;
};
ASSERT_OFFSET(sCIspCmdChApsFocusOffset, flag, 16);

/// The position sensor's raw offsets and temperature coefficients (the last two, / 65536).
struct sCIspCmdChApsRawOffset {
  sCIspCmdChHeader header;
  int16_t values[5];
  uint16_t reserved;
  int32_t coefficients[2];
};
ASSERT_OFFSET(sCIspCmdChApsRawOffset, coefficients, 24);
ASSERT_SIZE(sCIspCmdChApsRawOffset, 32);

struct sCIspCmdChPwmMode {
  sCIspCmdChHeader header;
  int8_t a;
  int8_t b;
};
ASSERT_OFFSET(sCIspCmdChPwmMode, b, 13);

/// The three floats of the focus actuator's PFL DAC fit.
struct sCIspCmdChPflDacFit {
  sCIspCmdChHeader header;
  float fit[3];
};
ASSERT_SIZE(sCIspCmdChPflDacFit, 24);

/// A calibration record copied as a block from +0x0C: the field calibration (120 bytes in its
/// wire layout), the Torvi and AF identifications (68 and 64), the interaction (84), the Torvi end
/// stops (60), the offset estimation (44) and the start-up statistics (60).
struct sCIspCmdChLensRecord {
  sCIspCmdChHeader header;
  uint8_t data[120];
};
ASSERT_OFFSET(sCIspCmdChLensRecord, data, 12);

/// The position sensor's re-calibration: its length, then its bytes.
struct sCIspCmdChApsRecal {
  sCIspCmdChHeader header;
  uint32_t length;
  uint8_t data[4];  // `length` bytes
};
ASSERT_OFFSET(sCIspCmdChApsRecal, data, 16);

}  // namespace irisk
