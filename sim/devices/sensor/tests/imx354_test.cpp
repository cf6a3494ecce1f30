// The IMX354 model judged from its bus and its frames: the second identity that the access codes
// open, and the frame rate that its fixed line and its frame length give.

#include "sim/devices/sensor/imx354.h"

#include <gmock/gmock.h>

#include <vector>

#include "sim/devices/buses/chip_bus.h"
#include "sim/devices/sensor/tests/frame_starts.h"

namespace sim {
namespace {

namespace reg = irisk::imx314;
using testing::ElementsAre;

std::vector<uint8_t> Address(uint16_t reg) {
  return {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
}

void Write(Imx354& sensor, uint16_t reg, std::vector<uint8_t> data) {
  std::vector<uint8_t> bytes = Address(reg);
  bytes.insert(bytes.end(), data.begin(), data.end());
  ASSERT_TRUE(testing_bus::Write(sensor, bytes));
}

TEST(Imx354, ItAnswersTheImx314sIdentityAndItsOwnOnlyAfterTheAccessCodes) {
  Clock clock;
  Imx354 sensor(clock, "imx354");
  EXPECT_THAT(testing_bus::Read(sensor, Address(reg::kChipId), 2), ElementsAre(0x03, 0x14));
  EXPECT_THAT(testing_bus::Read(sensor, Address(reg::kSecondId), 2), ElementsAre(0, 0));
  // As the probe sends them: two single writes, then the third and fourth as one 16-bit write.
  Write(sensor, reg::kAccessCodes[0].address, {reg::kAccessCodes[0].value});
  Write(sensor, reg::kAccessCodes[1].address, {reg::kAccessCodes[1].value});
  Write(sensor, reg::kAccessCodes[2].address,
        {reg::kAccessCodes[2].value, reg::kAccessCodes[3].value});
  EXPECT_THAT(testing_bus::Read(sensor, Address(reg::kSecondId), 2), ElementsAre(0x03, 0x54));
  Write(sensor, reg::kSoftwareReset, {1});
  EXPECT_THAT(testing_bus::Read(sensor, Address(reg::kSecondId), 2), ElementsAre(0, 0))
      << "a reset closes them again";
}

TEST(Imx354, FramesComeAtTheRateOfItsFrameLengthAndFixedLine) {
  Clock clock;
  Imx354 sensor(clock, "imx354");
  FrameStarts starts;
  sensor.stream().Connect(&starts);
  // The binned mode: 1264 lines of 4616 clocks at 349.714284 MHz, 59.938 frames a second.
  Write(sensor, reg::kFrameLength, {0x04, 0xF0});
  Write(sensor, reg::kOutputHeight, {0x04, 0x92});
  Write(sensor, reg::kModeSelect, {1});
  while (starts.times.size() < 3) {
    clock.AdvanceTo(clock.Now() + kMillisecond);
  }
  EXPECT_NEAR(1 / ToSeconds(starts.times[2] - starts.times[1]), 59.938, 0.01);
  EXPECT_EQ(sensor.stream().current().mode.height, 1170u);
}

}  // namespace
}  // namespace sim
