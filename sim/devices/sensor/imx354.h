// The IMX354 image sensor: the IMX314's 3856 x 2340 Bayer array of 10-bit pixels on MIPI CSI-2,
// with its registers on I2C at 0x10 (irisk/abi/sensor_imx314.h names them); a RegisterSensor
// (register_sensor.h says what every such chip does) with these registers:
//
//   0x0000-0x0001  the IMX314's identity 0x03 0x14   0x0002  revision   0x0008  version
//   (all read only)   0x0018  frames since streaming began, modulo 256 (read only)
//   0xD400-0xD401  the second identity, 0x03 0x54, which reads 0 until the first four access-code
//                  writes of the header have come in order since the last reset
//   0x0100  bit 0 streams   0x0103  bit 0: software reset
//   0x0141  temperature, always shown: round((T + 10) x 127 / 105), at most 127
//   0x0157  analogue gain code c: gain 256 / (256 - c), at most 224
//   0x0158  digital gain, 16 bits, 256 for 1x
//   0x015E  coarse integration, 16 bits, lines   0x0166  frame length, 16 bits, lines
//   0x0174, 0x0176  output width and height, 16 bits each
//   0x0600  test pattern (0x0602-0x0609 the solid values)
// The line is kLineLength clocks of kPixelClockHz, which no register of the drivers changes. The
// group latches one line before the end of a frame. No register is closed to writes. The
// calibration memory's window reads 0: the module is blank.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "irisk/abi/sensor_imx314.h"
#include "sim/devices/sensor/register_sensor.h"

namespace sim {

class Imx354 final : public RegisterSensor {
 public:
  static constexpr uint32_t kWidth = 3856;
  static constexpr uint32_t kHeight = 2340;
  static constexpr uint32_t kBits = 10;
  static constexpr uint32_t kPedestal = 64;
  static constexpr uint64_t kPixelClockHz = 349'714'284;
  static constexpr uint16_t kLineLength = 4616;
  static constexpr uint16_t kResetFrameLength = 2528;
  // Ours: a register that keeps the line length, and the revision bytes.
  static constexpr uint16_t kLineLengthRegister = 0x0342;
  static constexpr uint8_t kRevision = 0x10;
  static constexpr uint8_t kVersion = 0x02;

  Imx354(Clock& clock, std::string name);

  static SensorChip Chip();

 protected:
  std::optional<uint8_t> Computed(uint16_t reg) override;
};

}  // namespace sim
