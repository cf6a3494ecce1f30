// The OV6211 image sensor: 400 x 400 Bayer pixels of 10 bits on MIPI CSI-2, the mosaic starting
// with red, with
// its registers on I2C at 0x70 (0xE0 in the 8-bit form; irisk/abi/sensor_ov6211.h names them); a
// RegisterSensor (register_sensor.h says what every such chip does) with these registers:
//
//   0x300A-0x300B  identity 0x67 0x10 (read only)
//   0x0100  bit 0 streams   0x0103  bit 0: software reset
//   0x3500-0x3502  exposure, in sixteenths of a line (whole lines count)
//   0x350B  analogue gain code: the measured gain of kGainTable, a code between its entries acting
//           as the entry below it, one below 0x10 as 0x10 and one above 0xF1 as 0xF1
//   0x3808, 0x380A  output width and height, 16 bits each
//   0x380C  line length (HTS), 16 bits, in clocks of kPixelClockHz
//   0x380E  frame length (VTS), 16 bits, lines
//   0x5E00  any value but 0 (the driver's 0x80) shows the sensor's counting pattern
// The group latches kLatchLines line before the end of a frame. Everything else (the black-level
// control at 0x4003, its levels and offsets from 0x0400, which read 0, the frame-synchronisation
// input, the clock, analogue and link registers) is kept as written and drives nothing.
//
// The one-time-programmable memory: 16 bytes, loaded with SetMemory (0 until then). Writing 0 to
// 0x3D10 after a 1 there copies them into the window 0x3D00-0x3D0F at once.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "irisk/abi/sensor_ov6211.h"
#include "sim/devices/sensor/register_sensor.h"

namespace sim {

class Ov6211 final : public RegisterSensor {
 public:
  static constexpr uint32_t kWidth = 400;
  static constexpr uint32_t kHeight = 400;
  static constexpr uint32_t kBits = 10;
  static constexpr uint32_t kPedestal = 16;
  static constexpr uint32_t kLatchLines = 1;
  static constexpr uint16_t kLineLengthRegister = 0x380C;
  static constexpr uint16_t kOutputWidth = 0x3808;
  static constexpr uint16_t kOutputHeight = 0x380A;
  static constexpr uint32_t kMemoryBytes = 16;
  // Ours: the line of the start-up list (0x05F2 clocks) takes what 1526 clocks of the pair's
  // 80 MHz take in its first mode, and the list's timing at reset.
  static constexpr uint16_t kResetLineLength = 0x05F2;
  static constexpr uint16_t kResetFrameLength = 0x06D8;
  static constexpr uint64_t kPixelClockHz = 79'790'301;
  /// The measured gains, 8.8, by code.
  static const std::array<SensorGain, 64> kGainTable;

  Ov6211(Clock& clock, std::string name);

  static SensorChip Chip();

  /// The one-time-programmable memory's bytes; a shorter image leaves the rest 0.
  void SetMemory(std::span<const uint8_t> image);

 protected:
  void Written(uint16_t reg) override;
  void AfterReset() override;

 private:
  std::array<uint8_t, kMemoryBytes> memory_{};
  bool load_armed_ = false;  // 0x3D10 was last written 1
};

}  // namespace sim
