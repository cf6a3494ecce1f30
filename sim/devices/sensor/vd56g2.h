// The VD56G2 image sensor: a monochrome infrared array of 1104 x 1312 pixels of 10 bits on MIPI
// CSI-2, with its registers on I2C at 0x18 where the VD56G0 has them, the VD56G0's identity
// registers showing its own device id (irisk/abi/sensor_vd56g0.h names both chips' registers); a
// RegisterSensor (register_sensor.h says what every such chip does) that streams only once its
// firmware has been started:
//
//   0x0000-0x0001  device id 0x5062   0x0002, 0x0003  revision 0x0B kRevisionMinor (read only)
//   0x0035  system state (read only): bit 2, ready, from power on
//   0x003B  bit 2 once started: the calibration memory reads through 0x0400-0x07FF (1024 bytes)
//   0x005A-0x005B  temperature, always shown: 16-bit two's complement of quarter degrees
//   0x0180-0x0181  frames since streaming began, modulo 65536 (read only)
//   0x0200  boot command: 0x80 starts the firmware, from power on or after the preboot's 0x01;
//           whatever else is kept as written
//   0x0202  streaming command: 2 streams once started (the first V-sync kWakeTime later), 1 stops
//           after the frame under way
//   0x03C0  frame length, 16 bits, lines   0x03C2  exposure, 16 bits, lines
//   0x03C6  analogue gain code c: gain 32 / (32 - c), at most kMaxGainCode
//   0x03C7  digital gain, 16 bits, 256 for 1x
// The line is kLineLength clocks of kPixelClockHz, which no register of its driver changes. The
// group latches kLatchLines before the end of a frame. The part is not provisioned: its clock,
// certificate and patch lists, the output control, the test pattern (0x0347) and the charge pump
// are kept as written and change nothing.
//
// The calibration memory holds the VD56G0's stand-in module until SetMemory loads another.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "irisk/abi/sensor_vd56g0.h"
#include "sim/devices/sensor/register_sensor.h"

namespace sim {

class Vd56g2 final : public RegisterSensor {
 public:
  static constexpr uint32_t kWidth = 1104;
  static constexpr uint32_t kHeight = 1312;
  static constexpr uint32_t kBits = 10;
  static constexpr uint32_t kPedestal = 64;
  static constexpr uint64_t kPixelClockHz = 168'000'000;
  static constexpr uint16_t kLineLength = 1228;
  static constexpr uint16_t kResetFrameLength = 2280;
  static constexpr uint32_t kLatchLines = 9;
  static constexpr uint8_t kMaxGainCode = 30;
  static constexpr uint8_t kRevisionMajor = irisk::vd56g0::kMajorB;
  static constexpr uint8_t kStart = 0x80;  // of the boot command
  static constexpr uint8_t kStream = 2, kStop = 1;
  // Ours: the Haldrun revision's minor number, the readiness bits, and where the fixed line
  // length is kept.
  static constexpr uint8_t kRevisionMinor = 0x02;
  static constexpr uint8_t kReady = 0x04;
  static constexpr uint16_t kLineLengthRegister = 0x0820;

  Vd56g2(Clock& clock, std::string name);

  static SensorChip Chip();
  /// The calibration memory's bytes; a shorter image leaves the rest 0.
  void SetMemory(std::span<const uint8_t> image);
  bool started() const { return started_; }

 protected:
  void Written(uint16_t reg) override;
  void AfterReset() override { started_ = false; }
  std::optional<uint8_t> Computed(uint16_t reg) override;
  bool Writable(uint16_t reg) const override;

 private:
  std::vector<uint8_t> memory_;
  bool started_ = false;
};

}  // namespace sim
