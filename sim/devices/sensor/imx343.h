// The IMX343 image sensor: 4224 x 3024 Bayer pixels of 10 bits, sent over an LPDP serial link,
// with its registers on I2C at 0x10 (irisk/abi/sensor_imx343.h names them); a RegisterSensor
// (register_sensor.h says what every such chip does) with these registers:
//
//   0x0000-0x0001  identity 0x03 0x43   0x0002  second revision byte   0x0008  chip revision
//   (all read only)   0x0018  frames since streaming began, modulo 256 (read only)
//   0x0100  bit 0 streams (0x71C3 does the same, as the first revision's stream register)
//   0x0103  bit 0: software reset
//   0x0129  temperature, always shown: round((T + 9) x 254 / 105), at most 254
//   0x0149  analogue gain code c: gain 256 / (256 - c), at most 224
//   0x014B  digital gain: the 8.8 gain >> 3
//   0x014D  coarse integration, 3 bytes, lines
//   0x0155  frame length, 3 bytes, lines
//   0x015A  line length, 2 bytes, in clocks of kPixelClockHz (twice the timing clock)
//   0x0178, 0x017A  output width and height, 2 bytes each
//   0x0600  test pattern (0x0602-0x0609 the solid values)
// The group latches one line before the end of a frame. No register is closed to writes.
//
// The module's lens falls off by 1 - a r^2 - b r^4 (r 1 at the corners), per colour:
//   R   a 0.34  b 0.06  (0.60 at the corners)
//   Gr  a 0.28  b 0.05  (0.67)
//   Gb  a 0.28  b 0.05  (0.67)
//   B   a 0.24  b 0.04  (0.72)
// Our own module's values; its calibration memory's shading grid is made from the same ones.
//
// The serial link (lpdp_link.h): the link enables 0x0500 and 0x0510, the auxiliary bridge at
// 0x05E0-0x05E8 and 0x05F0, the training result at 0x05C4. The lane setting, the output levels,
// the link rate and its apply bit are kept as written.
//
// The calibration memory: 64 pages of 64 bytes, loaded with SetMemory. Until then it holds
// StandInModule, a module of ours in the older layout: format 1, a ZQ module (byte 1 0x19) of
// the ZQE kind (byte 2 0x0E), configuration number 0x1001 (bytes 4-5), byte 7 0x2A, and 0
// everywhere else, which reads as a module without calibration.
// Writing 1 to 0x3200 copies page 0x3202 (modulo 64) into the window 0x3204-0x3243 at once and
// sets bit 0 of 0x3201, which the next write of 0x3200 clears first. The read mode at 0x3300 is
// kept as written.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "irisk/abi/sensor_imx343.h"
#include "sim/devices/sensor/lpdp_link.h"
#include "sim/devices/sensor/register_sensor.h"

namespace sim {

class Imx343 : public RegisterSensor {
 public:
  static constexpr uint32_t kWidth = 4224;
  static constexpr uint32_t kHeight = 3024;
  static constexpr uint32_t kBits = 10;
  static constexpr uint32_t kPedestal = 16;
  static constexpr uint8_t kMaxGainCode = 224;
  static constexpr uint32_t kMemoryBytes = 4096;
  static constexpr uint32_t kPageBytes = 64;
  /// Two bytes: the line length, in clocks of kPixelClockHz.
  static constexpr uint16_t kLineLengthRegister = 0x015A;
  // Ours. The sensor's PLL settings are the maker's: this is the clock of the 792 MHz timing,
  // doubled, which is what the line-length register counts.
  static constexpr uint64_t kPixelClockHz = 1'584'000'000;
  static constexpr uint8_t kRevision = 0x02;        // the second revision, which streams at 0x0100
  static constexpr uint8_t kSecondRevision = 0x00;  // fab and revision byte
  static constexpr uint16_t kResetLineLength = 4128 * 2;
  static constexpr uint32_t kResetFrameLength = 3198;
  /// The module's lens (R, Gr, Gb, B), as the comment at the top gives it.
  static constexpr LensFalloff kLens{.r2 = {0.34, 0.28, 0.28, 0.24},
                                     .r4 = {0.06, 0.05, 0.05, 0.04}};

  Imx343(Clock& clock, std::string name);

  static SensorChip Chip();
  /// Another member's chip: the family's registers with its own name, low identity byte, fab and
  /// revision byte and chip revision, its module's lens passing all light alike.
  static SensorChip Member(std::string name, uint8_t chip_id_low, uint8_t fab_and_revision,
                           uint8_t revision);

  static std::vector<uint8_t> StandInModule();
  /// The calibration memory's bytes; a shorter image leaves the rest 0.
  void SetMemory(std::span<const uint8_t> image);
  LpdpSensorLink& link() { return link_; }
  LpdpSensorLink* serial_link() override { return &link_; }

 protected:
  /// Another member of the family: the same memory window and link, its own chip.
  Imx343(Clock& clock, std::string name, SensorChip chip);

  void Written(uint16_t reg) override;
  void AfterReset() override;
  std::optional<uint8_t> Computed(uint16_t reg) override { return link_.Computed(reg); }

 private:
  void LoadPage();

  std::vector<uint8_t> memory_ = StandInModule();
  LpdpSensorLink link_;
};

}  // namespace sim
