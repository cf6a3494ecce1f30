// The IMX403 image sensor: 4224 x 3176 Bayer pixels of 10 bits, sent over an LPDP serial link,
// with its registers on I2C at 0x10 (irisk/abi/sensor_imx403.h names what differs from the
// IMX343's, irisk/abi/sensor_imx343.h the rest); a RegisterSensor (register_sensor.h says what
// every such chip does) with these registers:
//
//   0x0000-0x0001  identity 0x04 0x03   0x0002  variant (bits 7-6)   0x0008  chip revision
//   (all read only)   0x0018  frames since streaming began, modulo 256 (read only)
//   0x0100  bit 0 streams (0x71C3 does the same, as the first revision's stream register)
//   0x0103  bit 0: software reset
//   0x0129  bit 0 starts a temperature reading, which 0x012A-0x012B then show as 16 bits:
//           round((T + 10) x 2047 / 105), between 1 and 2047
//   0x0149  analogue gain code c: gain 256 / (256 - c), at most 224
//   0x014B  digital gain: the 8.8 gain >> 3
//   0x014D  coarse integration, 3 bytes, lines
//   0x0155  frame length, 3 bytes, lines
//   0x015A  line length, 2 bytes, in clocks of kPixelClockHz
//   0x0178, 0x017A  output width and height, 2 bytes each
//   0x0600  test pattern (0x0602-0x0609 the solid values)
// The group latches one line before the end of a frame. No register is closed to writes. Its focus
// pixels lie as FocusPixels::Imx403 gives them (focus_pixels.h).
//
// The serial link (lpdp_link.h), as the IMX343's: the link enables 0x0500 and 0x0510, the
// auxiliary bridge at 0x05E0-0x05E8 and 0x05F0, the training result at 0x05C4. The lane setting,
// the output levels, the link rate and its apply bit are kept as written.
//
// The strobe output (`strobe_output()`, a camera module's flash chip listens to it), ours: writing
// 1 to 0x0340 while 0x012F and 0x0348 hold 1 fires one pulse on the next frame to begin. It rises
// the signed 21 bits of 0x0365 in lines after that frame's first row begins to integrate (a
// negative count before it; never before the write) and lasts the lines of 0x0359 (3 bytes).
// Writing 0 to 0x0340 or 0x012F ends it at once.
//
// The calibration memory: 96 pages of 64 bytes, loaded with SetMemory. Until then it holds
// StandInModule, a module of ours in the older layout: format 1, a ZQ module (byte 1 0x19) of the
// ZQE kind (byte 2 0x0E), configuration number 0x1001 (bytes 4-5), byte 7 0x2A, and 0 everywhere
// else, which reads as a focusing module without calibration.
// Writing 1 to 0x3200 copies page 0x3202 (modulo 96) into the window 0x3204-0x3243 at once and
// sets bit 0 of 0x3201, which the next write of 0x3200 clears first. The read mode at 0x3300 is
// kept as written.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "irisk/abi/sensor_imx343.h"
#include "irisk/abi/sensor_imx403.h"
#include "sim/devices/sensor/lpdp_link.h"
#include "sim/devices/sensor/register_sensor.h"

namespace sim {

class Imx403 : public RegisterSensor {
 public:
  static constexpr uint32_t kWidth = 4224;
  static constexpr uint32_t kHeight = 3176;
  static constexpr uint32_t kBits = 10;
  static constexpr uint32_t kPedestal = 16;
  static constexpr uint8_t kMaxGainCode = 224;
  static constexpr uint32_t kMemoryBytes = 6144;
  static constexpr uint32_t kPageBytes = 64;
  /// Two bytes: the line length, in clocks of kPixelClockHz.
  static constexpr uint16_t kLineLengthRegister = 0x015A;
  // Ours: the clock that the line-length register counts (the sensor's PLL settings are the
  // maker's), the second revision with its first variant, and the largest temperature code.
  static constexpr uint64_t kPixelClockHz = 1'020'000'000;
  static constexpr uint8_t kRevision = 0x02;
  static constexpr uint8_t kVariant = 0x00;
  static constexpr uint16_t kMaxTemperatureCode = 2047;
  static constexpr uint16_t kResetLineLength = 2532;
  static constexpr uint32_t kResetFrameLength = 6716;

  Imx403(Clock& clock, std::string name);

  static SensorChip Chip();

  static std::vector<uint8_t> StandInModule();
  /// The calibration memory's bytes; a shorter image leaves the rest 0.
  void SetMemory(std::span<const uint8_t> image);
  LpdpSensorLink& link() { return link_; }
  LpdpSensorLink* serial_link() override { return &link_; }
  sim::Signal* strobe_output() override { return &strobe_; }
  /// Ours: the register that fires the strobe output.
  static constexpr uint16_t kFlashOut = 0x0340;

 protected:
  /// Its successor: the same registers, link and memory window, its own chip and memory size.
  Imx403(Clock& clock, std::string name, SensorChip chip, std::vector<uint8_t> memory);

  void Written(uint16_t reg) override;
  void AfterReset() override;
  std::optional<uint8_t> Computed(uint16_t reg) override { return link_.Computed(reg); }

 private:
  void LoadPage();
  void ShowTemperature();
  /// 0x0340 was written: the pulse on the next frame, or none.
  void FireStrobe();

  std::vector<uint8_t> memory_;
  LpdpSensorLink link_;
  sim::Signal strobe_;
  Timer strobe_rise_;
  Timer strobe_fall_;
};

}  // namespace sim
