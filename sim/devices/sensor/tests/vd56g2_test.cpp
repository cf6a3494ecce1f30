// The VD56G2 model judged from its bus and its frames: its identity at the VD56G0's registers, a
// stream that waits for its firmware's start and comes at the rate of its frame length, the
// calibration memory that only the started part shows, and its temperature in quarter degrees.

#include "sim/devices/sensor/vd56g2.h"

#include <gmock/gmock.h>

#include <initializer_list>
#include <numeric>
#include <vector>

#include "sim/devices/buses/chip_bus.h"
#include "sim/devices/sensor/tests/frame_starts.h"

namespace sim {
namespace {

namespace reg = irisk::vd56g2;
using testing::ElementsAre;

class Vd56g2Test : public testing::Test {
 protected:
  Vd56g2Test() { sensor_.stream().Connect(&frames_); }

  void Write(uint16_t address, std::initializer_list<uint8_t> data) {
    ASSERT_TRUE(testing_bus::WriteAt16(sensor_, address, data));
  }
  std::vector<uint8_t> Read(uint16_t address, size_t count) {
    return testing_bus::ReadAt16(sensor_, address, count);
  }
  void Run(Time time) { clock_.AdvanceTo(clock_.Now() + time); }

  Clock clock_;
  Vd56g2 sensor_{clock_, "vd56g2"};
  FrameStarts frames_;
};

TEST_F(Vd56g2Test, ItAnswersAtTheVD56G0sRegistersWithItsOwnDeviceIdAndShowsItsTemperature) {
  EXPECT_THAT(Read(irisk::vd56g0::kIdentity, 4), ElementsAre(0x50, 0x62, 0x0B, 0x02));
  EXPECT_EQ(Read(reg::kSystemState, 1)[0] & 0x04, 0x04);
  sensor_.SetTemperature(-3.25);
  const std::vector<uint8_t> code = Read(reg::kTemperature, 2);
  EXPECT_EQ(static_cast<int16_t>(code[0] << 8 | code[1]), -13);
}

TEST_F(Vd56g2Test, ItStreamsOnlyOnceStartedAtTheRateOfItsFrameLengthAndStopsOnCommand) {
  std::vector<uint8_t> image(1024);
  std::iota(image.begin(), image.end(), 0);
  sensor_.SetMemory(image);
  Write(reg::kStreamCommand, {Vd56g2::kStream});
  Run(20 * kMillisecond);
  EXPECT_TRUE(frames_.times.empty()) << "its firmware never started";
  EXPECT_EQ(Read(reg::kNvmReady, 1)[0], 0);
  EXPECT_THAT(Read(reg::kNvmWindow + 16, 2), ElementsAre(0, 0));

  Write(reg::kBootCommand, {0x01});  // the preboot's end
  Write(reg::kBootCommand, {Vd56g2::kStart});
  EXPECT_EQ(Read(reg::kNvmReady, 1)[0] & 0x04, 0x04);
  EXPECT_THAT(Read(reg::kNvmWindow + 16, 2), ElementsAre(16, 17));
  Write(reg::kFrameLength, {0x07, 0xA1});  // 1953 lines: 70 frames a second
  Write(reg::kStreamCommand, {Vd56g2::kStream});
  while (frames_.times.size() < 3) {
    Run(kMillisecond);
  }
  EXPECT_NEAR(1 / ToSeconds(frames_.times[2] - frames_.times[1]),
              Vd56g2::kPixelClockHz / (1953.0 * Vd56g2::kLineLength), 0.05);
  EXPECT_EQ(Read(reg::kFrameCount + 1, 1)[0], frames_.times.size());
  Write(reg::kStreamCommand, {Vd56g2::kStop});
  Run(40 * kMillisecond);
  EXPECT_FALSE(sensor_.stream().streaming());
}

}  // namespace
}  // namespace sim
