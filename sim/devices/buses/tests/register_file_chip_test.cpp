// The register-file template judged from the wire: the bytes a master sends and reads for each
// shape of chip, its identity, its log, its faults and its power.

#include "sim/devices/buses/register_file_chip.h"

#include <gmock/gmock.h>

#include <vector>

#include "sim/core/error.h"
#include "sim/devices/buses/chip_bus.h"

namespace sim {
namespace {

using testing::ElementsAre;
using Layout = RegisterFileChip::Layout;
using Order = RegisterFileChip::Order;

using testing_bus::Read;
using testing_bus::Write;

struct ShapeCase {
  const char* what;
  Layout layout;
  std::vector<uint8_t> write;  // address and values as the wire carries them
  uint32_t first_reg;
  std::vector<uint32_t> stored;  // in the registers from first_reg on
  std::vector<uint8_t> read_address;
  std::vector<uint8_t> read_back;  // what reading as many bytes gives
};

TEST(RegisterFileChip, StoresAndReadsBackEveryShapeOfRegister) {
  const ShapeCase cases[] = {
      {"byte registers", {}, {0x10, 0xAA, 0xBB}, 0x10, {0xAA, 0xBB}, {0x10}, {0xAA, 0xBB}},
      {"16-bit address, byte values",
       {.address_bytes = 2, .registers = 0x10000},
       {0x01, 0xEA, 0x02},
       0x01EA,
       {0x02},
       {0x01, 0xEA},
       {0x02}},
      {"16-bit values, most significant first",
       {.value_bytes = 2},
       {0x03, 0x12, 0x34, 0x56, 0x78},
       0x03,
       {0x1234, 0x5678},
       {0x04},
       {0x56, 0x78}},
      {"16-bit values, least significant first",
       {.value_bytes = 2, .order = Order::kLeastSignificantFirst},
       {0x03, 0x34, 0x12},
       0x03,
       {0x1234},
       {0x03},
       {0x34, 0x12}},
      {"32-bit words at 16-bit addresses",
       {.address_bytes = 2, .value_bytes = 4, .registers = 0x10000},
       {0x88, 0x80, 0x4B, 0x56, 0x55, 0x4C},
       0x8880,
       {0x4B56554C},
       {0x88, 0x80},
       {0x4B, 0x56, 0x55, 0x4C}},
      {"bare words without an address",
       {.address_bytes = 0, .value_bytes = 2, .auto_increment = false, .registers = 1},
       {0xC5, 0xEF, 0x12, 0x34},  // the second word replaces the first
       0,
       {0x1234},
       {},
       {0x12, 0x34, 0x12, 0x34}},
      {"no auto-increment",
       {.auto_increment = false},
       {0x07, 1, 2, 3},
       0x07,
       {3, 0},
       {0x07},
       {3, 3}},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.what);
    Clock clock;
    RegisterFileChip chip(clock, "chip", c.layout);
    ASSERT_TRUE(Write(chip, c.write));
    for (size_t i = 0; i < c.stored.size(); ++i) {
      EXPECT_EQ(chip.Value(c.first_reg + static_cast<uint32_t>(i)), c.stored[i]) << i;
    }
    EXPECT_EQ(Read(chip, c.read_address, c.read_back.size()), c.read_back);
  }
}

TEST(RegisterFileChip, IdentityIsReadOnlyAndTheLogTellsWhenEachValueCame) {
  Clock clock;
  RegisterFileChip chip(clock, "ident", {}, {{0x00, 0x0E}, {0x01, 0x75}}, {{0x14, 3}});
  EXPECT_THAT(Read(chip, {0x00}, 2), ElementsAre(0x0E, 0x75));
  EXPECT_THAT(Read(chip, {0x14}, 1), ElementsAre(3));
  clock.AdvanceTo(500);
  ASSERT_TRUE(Write(chip, {0x00, 0x55, 0x66}));  // 0x00 and 0x01 refused, logged as such
  clock.AdvanceTo(900);
  ASSERT_TRUE(Write(chip, {0x02, 0x77}));
  EXPECT_THAT(Read(chip, {0x00}, 3), ElementsAre(0x0E, 0x75, 0x77));
  EXPECT_THAT(chip.writes(), ElementsAre(RegisterFileChip::Write{500, 0x00, 0x55, true},
                                         RegisterFileChip::Write{500, 0x01, 0x66, true},
                                         RegisterFileChip::Write{900, 0x02, 0x77, false}));
  EXPECT_THAT(chip.WritesTo(0x02), ElementsAre(0x77));
}

TEST(RegisterFileChip, HooksComputeReadsAndHearWrites) {
  Clock clock;
  RegisterFileChip chip(clock, "hooks", {.value_bytes = 2});
  std::vector<std::pair<uint32_t, uint32_t>> heard;
  chip.on_write = [&heard](uint32_t reg, uint32_t value) { heard.emplace_back(reg, value); };
  chip.on_read = [](uint32_t reg) -> std::optional<uint32_t> {
    return reg == 5 ? std::optional<uint32_t>(0xBEEF) : std::nullopt;
  };
  ASSERT_TRUE(Write(chip, {0x04, 0x11, 0x22, 0x33}));  // the half value at the stop is dropped
  EXPECT_THAT(heard, ElementsAre(std::pair<uint32_t, uint32_t>{4, 0x1122}));
  EXPECT_THAT(Read(chip, {0x04}, 4), ElementsAre(0x11, 0x22, 0xBE, 0xEF));

  // A model that turns a value down leaves the register as it was, and the log says so.
  chip.accepts = [](uint32_t reg, uint32_t value) { return reg != 6 || value < 0x100; };
  ASSERT_TRUE(Write(chip, {0x06, 0x12, 0x34}));
  EXPECT_EQ(chip.Value(6), 0u);
  EXPECT_TRUE(chip.writes().back().refused);
  ASSERT_TRUE(Write(chip, {0x06, 0x00, 0x34}));
  EXPECT_EQ(chip.Value(6), 0x34u);

  // The chip's own reset brings the reset values back and keeps the log.
  const size_t logged = chip.writes().size();
  chip.Reset();
  EXPECT_EQ(chip.Value(4), 0u);
  EXPECT_EQ(chip.writes().size(), logged);
}

TEST(RegisterFileChip, FaultsAndPowerTakeItOffTheBus) {
  Clock clock;
  RegisterFileChip chip(clock, "faulty", {}, {{0, 0x42}});
  std::vector<Time> stalls;
  chip.stall_bus = [&stalls](Time stretch) { stalls.push_back(stretch); };

  chip.starts_to_refuse = 1;
  EXPECT_FALSE(Write(chip, {0x10, 1}));
  EXPECT_TRUE(Write(chip, {0x10, 1}));
  chip.refuse_byte = 1;
  EXPECT_FALSE(Write(chip, {0x11, 2}));
  EXPECT_EQ(chip.Value(0x11), 0u);
  chip.absent = true;
  EXPECT_TRUE(Read(chip, {0x00}, 1).empty());
  chip.absent = false;
  chip.StallNextStarts(2, 30 * kMillisecond);
  EXPECT_THAT(Read(chip, {0x00}, 1), ElementsAre(0x42));  // a write start and a read start
  EXPECT_THAT(stalls, ElementsAre(30 * kMillisecond, 30 * kMillisecond));

  chip.SetPowered(false);
  EXPECT_FALSE(Write(chip, {0x10, 9}));
  chip.SetPowered(true);
  EXPECT_EQ(chip.Value(0x10), 0u);  // forgotten
  EXPECT_EQ(chip.Value(0x00), 0x42u);
  EXPECT_TRUE(chip.writes().empty());
  EXPECT_THROW(RegisterFileChip(clock, "bad", {.value_bytes = 3}), Error);
}

}  // namespace
}  // namespace sim
