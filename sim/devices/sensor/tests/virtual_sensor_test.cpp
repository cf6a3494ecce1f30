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

  Clock clock_;
  Recorder recorder_{clock_};
  VirtualSensor sensor_{clock_, "test"};
};

TEST_F(VirtualSensorTest, FramesFollowTheirLinesAndAModeChangeWaitsForTheNextVsync) {
  constexpr Time kLine = 10 * kMicrosecond;
  sensor_.SetMode({.width = 16,
                   .height = 4,
                   .bits = 10,
                   .line_time = kLine,
                   .frame_lines = 10,
                   .embedded_lines = 2,
                   .embedded_bytes = 40});
  sensor_.Start(5 * kLine);
  clock_.AdvanceTo(6 * kLine);
  // While frame 0 reads out, a shorter frame length comes; frame 1 still starts 10 lines on.
  sensor_.SetMode({.width = 16,
                   .height = 4,
                   .bits = 10,
                   .line_time = kLine,
                   .frame_lines = 7,
                   .embedded_lines = 2,
                   .embedded_bytes = 40});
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
                   .embedded_bytes = 40});
  sensor_.Start();
  clock_.AdvanceTo(2 * VirtualSensor::FramePeriod(sensor_.mode()) - 1);
  ASSERT_EQ(recorder_.embedded.size(), 40u);
  EmbeddedHeader header;
  std::memcpy(&header, recorder_.embedded.data(), sizeof header);
  EXPECT_EQ(header.magic, EmbeddedHeader::kMagic);
  EXPECT_EQ(header.frame, 1u);
  EXPECT_EQ(header.width, 320u);
  EXPECT_EQ(header.bits, 12u);
  EXPECT_EQ(header.line_time_ns, 3125u) << "1500 cycles at 480 a microsecond";
  EXPECT_EQ(recorder_.embedded[32], 31);
  EXPECT_EQ(recorder_.embedded[39], 38);
}

TEST_F(VirtualSensorTest, AModeThatCannotStreamFailsTheRun) {
  EXPECT_THROW(sensor_.SetMode({.width = 0}), std::exception);
  EXPECT_THROW(sensor_.SetMode({.bits = 7}), std::exception);
  EXPECT_THROW(sensor_.SetMode({.embedded_lines = 1}), std::exception);
}

}  // namespace
}  // namespace sim
