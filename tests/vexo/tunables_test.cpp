// What the firmware writes into the encoder at start-up: its generation's register tunables.

#include <gtest/gtest.h>

#include "sim/host/vexo/vexo_host.h"

namespace sim {
namespace {

// Window offsets of the wrapper's block and of the common block.
constexpr uint32_t kWrapper = 0x1C0'0000;
constexpr uint32_t kCommon = 0x110'0000;

struct Expected {
  uint32_t offset;
  uint32_t before;
  uint32_t after;
};

TEST(VexoTunables, EachReplacesTheBitsOfItsMaskAndKeepsTheRest) {
  constexpr Expected kCases[] = {
      {kWrapper + 0x40, 0x1234'5678, 0x1234'0478},   {kWrapper + 0x400, 0, 0x400},
      {kWrapper + 0x80C, 0x8000'0000, 0xE000'0001},  {kWrapper + 0x4100, 0, 0x1111'1001},
      {kCommon + 0x10134, 0xAB00'0000, 0xABDD'3FEC}, {kCommon + 0x10150, 0, 1},
      {kCommon + 0x20000, 0xFFFF'FFFF, 0xCEFF'FFFF}, {kCommon + 0x20004, 0, 0xC0},
      {kCommon + 0x20020, 0x0700'0042, 0x42},        {kCommon + 0x88008, 0, 1},
  };
  Chip chip;
  VexoBoard board(chip);
  for (const Expected& entry : kCases) {
    board.encoder.Set(base::Register32{entry.offset}, entry.before);
  }
  VexoHost host(board);
  host.Boot();
  for (const Expected& entry : kCases) {
    EXPECT_EQ(board.encoder.Get(base::Register32{entry.offset}), entry.after)
        << std::hex << entry.offset;
  }
}

TEST(VexoTunables, AnEncoderOfAnUnknownVersionStopsTheStart) {
  Chip chip;
  VexoBoard board(chip);
  board.encoder.identification = 0x0005'0000;
  VexoHost host(board);
  host.UlmexChannelHost::Boot();
  host.RunUntil("the assertion", [&] { return board.encoder.Status() != 0; });
  EXPECT_TRUE(board.core.HasLogged("Don't support version 5"));
  EXPECT_EQ(board.encoder.Status(), 1u << 30);
}

}  // namespace
}  // namespace sim
