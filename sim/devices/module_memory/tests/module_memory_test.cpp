// The module memories as a master drives them byte by byte: the address order of each part, how
// its address steps and wraps, the 24LS's page writes and write cycle, and the faults a test can
// give them. The NCP6904C's window is judged with that chip.

#include "sim/devices/module_memory/module_memory.h"

#include <gmock/gmock.h>

#include <numeric>

#include "sim/devices/buses/chip_bus.h"
#include "sim/devices/camera_power/power_chip.h"

namespace sim {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using Access = MemoryCells::Access;

using testing_bus::Read;
using testing_bus::Write;

/// `address` then `data`, as one write.
std::vector<uint8_t> Bytes(std::vector<uint8_t> address, std::span<const uint8_t> data = {}) {
  address.insert(address.end(), data.begin(), data.end());
  return address;
}

std::vector<uint8_t> Counting(uint32_t size) {
  std::vector<uint8_t> image(size);
  std::iota(image.begin(), image.end(), uint8_t{0});
  return image;
}

TEST(Eeprom24ls, ItsAddressComesHighByteFirstAndReadsRunAcrossPagesAndWrapAtTheEnd) {
  Clock clock;
  Eeprom24ls eeprom(clock, 16384);
  const std::vector<uint8_t> image = Counting(16384);
  eeprom.cells.Load(image);
  EXPECT_THAT(Read(eeprom, {0x01, 0x3E}, 4), ElementsAre(0x3E, 0x3F, 0x40, 0x41));
  // The last bytes, then the first again.
  EXPECT_THAT(Read(eeprom, {0x3F, 0xFE}, 4), ElementsAre(0xFE, 0xFF, 0x00, 0x01));
  // A 16 KiB part ignores the address's top bits.
  EXPECT_THAT(Read(eeprom, {0xC0, 0x05}, 1), ElementsAre(0x05));
  EXPECT_THAT(eeprom.cells.log(), ElementsAre(Access{false, 0x013E, 4}, Access{false, 0x3FFE, 4},
                                              Access{false, 0x0005, 1}));
}

TEST(Eeprom24ls, APageWriteWrapsInsideItsPageAndTheWriteCycleRefusesTheAddress) {
  Clock clock;
  Eeprom24ls eeprom(clock, 32768);
  const uint8_t data[] = {0xA0, 0xA1, 0xA2, 0xA3};
  ASSERT_TRUE(Write(eeprom, Bytes({0x12, 0x3E}, data)));
  // Programming: the part refuses until its write cycle is over.
  EXPECT_FALSE(eeprom.Start(true));
  clock.AdvanceTo(clock.Now() + Eeprom24ls::kWriteCycle - 1);
  EXPECT_FALSE(eeprom.Start(true));
  EXPECT_EQ(eeprom.refused_while_writing, 2u);
  clock.AdvanceTo(clock.Now() + 1);
  EXPECT_EQ(Read(eeprom, {0x12, 0x00}, 64).at(1), 0xA3) << "wrapped to the page's start";
  const std::span<const uint8_t> stored = eeprom.cells.stored();
  EXPECT_EQ(stored[0x123E], 0xA0);
  EXPECT_EQ(stored[0x123F], 0xA1);
  EXPECT_EQ(stored[0x1201], 0xA3);
  EXPECT_EQ(stored[0x1240], 0xFF) << "the next page is untouched";
  // Setting the address alone programs nothing.
  ASSERT_TRUE(Write(eeprom, {0x00, 0x00}));
  EXPECT_TRUE(eeprom.Start(true));
}

TEST(Sn657095, ItsAddressComesLowByteFirstWrapsAt4KiBAndItsPowerIcSaysT) {
  Sn657095 memory(0x34);
  memory.cells.Load(Counting(Sn657095::kBytes));
  // Memory address 0x0800, bank 2's first byte.
  EXPECT_THAT(Read(memory, {0x00, 0x08}, 2), ElementsAre(0x00, 0x01));
  EXPECT_THAT(Read(memory, {0xFF, 0x0F}, 2), ElementsAre(0xFF, 0x00));
  const uint8_t data[] = {0x11, 0x22};
  ASSERT_TRUE(Write(memory, Bytes({0x10, 0x02}, data)));
  EXPECT_THAT(Read(memory, {0x10, 0x02}, 2), ElementsAre(0x11, 0x22)) << "at once";
  EXPECT_THAT(memory.cells.log(), ElementsAre(Access{false, 0x0800, 2}, Access{false, 0x0FFF, 2},
                                              Access{true, 0x0210, 2}, Access{false, 0x0210, 2}));
  EXPECT_THAT(Read(memory.power_ic, {0x00}, 1), ElementsAre('T'));
  const uint8_t other[] = {'X'};
  Write(memory.power_ic, Bytes({0x00}, other));
  EXPECT_THAT(Read(memory.power_ic, {0x00}, 1), ElementsAre('T'));
}

// Each fault, on each part that sits on the bus itself.
TEST(ModuleMemoryFaults, AbsentBusyRefusingAndStuckPartsMisbehaveAsTold) {
  Clock clock;
  Eeprom24ls eeprom(clock, 32768);
  Sn657095 sn(0x12);
  struct Part {
    I2cTarget& target;
    MemoryCells& cells;
    MemoryFaults& faults;
    std::vector<uint8_t> address_of_16;  // memory address 16, in the part's order
  };
  for (Part part : {Part{eeprom, eeprom.cells, eeprom.faults, {0x00, 0x10}},
                    Part{sn, sn.cells, sn.faults, {0x10, 0x00}}}) {
    part.cells.Load(Counting(64));
    part.faults.absent = true;
    EXPECT_FALSE(part.target.Start(false));
    part.faults.absent = false;

    part.faults.busy_starts = 2;
    EXPECT_FALSE(part.target.Start(false));
    EXPECT_FALSE(part.target.Start(false));
    EXPECT_THAT(Read(part.target, part.address_of_16, 1), ElementsAre(16));

    // Three bytes answered: a read gives them and then the idle line.
    part.faults.refuse_after = 3;
    EXPECT_THAT(Read(part.target, part.address_of_16, 5), ElementsAre(16, 17, 18, 0xFF, 0xFF));
    const uint8_t data[] = {1, 2};
    EXPECT_FALSE(Write(part.target, Bytes(part.address_of_16, data))) << "the second data byte";
    part.faults.refuse_after.reset();
    clock.AdvanceTo(clock.Now() + Eeprom24ls::kWriteCycle);

    part.cells.StickBit(16, 0, true);
    part.cells.StickBit(16, 7, false);
    const uint8_t value[] = {0x80};
    ASSERT_TRUE(Write(part.target, Bytes(part.address_of_16, value)));
    clock.AdvanceTo(clock.Now() + Eeprom24ls::kWriteCycle);
    EXPECT_THAT(Read(part.target, part.address_of_16, 1), ElementsAre(0x01));
  }
}

/// The NCP6904C's register writes: one byte of register address, one of data.
void WriteRegister(Ncp6904c& ncp, uint8_t reg, uint8_t value) {
  const uint8_t data[] = {value};
  ASSERT_TRUE(Write(ncp.chip, Bytes({reg}, data)));
}

TEST(Ncp6904cWindow, AFetchBringsFourBytesAfterItsTimeAndStepsTheAddressWrappingAt1KiB) {
  Clock clock;
  Ncp6904c ncp(&clock);
  ncp.memory.Load(Counting(Ncp6904c::kMemoryBytes));
  WriteRegister(ncp, 0x80, 0xFC);
  WriteRegister(ncp, 0x81, 0x03);  // 0x3FC, the last four bytes
  WriteRegister(ncp, 0x82, 0x0A);
  EXPECT_THAT(Read(ncp.chip, {0x83}, 4), ElementsAre(0xFF, 0xFF, 0xFF, 0xFF)) << "before its time";
  EXPECT_EQ(ncp.early_reads, 4u);
  clock.AdvanceTo(clock.Now() + Ncp6904c::kFetchTime);
  EXPECT_THAT(Read(ncp.chip, {0x83}, 4), ElementsAre(0xFC, 0xFD, 0xFE, 0xFF));
  WriteRegister(ncp, 0x82, 0x0A);
  clock.AdvanceTo(clock.Now() + Ncp6904c::kFetchTime);
  EXPECT_THAT(Read(ncp.chip, {0x83}, 4), ElementsAre(0x00, 0x01, 0x02, 0x03));
  // Another command fetches nothing; the power registers stay as they were.
  WriteRegister(ncp, 0x82, 0x05);
  EXPECT_THAT(ncp.memory.log(), ElementsAre(Access{false, 0x3FC, 4}, Access{false, 0x000, 4}));
  EXPECT_EQ(ncp.chip.registers[0], Ncp6904c::kIdentity);
  EXPECT_THAT(ncp.changes(), testing::IsEmpty());
}

// The probe sends two address bytes to a chip of one: the second lands on the read-only identity,
// which keeps the address there. Its faults are its register file's and its cells'.
TEST(Ncp6904cWindow, TheProbeReadsItsIdentityAndItsFaultsReachTheWindow) {
  Clock clock;
  Ncp6904c ncp(&clock);
  ncp.memory.Load(Counting(Ncp6904c::kMemoryBytes));
  EXPECT_THAT(Read(ncp.chip, {0x00, 0x00}, 1), ElementsAre(Ncp6904c::kIdentity));

  ncp.chip.absent = true;
  EXPECT_TRUE(Read(ncp.chip, {0x00, 0x00}, 1).empty());
  ncp.chip.absent = false;
  ncp.chip.starts_to_refuse = 2;
  EXPECT_TRUE(Read(ncp.chip, {0x00}, 1).empty()) << "busy: the write's start";
  EXPECT_TRUE(Read(ncp.chip, {0x00}, 1).empty()) << "busy: the write's start again";
  EXPECT_THAT(Read(ncp.chip, {0x00}, 1), ElementsAre(Ncp6904c::kIdentity));
  ncp.chip.refuse_byte = 1;
  EXPECT_FALSE(Write(ncp.chip, {0x82, 0x0A})) << "the command byte";
  EXPECT_THAT(ncp.memory.log(), testing::IsEmpty());

  ncp.memory.StickBit(0x105, 3, true);
  WriteRegister(ncp, 0x80, 0x04);
  WriteRegister(ncp, 0x81, 0x01);
  WriteRegister(ncp, 0x82, 0x0A);
  clock.AdvanceTo(clock.Now() + Ncp6904c::kFetchTime);
  EXPECT_THAT(Read(ncp.chip, {0x83}, 4), ElementsAre(0x04, 0x05 | 0x08, 0x06, 0x07));
}

}  // namespace
}  // namespace sim
