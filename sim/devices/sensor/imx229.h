// The IMX229 image sensor: a 3264 x 2456 picture of 10-bit Bayer pixels read from a somewhat
// larger array, on MIPI CSI-2, with its registers on I2C at 0x10 (irisk/abi/sensor_imx229.h names
// them); a RegisterSensor (register_sensor.h says what every such chip does) with these
// registers:
//
//   0x0000-0x0001  identity 0x02 0x29   0x0002  revision   (read only)
//   0x0018  frames since streaming began, modulo 256 (read only)
//   0x0100  bit 0 streams   0x0103  bit 0: software reset
//   0x0140  temperature: writing bit 7 starts a reading, which kTemperatureTime later shows
//           round((T + 10) x 127 / 105) in bits 0-6
//   0x0150  bit 0: the register context that the frames take
//   0x0157  analogue gain code c: gain 256 / (256 - c); codes above 224 act as it
//   0x0158  digital gain, 16 bits, 256 for 1x
//   0x015A  coarse integration, 16 bits, in output lines
//   0x0160  frame length, 16 bits, in lines; binned, in pairs of output lines
//   0x016C, 0x016E  output width and height, 16 bits each, taken when streaming starts
//   (context 1 has these six 0x100 higher)
//   0x0162  line length, 16 bits, in clocks of kPixelClockHz; binned, a line of it carries two
//           output lines
//   0x0164, 0x0166  first and last column read; 0x0168, 0x016A  first and last line read (16
//           bits each, in the array's sites)
//   0x0174-0x0175  binning: any value but 0 bins 2 x 2
//   0x0600  test pattern, 16 bits: 1 solid (its R, Gr, B and Gb values in the 16-bit registers
//           from 0x0602), 2 colour bars, 3 the bars fading to grey, 4 a pseudo-random sequence,
//           5 and up the sensor's counting pattern
// Registers from kManufacturerRegisters up (the access-code registers aside) keep what is written
// only after the six access-code writes of the header have come in order since the last reset.
// The group latches one line before the end of a frame. The mosaic is RGGB. The orientation,
// lane clock, strobe and analogue tuning registers are kept as written.
//
// The one-time-programmable memory: kMemoryBytes in pages of 64 bytes, loaded with SetMemory; until
// then it holds StandInModule. While bit 0 of 0x3200 is set, 0x3204-0x3243 show the page that
// 0x3202 selects, and a new page number shows its page at once; the window reads 0 otherwise and
// past the memory's last page. 0x3200 lies among the manufacturer registers, so the memory opens
// only after the access codes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "irisk/abi/sensor_imx229.h"
#include "sim/devices/sensor/register_sensor.h"

namespace sim {

class Imx229 final : public RegisterSensor {
 public:
  // Ours: the array, whose sites the window registers count.
  static constexpr uint32_t kWidth = 3280;
  static constexpr uint32_t kHeight = 2464;
  static constexpr uint32_t kBits = 10;
  static constexpr uint32_t kPedestal = 64;
  static constexpr uint64_t kPixelClockHz = 280'800'000;
  static constexpr uint8_t kMaxGainCode = 224;  // 8x
  static constexpr uint16_t kLineLengthRegister = 0x0162;
  static constexpr uint16_t kWindowXStart = 0x0164;
  static constexpr uint16_t kWindowXEnd = 0x0166;
  static constexpr uint16_t kWindowYStart = 0x0168;
  static constexpr uint16_t kWindowYEnd = 0x016A;
  static constexpr uint16_t kBinning = 0x0174;
  static constexpr uint16_t kDigitalGainRegister = 0x0158;
  static constexpr uint16_t kSolidValues = 0x0602;
  // Ours.
  static constexpr uint16_t kManufacturerRegisters = 0x3000;
  static constexpr uint16_t kRevisionRegister = 0x0002;
  static constexpr uint8_t kRevision = 0x20;
  static constexpr uint32_t kMemoryBytes = 768;
  // What a reset leaves: the full picture at its longest frame rate.
  static constexpr uint16_t kResetLineLength = 3448;
  static constexpr uint16_t kResetFrameLength = 2720;
  static constexpr uint16_t kPictureWidth = 3264;
  static constexpr uint16_t kPictureHeight = 2456;
  static constexpr uint16_t kPictureOrigin = 4;  // the first column and line of the picture

  Imx229(Clock& clock, std::string name);

  static SensorChip Chip();

  /// A module of ours: the module record's fields and the serial's source set, both defect lists
  /// empty, and no lens shading of its own (the table is marked without a checksum).
  static std::vector<uint8_t> StandInModule();
  /// The memory's bytes; a shorter image leaves the rest 0.
  void SetMemory(std::span<const uint8_t> image);

 protected:
  std::optional<uint8_t> Computed(uint16_t reg) override;

 private:
  std::vector<uint8_t> memory_ = StandInModule();
};

}  // namespace sim
