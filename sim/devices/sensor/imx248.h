// The IMX248 image sensor: 1296 x 736 Bayer pixels of 10 bits, on MIPI CSI-2, with its registers
// on I2C at 0x36; a RegisterSensor (register_sensor.h says what every such chip does) with these
// registers:
//
//   0x0000-0x0001  identity 0x02 0x48 (read only)   0x0002  fab and revision (read only)
//   0x0018  frames since streaming began, modulo 256 (read only)
//   0x0100  bit 0: streams; the first V-sync comes kWakeTime after it is set; 0 stops after the
//           frame under way
//   0x0103  bit 0: software reset; every register takes its reset value, streaming stops and the
//           manufacturer registers close
//   0x0140  temperature: writing bit 7 starts a reading, which kTemperatureTime later shows
//           round((T + 10) x 127 / 105) in bits 0-6, T the die temperature in degrees Celsius
//   0x0157  analogue gain code c: gain 256 / (256 - c); codes above kMaxGainCode act as it
//   0x0158  digital gain, 16 bits, 256 for 1x
//   0x015A  coarse integration, 16 bits, in lines
//   0x0160  frame length, 16 bits, in lines
//   0x0162  line length, 16 bits, in pixel clocks of kPixelClockHz
//   0x016C, 0x016E  output width and height, 16 bits each, taken when streaming starts (at most
//           the pixel array's)
//   0x0600  test pattern, 16 bits: 0 the scene; 1 solid, its R, Gr, B and Gb values in the 16-bit
//           registers 0x0602, 0x0604, 0x0606 and 0x0608; 2 eight colour bars; 3 the bars fading to
//           grey down the frame; 4 a pseudo-random sequence x^9 + x^5 + 1, one pixel a step; any
//           other value the sensor's counting pattern (VirtualSensor::PatternPixel)
// Registers from kManufacturerRegisters up (the access-code registers aside) keep what is written
// only after the access-code writes of irisk/abi/sensor_imx248.h have come in order since the
// last reset. The group latches kLatchLines lines before the end of a frame. The mosaic is RGGB.
#pragma once

#include <cstdint>
#include <string>

#include "irisk/abi/sensor_imx248.h"
#include "sim/devices/sensor/register_sensor.h"

namespace sim {

class Imx248 final : public RegisterSensor {
 public:
  static constexpr uint32_t kWidth = 1296;
  static constexpr uint32_t kHeight = 736;
  static constexpr uint32_t kBits = 10;
  static constexpr uint64_t kPixelClockHz = 38'400'000;
  static constexpr uint16_t kLineLength = 1428;
  static constexpr uint16_t kFrameLength = 896;
  static constexpr uint32_t kLatchLines = 1;
  static constexpr uint32_t kPedestal = 64;
  static constexpr uint32_t kMaxValue = 1023;
  static constexpr uint8_t kMaxGainCode = 224;  // 8x
  static constexpr uint16_t kManufacturerRegisters = 0x3000;
  // Ours.
  static constexpr uint8_t kRevision = 0x10;
  static constexpr uint16_t kResetCoarse = 836;
  static constexpr uint16_t kFrameCounter = 0x0018;
  static constexpr uint16_t kRevisionRegister = 0x0002;
  static constexpr uint16_t kSolidValues = 0x0602;

  /// What was in effect for one frame, from its registers.
  struct InEffect {
    uint32_t coarse_lines;
    uint32_t frame_lines;
    uint16_t line_length;
    uint8_t gain_code;
    uint16_t digital_gain;
    double analog_gain() const { return 256.0 / (256 - gain_code); }
    double line_time_us() const { return line_length * 1e6 / kPixelClockHz; }
    double integration_us() const { return coarse_lines * line_time_us(); }
    bool operator==(const InEffect&) const = default;
  };

  Imx248(Clock& clock, std::string name);

  /// The chip as a RegisterSensor takes it.
  static SensorChip Chip();

  InEffect InEffectFor(uint32_t frame) const;
};

}  // namespace sim
