// The board files: what a line may say, and what the boards' own files fit.

#include "sim/boards/irisk/board_file.h"

#include <gmock/gmock.h>

#include "sim/boards/irisk/irisk_board.h"
#include "sim/core/chip.h"
#include "sim/core/error.h"

namespace sim {
namespace {

using testing::HasSubstr;
using testing::ThrowsMessage;

TEST(BoardFile, ReadsEachKindOfChipAndSkipsCommentsAndBlankLines) {
  const std::vector<BoardChip> chips = ParseBoardFile(
      "# a board\n\n  pmu spmi 1 reset-pin 5 two-pmus\nquib i2c 5\nncp6904c i2c 0\n"
      "cd3710 i2c 10\neeprom i2c 4 address 0x50 bytes 8192\n",
      "test.board");
  ASSERT_EQ(chips.size(), 5u);
  EXPECT_EQ(chips[0].kind, BoardChip::kPmu);
  EXPECT_EQ(chips[0].bus, 1u);
  EXPECT_EQ(chips[0].reset_pin, 5u);
  EXPECT_TRUE(chips[0].two_pmus_only);
  EXPECT_EQ(chips[1].kind, BoardChip::kQuib);
  EXPECT_FALSE(chips[1].two_pmus_only);
  EXPECT_EQ(chips[2].kind, BoardChip::kPowerIc);
  EXPECT_EQ(chips[3].bus, 10u);
  EXPECT_EQ(chips[4].kind, BoardChip::kEeprom);
  EXPECT_EQ(chips[4].address, 0x50);
  EXPECT_EQ(chips[4].bytes, 8192u);
}

TEST(BoardFile, ABadLineIsNamedWithItsNumber) {
  const struct {
    const char* line;
    const char* error;
  } kCases[] = {
      {"flash i2c 1", "line 2: no chip is called \"flash\""},
      {"pmu spmi 0", "line 2: pmu needs spmi and reset-pin"},
      {"quib", "line 2: quib needs i2c"},
      {"quib i2c", "line 2: i2c needs a number"},
      {"quib i2c five", "line 2: i2c takes a number up to 63, not \"five\""},
      {"quib i2c 5 reset-pin 3", "line 2: quib has no \"reset-pin\""},
      {"eeprom i2c 4 address 0x80 bytes 16",
       "line 2: address takes a number up to 127, not \"0x80\""},
      {"eeprom i2c 4 address 0x50 bytes 0", "line 2: eeprom needs i2c, address and bytes"},
  };
  for (const auto& [line, error] : kCases) {
    EXPECT_THAT([&] { ParseBoardFile(std::string("# first\n") + line + "\n", "my.board"); },
                ThrowsMessage<Error>(HasSubstr(std::string("my.board ") + error)))
        << line;
  }
}

TEST(BoardFile, ABoardWithoutAFileHasNone) {
  EXPECT_FALSE(ReadBoardFile(DefaultBoardDirectory(), 999).has_value());
  for (const uint32_t board : {6, 7, 8, 16, 94, 172, 173, 174, 175}) {
    EXPECT_TRUE(ReadBoardFile(DefaultBoardDirectory(), board).has_value()) << board;
  }
}

TEST(BoardFile, TheBoardsFilesFitTheirChips) {
  Chip chip;
  IriskBoard board(chip);
  struct Fitted {
    uint32_t board_id;
    bool two_pmus;
    bool pmu0, pmu1, quib, power_ic, bias_dac, eeprom;
    bool imx248;  // only a board without a file: the default board's camera
  };
  constexpr Fitted kBoards[] = {
      {6, false, false, false, false, false, false, true, false},
      {16, false, false, false, false, true, false, false, false},
      {94, false, true, false, false, false, true, true, false},
      {172, false, true, false, true, false, false, true, false},
      {172, true, true, true, true, false, true, true, false},
      {174, false, false, false, true, false, false, true, false},
      {175, false, true, false, true, false, false, true, false},
      {999, false, false, false, false, false, false, false, true},
      {6, false, false, false, false, false, false, true, false},
  };
  for (const Fitted& fitted : kBoards) {
    board.FitCameraPower(fitted.board_id, fitted.two_pmus, HarroPmu::kB0);
    const std::string which = fmt::format("board {} {}", fitted.board_id, fitted.two_pmus);
    EXPECT_EQ(board.pmus[0] != nullptr, fitted.pmu0) << which;
    EXPECT_EQ(board.pmus[1] != nullptr, fitted.pmu1) << which;
    EXPECT_EQ(board.quib != nullptr, fitted.quib) << which;
    EXPECT_EQ(board.power_ic != nullptr, fitted.power_ic) << which;
    EXPECT_EQ(board.bias_dac != nullptr, fitted.bias_dac) << which;
    EXPECT_EQ(board.eeprom != nullptr, fitted.eeprom) << which;
    EXPECT_EQ(board.smb[IriskBoard::kImx248Bus].HasChipAt(irisk::imx248::kBusAddress),
              fitted.imx248)
        << which;
  }
}

}  // namespace
}  // namespace sim
