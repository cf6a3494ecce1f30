// The IMX356 model judged from its bus: what its probe and module reading find (identity, fab and
// revision, the family's memory window), the temperature law of its register, and the one
// register that streams it; the IMX372, the same chip with its own identity; and the IMX353.

#include "sim/devices/sensor/imx356.h"

#include <gmock/gmock.h>

#include <initializer_list>
#include <vector>

#include "sim/devices/buses/chip_bus.h"
#include "sim/devices/sensor/imx353.h"
#include "sim/devices/sensor/imx372.h"
#include "sim/native/native_machine.h"

namespace sim {
namespace {

namespace reg = irisk::imx343;
using testing::ElementsAre;

class Imx356Test : public testing::Test {
 protected:
  void Write(uint16_t address, std::initializer_list<uint8_t> data) {
    ASSERT_TRUE(testing_bus::WriteAt16(sensor_, address, data));
  }
  std::vector<uint8_t> Read(uint16_t address, size_t count) {
    return testing_bus::ReadAt16(sensor_, address, count);
  }

  NativeMachine machine_;
  Imx356 sensor_{machine_.clock, "imx356"};
};

TEST_F(Imx356Test, ItAnswersAsAnIMX356OfTheNVariantWithTheFamilysMemoryWindow) {
  EXPECT_THAT(Read(reg::kChipId, 2), ElementsAre(0x03, 0x56));
  EXPECT_EQ(Read(reg::kRevisionSecond, 1)[0] >> 6, 0) << "fab 0: the N variant";
  EXPECT_EQ(Read(reg::kRevision, 1)[0] & 0x0F, 2);
  Write(reg::kChipId, {0x03, 0x43});
  EXPECT_THAT(Read(reg::kChipId, 2), ElementsAre(0x03, 0x56)) << "the identity is read only";

  std::vector<uint8_t> image(Imx356::kMemoryBytes);
  image[52] = 0x0C;  // the byte that the probes read, on page 0
  image[4095] = 0xA5;
  sensor_.SetMemory(image);
  Write(reg::kNvmReadMode, {reg::kNvmEccOff});
  Write(reg::kNvmPage, {0});
  Write(reg::kNvmStart, {1});
  EXPECT_EQ(Read(reg::kNvmValid, 1)[0] & 1, 1);
  EXPECT_EQ(Read(reg::kNvmWindow + 52, 1)[0], 0x0C);
  Write(reg::kNvmPage, {63});
  Write(reg::kNvmStart, {1});
  EXPECT_EQ(Read(reg::kNvmWindow + 63, 1)[0], 0xA5);
}

TEST_F(Imx356Test, ItsTemperatureByteReadsAsTheDiesTemperature) {
  // The driver's reading: byte x 105 / 254 - 10 degrees.
  const struct {
    double celsius;
    uint8_t code;
  } cases[] = {{42.5, 127}, {-10, 1}, {0, 24}, {95, 254}, {120, 254}};
  for (const auto& c : cases) {
    sensor_.SetTemperature(c.celsius);
    EXPECT_EQ(Read(reg::kTemperature, 1)[0], c.code) << c.celsius;
  }
}

TEST_F(Imx356Test, OnlyItsModeRegisterStartsAndStopsTheStream) {
  Write(reg::kStreamFirstRev, {1});
  machine_.Advance(10 * kMillisecond);
  EXPECT_FALSE(sensor_.stream().streaming()) << "no first revision: that register is plain";
  Write(reg::kModeSelect, {1});
  machine_.Advance(RegisterSensor::kWakeTime);
  EXPECT_TRUE(sensor_.stream().streaming());
  Write(reg::kModeSelect, {0});
  machine_.Advance(40 * kMillisecond);
  EXPECT_FALSE(sensor_.stream().streaming());
}

TEST_F(Imx356Test, TheIMX372IsTheSameChipWithItsOwnIdentity) {
  Imx372 imx372{machine_.clock, "imx372"};
  EXPECT_THAT(testing_bus::Read(imx372, {0x00, 0x00}, 2), ElementsAre(0x03, 0x72));
  imx372.SetTemperature(42.5);
  EXPECT_EQ(testing_bus::Read(imx372, {0x01, 0x29}, 1)[0], 127);
  EXPECT_EQ(Imx372::kBusAddress, Imx356::kBusAddress);
}

TEST_F(Imx356Test, TheIMX353IsTheIMX343sChipAtTheMembersAddressWithItsOwnIdentity) {
  Imx353 imx353{machine_.clock, "imx353"};
  EXPECT_THAT(testing_bus::Read(imx353, {0x00, 0x00}, 3), ElementsAre(0x03, 0x53, 0x00));
  EXPECT_EQ(Imx353::kBusAddress, Imx356::kBusAddress);
  // The IMX343's own temperature code, (T + 9) x 254 / 105.
  imx353.SetTemperature(42.5);
  EXPECT_EQ(testing_bus::Read(imx353, {0x01, 0x29}, 1)[0], 125);
  ASSERT_TRUE(testing_bus::WriteAt16(imx353, reg::kModeSelect, {1}));
  machine_.Advance(RegisterSensor::kWakeTime);
  EXPECT_TRUE(imx353.stream().streaming());
}

}  // namespace
}  // namespace sim
