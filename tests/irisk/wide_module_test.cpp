// The product image on board 172's rear wide camera, judged by the board's models: the capture
// finds the IMX403 after the IMX503's probe turns it down, reads the module memory inside the
// sensor page by page, and, the module being a focusing one, walks the stabilisation list to the
// AD5842 on the same bus and brings it up; the sensor then streams over its trained link at the
// rate that its frame and line lengths give.

#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <vector>

#include "irisk/abi/command_ids.h"
#include "irisk/abi/sensor_imx343.h"
#include "sim/devices/sensor/imx403.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint32_t kBoard = 172;
constexpr uint32_t kWideChannel = 0;

class IriskWideModule : public IriskImage {};

bool Wrote(const std::vector<RegisterFileChip::Write>& writes, uint32_t reg, uint32_t value) {
  return std::ranges::any_of(writes, [&](const RegisterFileChip::Write& write) {
    return write.reg == reg && write.value == value && !write.refused;
  });
}

TEST_F(IriskWideModule, TheSensorItsMemoryAndItsStabiliserAreFoundAndBroughtUp) {
  host_.Boot({.platform_id = kBoard});
  RegisterSensor* sensor = host_.board.Sensor("imx403");
  ASSERT_NE(sensor, nullptr);
  const auto stabiliser = std::ranges::find_if(
      host_.board.lenses, [](const IriskBoard::Lens& lens) { return lens.stabiliser != nullptr; });
  ASSERT_NE(stabiliser, host_.board.lenses.end());
  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << kWideChannel), kDone);

  EXPECT_TRUE(HasLogged("IMX503::IsAttached : SensorID(at 0000): 0403")) << "turned down first";
  // Every one of the memory's 96 pages went through the window.
  for (uint32_t page = 0; page < Imx403::kMemoryBytes / Imx403::kPageBytes; ++page) {
    EXPECT_TRUE(Wrote(sensor->writes(), irisk::imx343::kNvmPage, page)) << "page " << page;
  }
  EXPECT_TRUE(HasLogged("NVM Header 01 19 0e 00"));
  // The AD5842's bring-up: its sensors' set-up first, then their biases and the drive modes.
  const std::vector<RegisterFileChip::Write>& writes = stabiliser->stabiliser->registers.writes();
  EXPECT_TRUE(Wrote(writes, 0x02, 0x0800));
  EXPECT_TRUE(Wrote(writes, 0x02, 0x05BF));
  EXPECT_TRUE(Wrote(writes, 0x06, 0x1000)) << "the focus code at rest";
}

}  // namespace
}  // namespace sim
