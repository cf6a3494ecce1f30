// The IMX248 image sensor: 1296 x 736 Bayer pixels of 10 bits, on MIPI CSI-2, with its registers
// on I2C at 0x36.
//
// Registers are 8 bits at 16-bit addresses, sent most significant byte first; a write or a read
// steps the address after each byte, so that a burst reaches consecutive registers. A 16-bit value
// spans two registers, its most significant byte at the lower address. While the sensor has no
// power it answers nothing: every start goes unacknowledged, and power brings the reset values
// back.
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
// last reset; before that a write there is refused (acknowledged, but not kept) and counted.
// Other registers simply store what is written.
//
// The per-frame group (gain codes, integration, frame and line length) is latched once a frame,
// at line FL - kLatchLines - 1 of the frame under way, counted from 0 at its V-sync, FL being that
// frame's length. What a latch in frame N takes acts on frame N + 1, but the integration on frame
// N + 2, because a rolling shutter has begun integrating N + 1 by then. A write that arrives after
// the latch waits for the next one; a 16-bit value whose two bytes straddle the latch is taken as
// the registers held it, half old and half new. Before streaming, the registers hold from the
// first frame.
// The bus charges each byte its time, so a late batch really is late.
//
// The picture: the site (x, y) has the colour of an RGGB mosaic (R at (0, 0)), and its value is
//   pedestal + min(max - pedestal, radiance x integration x analogue gain x digital gain)
// with integration = coarse lines x line time, the radiance the scene's (Scene::Radiance, in DN
// a second at 1x) and shot noise drawn for the electrons that the signal stands for: the signal
// at 1x is kDnPerElectron x a Poisson count, so its variance is signal x kDnPerElectron x gains.
// The noise is seeded by the seed and the frame's number, so a run repeats exactly. Without a
// scene, the sensor sees darkness.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "irisk/abi/sensor_imx248.h"
#include "sim/core/clock.h"
#include "sim/devices/buses/register_pointer.h"
#include "sim/devices/buses/targets.h"
#include "sim/devices/sensor/scene.h"
#include "sim/devices/sensor/virtual_sensor.h"

namespace sim {

class Imx248 final : public I2cTarget {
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
  static constexpr Time kWakeTime = kMillisecond;
  static constexpr Time kTemperatureTime = 100 * kMicrosecond;
  static constexpr double kDnPerElectron = 0.25;  // at 1x
  static constexpr uint16_t kFrameCounter = 0x0018;
  static constexpr uint16_t kRevisionRegister = 0x0002;
  static constexpr uint16_t kSolidValues = 0x0602;

  /// What was in effect for one frame, from its registers.
  struct InEffect {
    uint16_t coarse_lines;
    uint16_t frame_lines;
    uint16_t line_length;
    uint8_t gain_code;
    uint16_t digital_gain;
    double analog_gain() const { return 256.0 / (256 - gain_code); }
    double line_time_us() const { return line_length * 1e6 / kPixelClockHz; }
    double integration_us() const { return coarse_lines * line_time_us(); }
    bool operator==(const InEffect&) const = default;
  };
  /// One byte that a write stored, with the time it arrived.
  struct Write {
    Time time;
    uint16_t reg;
    uint8_t value;
    bool operator==(const Write&) const = default;
  };

  Imx248(Clock& clock, std::string name);

  // On I2C.
  bool Start(bool read) override;
  bool WriteByte(uint8_t byte) override;
  uint8_t ReadByte() override;
  void Stop() override;

  /// Without power it answers nothing and forgets its registers.
  void SetPowered(bool on);
  bool powered() const { return powered_; }
  /// The board's power went: the registers reset and streaming ends at once.
  void LosePower();

  /// What it sees; none for darkness. The scene may change between frames.
  void SetScene(std::shared_ptr<const Scene> scene) { scene_ = std::move(scene); }
  void SetSeed(uint64_t seed) { seed_ = seed; }
  void SetTemperature(double celsius) { temperature_ = celsius; }

  /// The frames' timing and where they go.
  VirtualSensor& stream() { return stream_; }
  const VirtualSensor& stream() const { return stream_; }
  /// Frames whose V-sync has passed since streaming last began, and what each had.
  uint32_t frames() const { return stream_.frames(); }
  InEffect InEffectFor(uint32_t frame) const;
  /// Every byte that a write stored since power came, refused ones aside, in order.
  const std::vector<Write>& writes() const { return writes_; }
  /// Writes to manufacturer registers refused for want of the access codes.
  uint64_t refused_writes() const { return refused_; }
  bool manufacturer_registers_open() const {
    return access_step_ == std::size(irisk::imx248::kAccessCodes);
  }
  /// The register as a read would give it.
  uint8_t Register(uint16_t reg) const { return registers_[reg]; }
  uint16_t Register16(uint16_t reg) const;

  /// The picture of one frame, as rendered: the scene under the frame's settings.
  std::vector<uint16_t> Render(const SensorFrame& frame) const;
  /// The noiseless value of a site under a frame's settings.
  static double Signal(double radiance, const SensorSettings& settings, uint64_t pixel_clock_hz);

 private:
  void Reset();
  /// Keeps or refuses a written byte.
  void Store(uint16_t reg, uint8_t value);
  void Written(uint16_t reg);
  void Latch(const SensorFrame& frame);
  /// Hands the whole register group to the next frame, as streaming starts.
  void ScheduleGroup(uint32_t frame, uint32_t integration_frame);
  SensorMode Mode() const;
  std::vector<uint16_t> TestPattern(const SensorFrame& frame, uint16_t pattern) const;

  Clock& clock_;
  VirtualSensor stream_;
  std::vector<uint8_t> registers_ = std::vector<uint8_t>(0x10000);
  bool powered_ = true;
  RegisterPointer16 pointer_;
  size_t access_step_ = 0;
  uint64_t refused_ = 0;
  std::vector<Write> writes_;
  std::shared_ptr<const Scene> scene_;
  uint64_t seed_ = 1;
  double temperature_ = 40.0;
  Timer temperature_timer_;
};

}  // namespace sim
