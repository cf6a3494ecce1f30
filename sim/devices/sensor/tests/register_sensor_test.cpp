// The register-file sensor with a chip unlike the IMX248: three-byte integration and frame length,
// a digital gain kept as a shifted byte, a temperature always shown, a GRBG mosaic, two stream
// registers and no access codes.

#include "sim/devices/sensor/register_sensor.h"

#include <gmock/gmock.h>

#include <initializer_list>
#include <vector>

namespace sim {
namespace {

using testing::ElementsAre;

constexpr uint64_t kClockHz = 100'000'000;
// As two register bytes this is 0x03E8, which the reset values hold high byte first as 0x03 and
// 0xE8.
constexpr uint16_t kLine = 1000;  // clocks: 10 us

// Describes the chip purely as data: a pair such as {0x014D, 3} is a register's first address and
// its length in bytes, high byte first. The reset value 50 at 0x014F is therefore the lowest byte
// of the integration, giving 50 lines until a test writes another.
SensorChip TestChip() {
  return {.name = "test",
          .fixed = {{0x0000, 0x03}, {0x0001, 0x43}},
          .reset_values = {{0x0149, 0x10},
                           {0x015A, kLine >> 8},
                           {0x015B, kLine & 0xFF},
                           {0x014F, 50},
                           {0x014B, 32}},
          .width = 64,
          .height = 32,
          .bits = 10,
          .bayer = BayerOrder::kGrbg,
          .pedestal = 16,
          .pixel_clock_hz = kClockHz,
          .latch_lines = 1,
          .stream_registers = {0x0100, 0x71C3},
          .software_reset = 0x0103,
          .frame_counter = 0x0018,
          .coarse_integration = {0x014D, 3},
          .frame_length = {0x0155, 3},
          .line_length = {0x015A, 2},
          .analog_gain = {0x0149, 1},
          .digital_gain = {0x014B, 1},
          .digital_gain_shift = 3,
          .output_width = {0x0178, 2},
          .output_height = {0x017A, 2},
          .test_pattern = {0x0600, 2},
          .solid_values = 0x0602,
          .temperature = 0x0129,
          .temperature_start = 0,
          .temperature_offset = 9,
          .temperature_scale = 254.0 / 105,
          .max_temperature_code = 254};
}

class Frames final : public FrameSink {
 public:
  void FrameStart(const SensorFrame& frame) override { starts.push_back(frame.start); }
  void EmbeddedData(const SensorFrame&) override {}
  void FrameEnd(const SensorFrame& frame) override { last = frame.pixels; }
  std::vector<Time> starts;
  // Null until the first frame has ended, so a test must run past a frame's readout before it
  // looks at pixels.
  std::shared_ptr<const std::vector<uint16_t>> last;
};

class RegisterSensorTest : public testing::Test {
 protected:
  RegisterSensorTest() { sensor_.stream().Connect(&frames_); }

  // Sends one bus write: the address high byte first, then the data, which land in consecutive
  // registers. One call can thus fill a three-byte register, or the output width and height
  // together.
  void Write(uint16_t address, std::initializer_list<uint8_t> data) {
    sensor_.Start(false);
    sensor_.WriteByte(static_cast<uint8_t>(address >> 8));
    sensor_.WriteByte(static_cast<uint8_t>(address));
    for (const uint8_t byte : data) {
      sensor_.WriteByte(byte);
    }
    sensor_.Stop();
  }
  /// Runs until frame `count` - 1 has been read out.
  void RunFrames(size_t count) {
    // Steps one line at a time, so the clock ends close behind the awaited start. The loop ends
    // only if the sensor streams, so start it first.
    while (frames_.starts.size() < count) {
      clock_.AdvanceTo(clock_.Now() + kLineTime);
    }
    // 40 lines outlast the chip's 32 rows, so the frame's end has delivered its pixels, yet fall
    // short of the next start when frames are 100 lines long.
    clock_.AdvanceTo(frames_.starts[count - 1] + 40 * kLineTime);
  }

  // The product comes first because kLine / kClockHz alone is an integer division that gives 0.
  static constexpr Time kLineTime = kLine * kSecond / kClockHz;
  Clock clock_;
  RegisterSensor sensor_{clock_, "test", TestChip()};
  Frames frames_;
};

TEST_F(RegisterSensorTest, ThreeByteRegistersSetTheFramesAndTheShiftedDigitalGainIsTaken) {
  Write(0x0155, {0x00, 0x00, 100});  // frame length 100 lines
  Write(0x0178, {0, 16, 0, 8});      // a 16 x 8 output
  Write(0x71C3, {1});                // the second stream register starts it too
  RunFrames(2);
  EXPECT_EQ(frames_.starts[1] - frames_.starts[0], 100 * kLineTime);
  const SensorSettings& first = sensor_.stream().SettingsOf(0);
  EXPECT_EQ(first.exposure_lines, 50);
  EXPECT_EQ(first.digital_gain, 256) << "32 << 3";
  EXPECT_EQ(first.gain_code, 0x10);
  // The code 0x10 gains 256 / (256 - 16), about 1.067.
  EXPECT_DOUBLE_EQ(sensor_.AnalogGain(first.gain_code), 256.0 / 240);
  EXPECT_EQ(frames_.last->size(), 16u * 8);
  Write(0x71C3, {0});
  EXPECT_FALSE(sensor_.stream().streaming());
}

TEST_F(RegisterSensorTest, TheTemperatureIsAlwaysShownAndIdentityBytesStayPut) {
  sensor_.SetTemperature(30);
  // The 39 is 30 degrees plus the chip's offset of 9; the result, 94.34, rounds down.
  EXPECT_EQ(sensor_.Register(0x0129), 94);  // round(39 x 254 / 105)
  Write(0x0000, {0xFF, 0xFF});
  EXPECT_EQ(sensor_.Register16(0x0000), 0x0343);
  Write(0x4000, {0x12});
  EXPECT_EQ(sensor_.Register(0x4000), 0x12) << "no access codes: nothing is closed";
  Write(0x0103, {1});
  EXPECT_EQ(sensor_.Register(0x4000), 0);
  EXPECT_EQ(sensor_.Register(0x0129), 94) << "shown again after the reset";
}

TEST_F(RegisterSensorTest, SolidValuesFollowTheChipsMosaic) {
  // R, Gr, B, Gb.
  Write(0x0602, {0x00, 0x10, 0x00, 0x20, 0x00, 0x30, 0x00, 0x40});
  Write(0x0600, {0x00, 0x01});
  Write(0x0100, {1});
  RunFrames(1);
  // With no output size written, rows are 64 pixels wide and index 64 opens the second row. The
  // solid values arrive exactly as written, without the pedestal of 16.
  const std::vector<uint16_t>& pixels = *frames_.last;
  // GRBG: Gr R on the first row, B Gb on the second.
  EXPECT_THAT((std::vector<uint16_t>{pixels[0], pixels[1], pixels[64], pixels[65]}),
              ElementsAre(0x20, 0x10, 0x30, 0x40));
}

}  // namespace
}  // namespace sim
