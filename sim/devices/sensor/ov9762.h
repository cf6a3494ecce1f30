// The OV9762 image sensor: 1376 x 960 Bayer pixels of 10 bits, on MIPI CSI-2, with its registers
// on I2C at 0x36 (irisk/abi/sensor_ov9762.h names them); a RegisterSensor (register_sensor.h says
// what every such chip does) with these registers:
//
//   0x0000-0x0001  identity 0x97 0x62 (read only)
//   0x0100  bit 0 streams   0x0103  bit 0: software reset
//   0x0340  frame length (VTS), 16 bits, lines   0x0342  line length (HTS), 16 bits, in clocks of
//           kPixelClockHz
//   0x034C, 0x034E  output width and height, 16 bits each
//   0x3500  exposure, 3 bytes, in sixteenths of a line
//   0x350B  analogue gain code c: gain c / 16, at least 1 and at most kMaxGainCode / 16
//   0x4244  frames since streaming began, modulo 256 (read only)
//   0x4D0B  temperature: writing bit 7 starts a reading, which kTemperatureTime later shows the
//           die's whole degrees Celsius, between 1 and 127
// The group latches kLatchLines lines before the end of a frame, the latest of the points that
// the chip's exposure, frame length and gain updates must meet. The mosaic starts with blue.
// Everything else (start position, test pattern, black level, the lane dividers, the binning
// gain, the register-group control) is kept as written and drives nothing.
//
// The one-time-programmable memory: 64 pages of 16 bytes, loaded with SetMemory (0 until then).
// Writing bit 0 of 0x3D81 copies page 0x3D84 & 0x3F into the window 0x3D00-0x3D0F at once.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "irisk/abi/sensor_ov9762.h"
#include "sim/devices/sensor/register_sensor.h"

namespace sim {

class Ov9762 final : public RegisterSensor {
 public:
  static constexpr uint32_t kWidth = 1376;
  static constexpr uint32_t kHeight = 960;
  static constexpr uint32_t kBits = 10;
  static constexpr uint32_t kPedestal = 16;
  static constexpr uint16_t kLineLengthRegister = 0x0342;
  static constexpr uint32_t kLatchLines = 11;
  static constexpr uint8_t kMaxGainCode = 0xF8;
  static constexpr uint32_t kMemoryBytes = 1024;
  // Ours: the clock of the Wq27 boards' register lists, and their first mode's timing.
  static constexpr uint64_t kPixelClockHz = 59'693'878;
  static constexpr uint16_t kResetLineLength = 1864;
  static constexpr uint16_t kResetFrameLength = 1068;

  Ov9762(Clock& clock, std::string name);

  static SensorChip Chip();

  /// The one-time-programmable memory's bytes; a shorter image leaves the rest 0.
  void SetMemory(std::span<const uint8_t> image);

 protected:
  void Written(uint16_t reg) override;

 private:
  std::vector<uint8_t> memory_ = std::vector<uint8_t>(kMemoryBytes);
};

}  // namespace sim
