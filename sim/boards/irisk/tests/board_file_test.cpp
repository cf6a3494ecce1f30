// The board files: what a line may say, and what the boards' own files fit.

#include "sim/boards/irisk/board_file.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "sim/boards/irisk/irisk_board.h"
#include "sim/core/chip.h"
#include "sim/core/error.h"
#include "sim/devices/buses/chip_bus.h"

namespace sim {
namespace {

using testing::HasSubstr;
using testing::ThrowsMessage;

// The parsed list keeps the order of the lines, and the comment, the blank line and the indent
// leave no entry. The indented pmu line is therefore chip 0, although it is the third line of the
// text.
TEST(BoardFile, ReadsEachKindOfChipAndSkipsCommentsAndBlankLines) {
  const std::vector<BoardChip> chips = ParseBoardFile(
      "# a board\n\n  pmu spmi 1 reset-pin 5 two-pmus\nquib i2c 5\nncp6904c i2c 0\n"
      "cd3710 i2c 10\neeprom i2c 4 address 0x50 bytes 8192\n24ls128 i2c 0\n"
      "24ls256 i2c 4 image memories/a.bin\nsn657095 i2c 1 address 0x58 image b.bin\n"
      "ncp6904c i2c 0 image c.bin\nsensor imx343 i2c 0 interface 1 lpdp 3 channel 4 image d.bin\n",
      "test.board");
  // An assertion that stops the test, because the indexing below would run past the end of a
  // shorter list.
  ASSERT_EQ(chips.size(), 10u);
  EXPECT_EQ(chips[0].kind, BoardChip::kPmu);
  // One field holds the number after either bus word: 1 from "spmi 1" here, 10 from "i2c 10" for
  // the cd3710 below.
  EXPECT_EQ(chips[0].bus, 1u);
  EXPECT_EQ(chips[0].reset_pin, 5u);
  EXPECT_TRUE(chips[0].two_pmus_only);
  EXPECT_EQ(chips[1].kind, BoardChip::kQuib);
  EXPECT_FALSE(chips[1].two_pmus_only);
  EXPECT_EQ(chips[2].kind, BoardChip::kPowerIc);
  EXPECT_EQ(chips[3].bus, 10u);
  // Buses 0 to 3 are the ISP's own masters, so bus 10 lies on a camera PMU's bridge. The parser
  // sees text alone and accepts the number whether or not a PMU line provides that bridge.
  EXPECT_EQ(chips[4].kind, BoardChip::kEeprom);
  EXPECT_EQ(chips[4].address, 0x50);
  EXPECT_EQ(chips[4].bytes, 8192u);
  EXPECT_EQ(chips[5].kind, BoardChip::k24ls128);
  // An image is optional for a memory chip: a line without one leaves the name empty instead of
  // failing.
  EXPECT_EQ(chips[5].image, "");
  EXPECT_EQ(chips[6].kind, BoardChip::k24ls256);
  EXPECT_EQ(chips[6].image, "memories/a.bin");
  EXPECT_EQ(chips[7].kind, BoardChip::kSn657095);
  EXPECT_EQ(chips[7].address, 0x58);
  // The second ncp6904c line has the same bus as chip 2 but adds an image. The parser neither
  // merges nor rejects the repeat, so both lines count towards the ten.
  EXPECT_EQ(chips[8].image, "c.bin");
  EXPECT_EQ(chips[9].kind, BoardChip::kSensor);
  EXPECT_EQ(chips[9].model, "imx343");
  EXPECT_EQ(chips[9].interface, 1u);
  EXPECT_EQ(chips[9].link, BoardChip::kLpdp);
  EXPECT_EQ(chips[9].receiver, 3u);
  EXPECT_EQ(chips[9].channel, 4u);
  EXPECT_EQ(chips[9].image, "d.bin") << "the sensor's own calibration memory";
}

TEST(BoardFile, ABadLineIsNamedWithItsNumber) {
  // The error text starts after the file's name, which the check below puts in front. It is
  // matched as a substring, so a message may say more but must contain these words exactly.
  const struct {
    const char* line;
    const char* error;
  } kCases[] = {
      {"beamer i2c 1", "line 2: no chip is called \"beamer\""},
      {"laser i2c 1 optical-card", "line 2: optical-card needs a number"},
      {"flash xenon i2c 1", "line 2: no flash chip is called \"xenon\""},
      {"focus ad5842 i2c 1", "line 2: no focus chip is called \"ad5842\""},
      {"stabiliser", "line 2: no stabiliser chip is called \"\""},
      {"projector i2c 0", "line 2: projector needs i2c and kelva-i2c"},
      {"focus dw9718 i2c 4 address 0x0D", "line 2: focus has no \"address\""},
      {"focus dw9718 i2c 4 supply battery",
       "line 2: supply is \"quib\" or \"pin\", not \"battery\""},
      {"flash lm3566 i2c 4 supply quib", "line 2: flash has no \"supply\""},
      {"pmu spmi 0", "line 2: pmu needs spmi and reset-pin"},
      {"quib", "line 2: quib needs i2c"},
      {"quib i2c", "line 2: i2c needs a number"},
      {"quib i2c five", "line 2: i2c takes a number up to 63, not \"five\""},
      {"quib i2c 5 reset-pin 3", "line 2: quib has no \"reset-pin\""},
      {"eeprom i2c 4 address 0x80 bytes 16",
       "line 2: address takes a number up to 127, not \"0x80\""},
      {"eeprom i2c 4 address 0x50 bytes 0", "line 2: eeprom needs i2c, address and bytes"},
      {"sn657095 i2c 4", "line 2: sn657095 needs i2c and address"},
      {"24ls256 i2c 4 image", "line 2: image needs a name"},
      {"quib i2c 5 image a.bin", "line 2: quib has no \"image\""},
      {"sensor i2c 0", "line 2: sensor needs its model's name first"},
      {"sensor imx343 i2c 0 interface 0",
       "line 2: sensor needs i2c, interface and lpdp, mipi or nasker"},
      {"sensor imx343 i2c 0 interface 0 lpdp 0 mipi 1", "line 2: sensor has no \"mipi\""},
  };
  // Some limits the rows pin down: 0x80 is 128, one above the highest address of 127; "bytes 0" is
  // reported like a missing size; and a sensor has a single link, so "mipi" after "lpdp" is
  // refused as an option it does not have.
  for (const auto& [line, error] : kCases) {
    EXPECT_THAT([&] { ParseBoardFile(std::string("# first\n") + line + "\n", "my.board"); },
                ThrowsMessage<Error>(HasSubstr(std::string("my.board ") + error)))
        << line;
  }
}

// A missing file is an empty result and not an error, which lets the board fall back to its
// default camera. The loop guards the other side: a board whose file went missing would otherwise
// turn into the default board unnoticed.
TEST(BoardFile, ABoardWithoutAFileHasNone) {
  EXPECT_FALSE(ReadBoardFile(DefaultBoardDirectory(), 999).has_value());
  for (const uint32_t board : {6, 7, 8, 16, 17, 36, 39, 94, 172, 173, 174, 175}) {
    EXPECT_TRUE(ReadBoardFile(DefaultBoardDirectory(), board).has_value()) << board;
  }
}

// One board object goes through all the rows, so each fitting must also remove what the row before
// it left. Board 6 comes first and again last, straight after the default board, whose IMX248 must
// then be gone from its bus.
TEST(BoardFile, TheBoardsFilesFitTheirChips) {
  Chip chip;
  IriskBoard board(chip);
  struct Fitted {
    uint32_t board_id;
    bool two_pmus;
    bool pmu0, pmu1, quib, power_ic, bias_dac;
    uint32_t eeprom_24ls;  // its size, or 0 for none
    uint8_t sn657095;      // its address, or 0 for none
    bool imx248;           // only a board without a file: the default board's camera
    const char* sensor;    // one that the board's file fits
    unsigned sensors;      // how many it fits
  };
  // Board 172 appears twice because its file depends on the PMU count: with two PMUs it gains the
  // second PMU and the bias DAC. Board 999 fits no sensor from a file, yet its IMX248 must be
  // found by model.
  constexpr Fitted kBoards[] = {
      {6, false, false, false, false, false, false, 0, 0x34, false, "imx514", 1},
      {7, false, true, false, false, false, false, 32768, 0, false, "imx229", 2},
      {8, false, true, false, false, false, false, 32768, 0, false, "imx229", 2},
      {16, false, false, false, false, true, false, 0, 0, false, "imx614", 1},
      // Board 17's OV9762 answers at the IMX248's address on its bus.
      {17, false, false, false, false, false, false, 0, 0, true, "ov9762", 1},
      {36, false, false, false, false, false, false, 0, 0, false, "ov7736", 1},
      {39, false, false, false, false, false, false, 0, 0, false, "ov7739", 1},
      {94, false, true, false, false, false, true, 32768, 0, false, "ov6211", 2},
      {172, false, true, false, true, false, false, 0, 0, false, "imx403", 2},
      {172, true, true, true, true, false, true, 0, 0, false, "imx403", 2},
      {173, false, true, false, true, false, false, 32768, 0, false, "imx356", 4},
      {174, false, false, false, true, false, false, 16384, 0x34, false, "imx343", 2},
      {175, false, true, false, true, false, false, 32768, 0, false, "imx503", 3},
      {999, false, false, false, false, false, false, 0, 0, true, "imx248", 0},
      {6, false, false, false, false, false, false, 0, 0x34, false, "imx514", 1},
  };
  for (const Fitted& fitted : kBoards) {
    // No optical card is passed, so lines that ask for one stay unfitted here and board 172 counts
    // two sensors.
    board.FitCameraPower(fitted.board_id, fitted.two_pmus, HarroPmu::kB0);
    const std::string which = fmt::format("board {} two PMUs {}", fitted.board_id, fitted.two_pmus);
    EXPECT_EQ(board.pmus[0] != nullptr, fitted.pmu0) << which;
    EXPECT_EQ(board.pmus[1] != nullptr, fitted.pmu1) << which;
    EXPECT_EQ(board.quib != nullptr, fitted.quib) << which;
    EXPECT_EQ(board.power_ic != nullptr, fitted.power_ic) << which;
    EXPECT_EQ(board.bias_dac != nullptr, fitted.bias_dac) << which;
    // The plain EEPROM has no column in the table: board 172 has it with one PMU or two, and no
    // other row does.
    EXPECT_EQ(board.eeprom != nullptr, fitted.board_id == 172) << which;
    // A missing chip is read as 0, so one comparison covers both presence and size: 16384 cells on
    // board 174, 32768 on board 173, 0 on board 6.
    EXPECT_EQ(board.memory_24ls != nullptr ? board.memory_24ls->cells.size() : 0,
              fitted.eeprom_24ls)
        << which;
    EXPECT_EQ(board.memory_sn657095 != nullptr ? board.memory_sn657095->address() : 0,
              fitted.sn657095)
        << which;
    // This sees that some chip holds the address, not which model it is. A true here therefore
    // does not prove by itself that the IMX248 is attached.
    EXPECT_EQ(board.smb[IriskBoard::kImx248Bus].HasChipAt(irisk::imx248::kBusAddress),
              fitted.imx248)
        << which;
    EXPECT_EQ(board.fitted_sensors.size(), fitted.sensors) << which;
    if (fitted.sensor != nullptr) {
      EXPECT_NE(board.Sensor(fitted.sensor), nullptr) << which;
    }
    // The lookup must also return nothing for a model the board lacks. Board 174 alone expects an
    // IMX343, and the row after it, board 175, would reveal one left behind.
    EXPECT_EQ(board.Sensor("imx343") != nullptr,
              fitted.sensor != nullptr && std::string_view(fitted.sensor) == "imx343")
        << which;
  }
}

TEST(BoardFile, ModuleChipsAnswerAtTheirAddressesOnTheirBuses) {
  const std::vector<BoardChip> chips = ParseBoardFile(
      "focus rohm64305 i2c 0\nstabiliser ad5842 i2c 2\nflash lm3566 i2c 3\n"
      "flash lm3566 i2c 1 address 0x67\nprojector i2c 0 kelva-i2c 1\n",
      "test.board");
  ASSERT_EQ(chips.size(), 5u);
  EXPECT_EQ(chips[0].model, "rohm64305");
  EXPECT_EQ(chips[3].address, 0x67);
  // A projector line names two buses, one for each of its chips: the emitter's goes into the
  // ordinary bus field, and the number after "kelva-i2c" into this one.
  EXPECT_EQ(chips[4].second_bus, 1u);

  Chip chip;
  IriskBoard board(chip);
  struct Row {
    uint32_t board_id;
    bool two_pmus;
    size_t lenses, flashes, projectors;
  };
  constexpr Row kBoards[] = {{6, false, 1, 1, 0},   {7, false, 1, 0, 0},  {16, false, 0, 0, 0},
                             {94, false, 1, 0, 0},  {172, true, 2, 2, 1}, {174, false, 1, 1, 0},
                             {175, false, 1, 2, 1}, {999, false, 0, 0, 0}};
  for (const Row& row : kBoards) {
    board.FitCameraPower(row.board_id, row.two_pmus, HarroPmu::kB0);
    EXPECT_EQ(board.lenses.size(), row.lenses) << row.board_id;
    EXPECT_EQ(board.flash_chips.size(), row.flashes) << row.board_id;
    EXPECT_EQ(board.projectors.size(), row.projectors) << row.board_id;
  }
  // Board 175: the AD5841 and its stream on the camera PMU's bridge 0, beside the IMX503, the
  // flash's two chips on the ISP's bus 3, the emitter on bus 0 and its capacitance chip on the
  // bridge of bus 7.
  board.FitCameraPower(175, false, HarroPmu::kB0);
  // This reference lasts only until the next fitting. Board 6, fitted further down, has no PMU, so
  // the object behind it is gone by then and `pmu` must not be used after that call.
  HarroPmu& pmu = *board.pmus[0];
  ASSERT_NE(board.lenses[0].stabiliser, nullptr);
  EXPECT_EQ(board.lenses[0].stabiliser->kind().name, "AD5841");
  EXPECT_TRUE(pmu.bridge(0).HasChipAt(0x0E));
  EXPECT_TRUE(pmu.bridge(0).HasChipAt(0x0F));
  EXPECT_NE(board.Sensor("imx503"), nullptr);
  // Bridge numbers follow the four ISP masters, so bus 7 of the board file is bridge 7 - 4 = 3 of
  // the first PMU, and bus 4 is its bridge 0.
  EXPECT_TRUE(pmu.bridge(3).HasChipAt(irisk::projector::kelva::kBusAddress));
  EXPECT_TRUE(board.smb[3].HasChipAt(FlashChip::kLm3566.address));
  EXPECT_TRUE(board.smb[3].HasChipAt(0x67));  // the flash's second chip
  EXPECT_TRUE(board.smb[0].HasChipAt(irisk::projector::fenn::kBusAddress));
  // The ISP's buses belong to the board and outlive a fitting, so chips must be detached from them
  // explicitly. Board 175's emitter sat on this same bus 0, and the last check proves that its
  // address is free again.
  board.FitCameraPower(6, false, HarroPmu::kB0);
  EXPECT_TRUE(board.smb[0].HasChipAt(0x0C));
  EXPECT_TRUE(board.smb[0].HasChipAt(0x0D));
  EXPECT_FALSE(board.smb[0].HasChipAt(irisk::projector::fenn::kBusAddress));
}

// Board 172's time-of-flight camera comes with the development optical card 10 alone: its IMX590
// and the module memory beside it on the second PMU's bridge 1 (bus 9), and on the same bus its
// laser module, whose companion and revision store give way to the sensor's chips at 0x10 and
// 0x51. Its laser lights into the board's emission log.
TEST(BoardFile, TheTimeOfFlightCameraComesWithItsOpticalCard) {
  const std::vector<BoardChip> chips = ParseBoardFile(
      "sensor imx590 i2c 9 interface 4 lpdp 4 channel 5 optical-card 10\nlaser i2c 9\n",
      "test.board");
  ASSERT_EQ(chips.size(), 2u);
  EXPECT_EQ(chips[0].optical_card, 10u);
  EXPECT_EQ(chips[1].kind, BoardChip::kLaser);
  EXPECT_EQ(chips[1].bus, 9u);
  // A line without the option holds no card at all, which differs from naming card 0. Such a chip
  // is fitted whatever card the host reports.
  EXPECT_FALSE(chips[1].optical_card);

  Chip chip;
  IriskBoard board(chip);
  // Leaving out the card means `kNoOpticalCard`, which does not match the file's card 10, so
  // neither the sensor nor the laser appears although both PMUs are there.
  board.FitCameraPower(172, true, HarroPmu::kB0);
  EXPECT_EQ(board.tof_sensor, nullptr);
  EXPECT_EQ(board.laser, nullptr);
  board.FitCameraPower(172, true, HarroPmu::kB0, 10);
  ASSERT_NE(board.tof_sensor, nullptr);
  ASSERT_NE(board.laser, nullptr);
  // Bus 9 counts on through the PMUs: 0 to 3 are the ISP's masters, 4 to 7 the first PMU's
  // bridges, and 8 onwards the second's, which makes 9 its bridge 1.
  I2cBus& bus = board.pmus[1]->bridge(1);
  for (const uint8_t address : {Imx590::kAddress, Imx590::kModuleMemoryAddress, gosk::kBusAddress,
                                LaserModule::kOvpAddress}) {
    EXPECT_TRUE(bus.HasChipAt(address)) << fmt::format("{:#x}", address);
  }
  // The pointers are compared, not the contents: laser and projector must write into the board's
  // one log, so that their light is recorded together.
  EXPECT_EQ(board.laser->laser.emissions, &board.emissions);
  EXPECT_EQ(board.projectors.at(0)->fenn.emissions, &board.emissions);
  // Another card, or none, takes them away again.
  board.FitCameraPower(172, true, HarroPmu::kB0, 6);
  EXPECT_EQ(board.tof_sensor, nullptr);
  EXPECT_EQ(board.laser, nullptr);
}

// Board 174 powers its wide camera's actuator from the Quib's buck: the chip answers only while the
// buck is on, whatever the Quib's pin does, and forgets its code when the buck goes off.
TEST(BoardFile, AnActuatorOnASupplyAnswersOnlyWhileItIsOn) {
  Chip chip;
  IriskBoard board(chip);
  board.FitCameraPower(174, false, HarroPmu::kB0);
  ASSERT_EQ(board.lenses.size(), 1u);
  FocusChip& focus = *board.lenses[0].focus;
  // Fitting leaves the buck off, so the actuator starts without power.
  EXPECT_FALSE(focus.registers.powered());
  ASSERT_TRUE(testing_bus::Write(board.quib->chip, {0x11, 0x13, 0x01}));
  // An empty read is how the bus helper shows that no chip answered. Raising the Quib's pin has
  // changed nothing for the actuator.
  EXPECT_TRUE(testing_bus::Read(focus.i2c(), {0x00}, 1).empty()) << "the pin is no supply";
  ASSERT_TRUE(testing_bus::Write(board.quib->chip, {0x18, 0x00, 0x01}));
  // Nothing runs between the write and this check, so the board must pass a supply change on to
  // its actuators during the register write itself.
  EXPECT_TRUE(focus.registers.powered());
  EXPECT_EQ(testing_bus::Read(focus.i2c(), {0x00}, 1), std::vector<uint8_t>{0x24});
  ASSERT_TRUE(testing_bus::Write(board.quib->chip, {0x11, 0x13, 0x00}));
  EXPECT_TRUE(focus.registers.powered()) << "the pin is no supply";
  ASSERT_TRUE(testing_bus::Write(focus.i2c(), {0x03, 0x01, 0x00}));
  // The lens current has to be above zero first; otherwise the zero expected after the buck goes
  // off would prove nothing.
  EXPECT_GT(board.lenses[0].plant->focus_ma(), 0);
  ASSERT_TRUE(testing_bus::Write(board.quib->chip, {0x18, 0x00, 0x00}));
  EXPECT_EQ(board.lenses[0].plant->focus_ma(), 0);

  const std::vector<BoardChip> pinned =
      ParseBoardFile("stabiliser ad5844 i2c 0 supply pin 9 address 0x1C\n", "test.board");
  // "supply pin 9" is one option of two words and a number: it selects the ISP pin as the supply
  // and stores 9 apart from the address, which may still follow.
  EXPECT_EQ(pinned[0].supply, BoardChip::kIspPin);
  EXPECT_EQ(pinned[0].supply_pin, 9u);
  EXPECT_EQ(pinned[0].address, 0x1C);
}

// Boards 172, 173 and 175 enable the projector from the camera PMU's pin 6, which the PMU's memory
// makes an output, and its emitter's alarm reaches the PMU's pin 7.
TEST(BoardFile, TheProjectorHangsOnTheCameraPmusPins) {
  Chip chip;
  IriskBoard board(chip);
  board.FitCameraPower(175, false, HarroPmu::kB0);
  ASSERT_EQ(board.projectors.size(), 1u);
  ASSERT_NE(board.pmus[0], nullptr);
  // Bit n of the mask stands for pin n. The shift binds tighter than the `&`, so this reads as
  // (outputs >> 6) & 1.
  EXPECT_EQ(board.pmus[0]->otp_outputs >> 6 & 1, 1u);
  EXPECT_EQ(board.pmus[0]->otp_outputs >> 7 & 1, 0u) << "the alarm's pin is an input";
  ProjectorModule& projector = *board.projectors[0];
  EXPECT_FALSE(projector.fenn.powered());
  EXPECT_FALSE(projector.kelva.powered());
  // Nothing has driven the enable pin yet, so both chips are unpowered and the emitter must refuse
  // to start.
  EXPECT_FALSE(projector.fenn.Start(false));
  EXPECT_EQ(projector.kelva.status, 21u) << "a finished module's capacitance chip, armed";

  const std::vector<BoardChip> line =
      ParseBoardFile("projector i2c 0 kelva-i2c 7 pmu-enable 6 pmu-interrupt 7\n", "test.board");
  EXPECT_EQ(line[0].pmu_enable, 6u);
  EXPECT_EQ(line[0].pmu_interrupt, 7u);
  // The line gives no kelva-status, so the parser supplies 21. The next check shows that an
  // explicit 0 is kept and not mistaken for a missing value.
  EXPECT_EQ(line[0].kelva_status, 21u);
  EXPECT_EQ(
      ParseBoardFile("projector i2c 0 kelva-i2c 7 kelva-status 0\n", "t.board")[0].kelva_status,
      0u);
  EXPECT_THAT([] { ParseBoardFile("projector i2c 0 kelva-i2c 7 pmu-interrupt 17\n", "t.board"); },
              ThrowsMessage<Error>(HasSubstr("pmu-interrupt takes a number up to 16")));

  // The list becomes a mask with one bit per pin: 4, 6 and 16 give 16 + 64 + 65536 = 65616.
  EXPECT_EQ(ParseBoardFile("pmu spmi 0 reset-pin 4 outputs 4,6,16\n", "t.board")[0].pmu_outputs,
            1u << 4 | 1u << 6 | 1u << 16);
  // One bad item rejects the whole list: 3 and 17 lie just outside the range, "4,,6" has an empty
  // item, and "4;6" uses the wrong separator.
  for (const char* outputs : {"3", "4,17", "4,,6", "4;6"}) {
    EXPECT_THAT(
        [outputs] {
          ParseBoardFile(fmt::format("pmu spmi 0 reset-pin 4 outputs {}\n", outputs), "t.board");
        },
        ThrowsMessage<Error>(HasSubstr("outputs takes pins 4 to 16")))
        << outputs;
  }
}

}  // namespace
}  // namespace sim
