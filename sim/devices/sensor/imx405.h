// The IMX405 image sensor: 4224 x 3176 Bayer pixels of 10 bits over an LPDP serial link, with its
// registers on I2C at 0x10 (irisk/abi/sensor_imx405.h names them). Its register design is the
// IMX403's, and so is its model (imx403.h): the per-frame group, the output size, the test
// patterns, the serial link with its auxiliary bridge, the strobe output and the 6144-byte
// calibration memory behind the page window, but for these:
//
//   0x0000-0x0001  identity 0x04 0x05   0x0002  revision byte   0x0008  chip version, 2 or more
//                  the second sample (all read only)
//   0x0100  bit 0 streams; no other register does
//   0x0129  bit 0 starts a temperature reading, which 0x012A-0x012B then show as 16 bits:
//           round((T + 9) x 2047 / 105), between 1 and 2047
// Its line-length register counts clocks of the 1.02 GHz pixel rate, as the IMX403's does, so its
// first mode, 4712 clocks a line and 3608 lines a frame, is its 60 frames a second. Its focus
// pixels are not modelled. Until SetMemory its memory is blank.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/devices/sensor/imx403.h"

namespace sim {

class Imx405 : public Imx403 {
 public:
  static constexpr uint8_t kRevisionExtra = 0x00;
  static constexpr uint16_t kResetLineLength = 4712;
  static constexpr uint32_t kResetFrameLength = 3608;

  Imx405(Clock& clock, std::string name);

  static SensorChip Chip();

 protected:
  /// The IMX505: the same registers, its own identity.
  Imx405(Clock& clock, std::string name, SensorChip chip);
};

}  // namespace sim
