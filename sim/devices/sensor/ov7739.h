// The OV7739 and OV7736 image sensors: one die family of 656 x 488 Bayer pixels of 10 bits on MIPI
// CSI-2, with its registers on I2C at 0x3C (irisk/abi/sensor_ov7739.h names them); each a
// RegisterSensor (register_sensor.h says what every such chip does) with these registers:
//
//   0x300A-0x300B  identity 0x77, then 0x39 (OV7739) or 0x36 (OV7736) (read only)
//   0x3008  system control: bit 7 resets every register (it then reads 0x42), bit 6 stands by;
//           the sensor streams while bit 6 is clear (0x02), the first V-sync kWakeTime later,
//           and stops after the frame under way when it is set (0x42)
//   0x3500-0x3502  exposure, 20 bits, in sixteenths of a line (whole lines count)
//   0x350B  analogue gain code: the measured gain of kGainTable, a code between its entries acting
//           as the entry below it and codes above 0x7F as 0x7F
//   0x3808, 0x380A  output width and height, 16 bits each
//   0x380C  line length (HTS), 16 bits, in clocks of kPixelClockHz
//   0x380E  frame length (VTS), 16 bits, lines
//   0x501F  1 on an OV7736 after every reset, 0 on an OV7739
//   0x503D  any value but 0 (the driver's 0x80) shows the sensor's counting pattern instead of the
//           scene
// The group latches kLatchLines lines before the end of a frame. The mosaic starts with blue.
// Everything else (the start position and window, 0x350C, the block resets at 0x3000, the
// register-group control at 0x3212, the clock, analogue, black-level and link registers) is kept
// as written and drives nothing.
//
// The one-time-programmable memory: 16 bytes, loaded with SetMemory (0 until then). Writing 1 to
// 0x3D10 while it holds 0 (as after a reset) copies them into the window 0x3D00-0x3D0F at once.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "irisk/abi/sensor_ov7739.h"
#include "sim/devices/sensor/register_sensor.h"

namespace sim {

class Ov7739 : public RegisterSensor {
 public:
  static constexpr uint32_t kWidth = 656;
  static constexpr uint32_t kHeight = 488;
  static constexpr uint32_t kBits = 10;
  static constexpr uint32_t kPedestal = 16;
  static constexpr uint32_t kLatchLines = 9;
  static constexpr uint8_t kMaxGainCode = 0x7F;
  static constexpr uint16_t kMarkRegister = irisk::ov7739::kOv7736Mark;
  // Ours: one clock, the 12.825 MHz of the parts' 30-frame modes, whatever the clock registers
  // hold; and the OV7739's 30-frame timing at reset.
  static constexpr uint64_t kPixelClockHz = 12'825'000;
  static constexpr uint16_t kResetLineLength = 788;
  static constexpr uint16_t kResetFrameLength = 543;
  /// The measured gains of the family, 8.8, by code; entry 0x0F lies above entry 0x10.
  static const std::array<SensorGain, 64> kGainTable;

  Ov7739(Clock& clock, std::string name);

  /// The part as a chip: its identity's second byte, its mark after a reset and its timing then.
  static SensorChip Chip(std::string name, uint8_t identity, uint8_t mark, uint16_t line_length,
                         uint16_t frame_length);

  /// The one-time-programmable memory's bytes; a shorter image leaves the rest 0.
  void SetMemory(std::span<const uint8_t> image);

 protected:
  Ov7739(Clock& clock, std::string name, SensorChip chip);
  void Written(uint16_t reg) override;
  void AfterReset() override;

 private:
  std::array<uint8_t, irisk::ov7739::kOtpBytes> memory_{};
  bool load_armed_ = true;  // 0x3D10 holds 0
};

/// The OV7736: the OV7739's die showing 0x36, its mark 1, and a line of 806 clocks and a frame of
/// 531 lines at reset.
class Ov7736 final : public Ov7739 {
 public:
  static constexpr uint16_t kResetLineLength = 806;
  static constexpr uint16_t kResetFrameLength = 531;

  Ov7736(Clock& clock, std::string name);
};

}  // namespace sim
