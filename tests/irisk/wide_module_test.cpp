// The product image on board 172's rear wide camera, judged by the board's models: the capture
// finds the IMX403 after the IMX503's probe turns it down, reads the module memory inside the
// sensor page by page, and, the module being a focusing one, walks the stabilisation list to the
// AD5842 on the same bus and brings it up. The host's limits with their ends crossed are refused
// there, and nothing it sends puts a code outside the chip's fields. Board 173 carries the AD5844
// there; the same board with an AD5843 in its place brings that one up, and the host's values keep
// to its fields too.

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "irisk/abi/channel_commands.h"
#include "irisk/abi/command_ids.h"
#include "irisk/abi/lens_channel_commands.h"
#include "irisk/abi/sensor_imx343.h"
#include "sim/boards/irisk/board_file.h"
#include "sim/devices/sensor/imx403.h"
#include "tests/irisk/lens_image.h"

namespace sim {
namespace {

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint32_t kBoard = 172;
constexpr uint32_t kWideChannel = 0;

class IriskWideModule : public IriskLensImage {
 protected:
  /// The wide camera's stabiliser model, after the host booted the board.
  StabiliserChip* Stabiliser() {
    for (const IriskBoard::Lens& lens : host_.board.lenses) {
      if (lens.stabiliser != nullptr) {
        return lens.stabiliser.get();
      }
    }
    return nullptr;
  }
};

/// The signed 11-bit focus code that a write of the focus register carries.
int32_t FocusCode(uint32_t value) {
  const auto code = static_cast<int32_t>(value & 0x7FF);
  return code >= 0x400 ? code - 0x800 : code;
}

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

// The channel does not stream, so the AD5842 takes no position move from the host; what the host's
// out-of-range values can still reach is the window, which keeps its bounds, and whatever does go
// to the chip stays inside its fields. The same values while the channel streams are in the table
// of every board's actuators.
TEST_F(IriskWideModule, OutOfRangeHostLimitsAreRefusedAndNoCodeOutsideItsFieldReachesTheChip) {
  host_.Boot({.platform_id = kBoard});
  StabiliserChip* chip = Stabiliser();
  ASSERT_NE(chip, nullptr);
  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << kWideChannel), kDone);
  ASSERT_EQ(ChannelPropertyWrite(kWideChannel, 0x710, 1), kDone) << "positions straight through";

  // The refusal reaches the host as a failed command, by either form.
  OutOfRangeSend(true);

  EXPECT_TRUE(HasLogged("BackWideAF: focus limits 900 above 100 refused"));
  EXPECT_TRUE(HasLogged("BackWideAF: focus limits 2000 above 10 refused"));
  for (const RegisterFileChip::Write& write : chip->registers.writes()) {
    if (write.reg == 0x06) {
      EXPECT_EQ(FocusCode(write.value), 0) << "a move while the channel does not stream";
    }
  }
  for (const StabiliserChip::DrivePair& drive : chip->drives()) {
    EXPECT_LE(std::abs(drive.x), 1023);
    EXPECT_LE(std::abs(drive.y), 1023);
  }
}

// Board 173 carries the newest three-axis chip: the stabilisation list's first probe takes it,
// so the AD5842 probe behind it never runs.
TEST_F(IriskWideModule, OnBoard173TheFirstStabiliserProbeTakesTheAD5844) {
  host_.Boot({.platform_id = 173});
  StabiliserChip* chip = Stabiliser();
  ASSERT_NE(chip, nullptr);
  ASSERT_EQ(chip->kind().name, "AD5844");
  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << kWideChannel), kDone);

  EXPECT_TRUE(HasLogged("IMX503::IsAttached : SensorID(at 0000): 0403")) << "turned down first";
  EXPECT_THAT(host_.debug.Info("BackWideAF"),
              testing::HasSubstr("CAutoFocusAD5844::APS Calibration Data"));
  EXPECT_FALSE(chip->registers.writes().empty()) << "brought up";
}

// Board 173 with the AD5843 in the AD5844's place: the first stabilisation probe turns it down and
// the second takes it. Its placeholder stabilisation model drives before any record, so the host's
// raw drive reaches the chip; neither that nor the host's position and crossed limits puts a code
// outside the chip's fields or changes the focus drive mode's bits.
TEST_F(IriskWideModule, OnBoard173WithAnAD5843TheSecondProbeTakesItAndTheHostsValuesStayInRange) {
  const std::filesystem::path boards = BoardsCopy("boards-5843");
  std::string board_file;
  {
    std::ifstream in(boards / "173.board");
    board_file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string fitted = "stabiliser ad5844 i2c 4";
  const size_t line = board_file.find(fitted);
  ASSERT_NE(line, std::string::npos);
  board_file.replace(line, fitted.size(), "stabiliser ad5843 i2c 4");
  std::ofstream(boards / "173.board") << board_file;
  host_.board.board_directory = boards.string();

  host_.Boot({.platform_id = 173});
  StabiliserChip* chip = Stabiliser();
  ASSERT_NE(chip, nullptr);
  ASSERT_EQ(chip->kind().name, "AD5843");
  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << kWideChannel), kDone);
  EXPECT_THAT(host_.debug.Info("BackWideAF"),
              testing::HasSubstr("CAutoFocusAD5843::APS Calibration Data"));
  ASSERT_EQ(ChannelPropertyWrite(kWideChannel, 0x710, 1), kDone) << "positions straight through";

  OutOfRangeSend(true);
  // The read-back runs on the lens controller's task after the drive it follows.
  const auto held =
      host_.commands.SendChannel(irisk::CISP_CMD_CH_OIS_ACTUATOR_GET, kWideChannel, {}, 64);
  ASSERT_EQ(held.status, kDone);
  const auto values = held.As<irisk::sCIspCmdChOisActuator>();
  EXPECT_EQ(values.x, -1023) << "the host's code, held to the field";
  EXPECT_EQ(values.y, 1023);
  chip_.RunFor(20 * kMillisecond);  // the camera bridge's last transfer

  size_t focusWrites = 0;
  for (const RegisterFileChip::Write& write : chip->registers.writes()) {
    if (write.reg == 0x06 && !write.refused) {
      ++focusWrites;
      EXPECT_GE(FocusCode(write.value), -1023);
      EXPECT_EQ(write.value >> 11, 2u) << "the drive mode's bits stay";
    }
  }
  EXPECT_GT(focusWrites, 0u);
  ASSERT_FALSE(chip->drives().empty());
  for (const StabiliserChip::DrivePair& drive : chip->drives()) {
    EXPECT_LE(std::abs(drive.x), 1023);
    EXPECT_LE(std::abs(drive.y), 1023);
  }
  EXPECT_EQ(chip->drives().back().x, -1023) << "the host's last drive, held to the field";
  EXPECT_EQ(chip->drives().back().y, 1023);
}

}  // namespace
}  // namespace sim
