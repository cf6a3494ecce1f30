// The virtual sensor's frame timing and contents, against the formulas of its header.

#include "sim/devices/sensor/virtual_sensor.h"

#include <gmock/gmock.h>

#include <cstring>
#include <vector>

namespace sim {
namespace {

using testing::ElementsAre;

struct Seen {
  char what;  // 'S' V-sync, 'E' embedded data, 'D' readout done
  uint32_t frame;
  Time time;
  bool operator==(const Seen&) const = default;
};

class Recorder final : public FrameSink {
 public:
  explicit Recorder(Clock& clock) : clock_(clock) {}
  void FrameStart(const SensorFrame& frame) override { Note('S', frame); }
  void EmbeddedData(const SensorFrame& frame) override {
    Note('E', frame);
    embedded = frame.Embedded();
  }
  void FrameEnd(const SensorFrame& frame) override {
    Note('D', frame);
    last_pixel = frame.Pixel(frame.mode.width - 1, frame.mode.height - 1);
  }

  std::vector<Seen> seen;
  std::vector<uint8_t> embedded;
  uint16_t last_pixel = 0;

 private:
  void Note(char what, const SensorFrame& frame) {
    seen.push_back({what, frame.number, clock_.Now()});
  }
  Clock& clock_;
};

class VirtualSensorTest : public testing::Test {
 protected:
  VirtualSensorTest() { sensor_.Connect(&recorder_); }

  /// One register write as a master sends it: the address, high byte first, then the data.
  void Write(uint16_t reg, std::initializer_list<uint8_t> data) {
    I2cTarget& chip = sensor_.i2c();
    ASSERT_TRUE(chip.Start(false));
    ASSERT_TRUE(chip.WriteByte(static_cast<uint8_t>(reg >> 8)));
    ASSERT_TRUE(chip.WriteByte(static_cast<uint8_t>(reg)));
    for (const uint8_t byte : data) {
      ASSERT_TRUE(chip.WriteByte(byte));
    }
    chip.Stop();
  }
  uint16_t Read16(uint16_t reg) {
    I2cTarget& chip = sensor_.i2c();
    chip.Start(false);
    chip.WriteByte(static_cast<uint8_t>(reg >> 8));
    chip.WriteByte(static_cast<uint8_t>(reg));
    chip.Start(true);
    const uint8_t high = chip.ReadByte();
    const uint8_t low = chip.ReadByte();
    chip.Stop();
    return static_cast<uint16_t>(high << 8 | low);
  }

  Clock clock_;
  static constexpr Time kLine = 10 * kMicrosecond;
  /// 16 x 4 pixels after two embedded lines.
  static SensorMode Small(uint32_t frame_lines) {
    return {.width = 16,
            .height = 4,
            .bits = 10,
            .line_time = kLine,
            .frame_lines = frame_lines,
            .embedded_lines = 2,
            .embedded_bytes = 40};
  }

  Recorder recorder_{clock_};
  VirtualSensor sensor_{clock_, "test"};
};

TEST_F(VirtualSensorTest, FramesFollowTheirLinesAndAModeChangeWaitsForTheNextVsync) {
  sensor_.SetMode(Small(10));
  sensor_.Start(5 * kLine);
  clock_.AdvanceTo(6 * kLine);
  // While frame 0 reads out, a shorter frame length comes; frame 1 still starts 10 lines on.
  sensor_.SetMode(Small(7));
  clock_.AdvanceTo(23 * kLine);
  sensor_.Stop();
  clock_.AdvanceTo(100 * kLine);
  EXPECT_THAT(
      recorder_.seen,
      ElementsAre(Seen{'S', 0, 5 * kLine}, Seen{'E', 0, 7 * kLine}, Seen{'D', 0, 11 * kLine},
                  Seen{'S', 1, 15 * kLine}, Seen{'E', 1, 17 * kLine}, Seen{'D', 1, 21 * kLine},
                  Seen{'S', 2, 22 * kLine}, Seen{'E', 2, 24 * kLine}, Seen{'D', 2, 28 * kLine}));
  EXPECT_EQ(recorder_.last_pixel, (5 * 15 + 11 * 3 + 37 * 2) % 1024);
}

TEST_F(VirtualSensorTest, TheEmbeddedPacketDescribesItsFrame) {
  sensor_.SetMode({.width = 320,
                   .height = 4,
                   .bits = 12,
                   .line_time = 1500,
                   .frame_lines = 10,
                   .embedded_lines = 1,
                   .embedded_bytes = 48});
  sensor_.Start();
  clock_.AdvanceTo(2 * VirtualSensor::FramePeriod(sensor_.mode()) - 1);
  ASSERT_EQ(recorder_.embedded.size(), 48u);
  EmbeddedHeader header;
  std::memcpy(&header, recorder_.embedded.data(), sizeof header);
  EXPECT_EQ(header.magic, EmbeddedHeader::kMagic);
  EXPECT_EQ(header.frame, 1u);
  EXPECT_EQ(header.width, 320u);
  EXPECT_EQ(header.bits, 12u);
  EXPECT_EQ(header.line_time_ns, 3125u) << "1500 cycles at 480 a microsecond";
  EXPECT_EQ(recorder_.embedded[40], 31);
  EXPECT_EQ(recorder_.embedded[47], 38);
}

TEST_F(VirtualSensorTest, ItsRegistersStartTheStreamAndSettingsTakeEffectAfterTheirLatency) {
  sensor_.SetMode(Small(10));
  EXPECT_EQ(Read16(VirtualSensor::kIdentityRegister), VirtualSensor::kIdentity);
  EXPECT_EQ(Read16(VirtualSensor::kWidth), 16u);
  Write(VirtualSensor::kWidth, {0, 99});
  EXPECT_EQ(Read16(VirtualSensor::kWidth), 16u) << "read only";
  Write(VirtualSensor::kExposure, {0, 5});  // before streaming: from the first frame
  Write(VirtualSensor::kStreaming, {1});
  EXPECT_TRUE(sensor_.streaming());
  const Time first = VirtualSensor::kWakeTime;
  clock_.AdvanceTo(first + 3 * kLine);  // inside frame 0
  Write(VirtualSensor::kExposure, {0, 7});
  Write(VirtualSensor::kGain, {0x02, 0x00});
  Write(VirtualSensor::kFrameLength, {0, 20});
  clock_.AdvanceTo(first + 10 * kLine + 3 * kLine);  // inside frame 1
  Write(VirtualSensor::kGain, {0x03, 0x00});
  clock_.AdvanceTo(first + 60 * kLine);
  Write(VirtualSensor::kStreaming, {0});
  EXPECT_FALSE(sensor_.streaming());

  // Frame length and gain one frame on, exposure two.
  const std::vector<SensorSettings> want = {{10, 5, 256}, {20, 5, 512}, {20, 7, 768}, {20, 7, 768}};
  for (uint32_t frame = 0; frame < want.size(); ++frame) {
    EXPECT_EQ(sensor_.SettingsOf(frame), want[frame]) << "frame " << frame;
  }
  // Frame 1 began 10 lines after frame 0 and lasted 20.
  EXPECT_EQ(recorder_.seen[3], (Seen{'S', 1, first + 10 * kLine}));
  EXPECT_EQ(recorder_.seen[6], (Seen{'S', 2, first + 30 * kLine}));
  EmbeddedHeader header;
  std::memcpy(&header, recorder_.embedded.data(), sizeof header);
  EXPECT_EQ(header.exposure_lines, 7u);
  EXPECT_EQ(header.gain, 768u);
}

TEST_F(VirtualSensorTest, AHaltedSensorLeavesItsFrameUnended) {
  sensor_.SetMode(Small(10));
  sensor_.Start();
  clock_.AdvanceTo(kLine);
  sensor_.Halt();
  clock_.AdvanceTo(100 * kLine);
  EXPECT_THAT(recorder_.seen, ElementsAre(Seen{'S', 0, 0}));
  sensor_.Start();
  clock_.AdvanceTo(clock_.Now() + kLine / 2);
  EXPECT_EQ(recorder_.seen.back(), (Seen{'S', 0, 100 * kLine})) << "it starts afresh";
}

TEST_F(VirtualSensorTest, AModeThatCannotStreamFailsTheRun) {
  EXPECT_THROW(sensor_.SetMode({.width = 0}), std::exception);
  EXPECT_THROW(sensor_.SetMode({.bits = 7}), std::exception);
  EXPECT_THROW(sensor_.SetMode({.embedded_lines = 1}), std::exception);
}

}  // namespace
}  // namespace sim
