// The camera modules' I2C power chips, written as a master writes them: an address byte, the
// register address most significant byte first, then the data.

#include "sim/devices/camera_power/power_chip.h"

#include <gmock/gmock.h>

namespace sim {
namespace {

using testing::ElementsAre;

void WriteRegisters(PowerChip& power, unsigned address_bytes, uint32_t reg,
                    std::initializer_list<uint8_t> bytes) {
  I2cTarget& target = power.chip;
  ASSERT_TRUE(target.Start(false));
  for (unsigned i = address_bytes; i-- > 0;) {
    ASSERT_TRUE(target.WriteByte(static_cast<uint8_t>(reg >> 8 * i)));
  }
  for (const uint8_t byte : bytes) {
    ASSERT_TRUE(target.WriteByte(byte));
  }
  target.Stop();
}

TEST(Quib, ItsPinAndBuckAreRecordedAndTheBuckReadsBack) {
  Quib quib;
  EXPECT_EQ(quib.chip.registers[0x1111], 0x02) << "the start-up flag";
  WriteRegisters(quib, 2, 0x1113, {1});
  WriteRegisters(quib, 2, 0x2000, {48});
  EXPECT_EQ(quib.chip.registers[0x2002], 48);
  EXPECT_EQ(quib.BuckMillivolts(), 0) << "not yet enabled";
  WriteRegisters(quib, 2, 0x1800, {1});
  EXPECT_DOUBLE_EQ(quib.BuckMillivolts(), 1800);
  WriteRegisters(quib, 2, 0x1113, {0});
  EXPECT_THAT(quib.changes(),
              ElementsAre("Quib pin on", "Quib buck 1800 mV", "Quib buck on", "Quib pin off"));
}

TEST(Ncp6904c, LdosClockAndGpioAreRecordedAndItsIdentityStays) {
  Ncp6904c ic;
  WriteRegisters(ic, 1, 0x00, {0x55});
  EXPECT_EQ(ic.chip.registers[0x00], Ncp6904c::kIdentity);
  WriteRegisters(ic, 1, 0x01, {0x03});  // LDOs 1 and 2
  WriteRegisters(ic, 1, 0x04, {0x28});
  WriteRegisters(ic, 1, 0x06, {0x05});  // enabled, divider code 1
  EXPECT_EQ(ic.ClockHz(), 12'000'000u);
  WriteRegisters(ic, 1, 0x0A, {0x02});
  WriteRegisters(ic, 1, 0x08, {0x33, 0x02});  // duty 0x233 in one write
  WriteRegisters(ic, 1, 0x06, {0x01});
  WriteRegisters(ic, 1, 0x01, {0x02});
  EXPECT_TRUE(ic.LdoOn(2));
  EXPECT_THAT(ic.changes(),
              ElementsAre("NCP6904C LDO 1 on", "NCP6904C LDO 2 on", "NCP6904C LDO 3 setting 0x28",
                          "NCP6904C clock 12 MHz", "NCP6904C GPIO 0x02", "NCP6904C LED duty 563",
                          "NCP6904C clock off", "NCP6904C LDO 1 off"));
}

TEST(Cd3710, TheOutputsMoveToTheirCodesOnlyWhenTheControlSaysSo) {
  Cd3710 dac;
  WriteRegisters(dac, 1, 0x1F, {5});
  EXPECT_THAT(dac.changes(), ElementsAre()) << "the code alone moves nothing";
  WriteRegisters(dac, 1, 0x28, {0x80});
  WriteRegisters(dac, 1, 0x25, {0x00, 100});
  WriteRegisters(dac, 1, 0x28, {0xC0});
  WriteRegisters(dac, 1, 0x25, {0x01, 0xF4});  // 500, with bit 8 in the high byte
  WriteRegisters(dac, 1, 0x28, {0x7F});
  EXPECT_DOUBLE_EQ(dac.NegativeMillivolts(), -26250);
  EXPECT_THAT(dac.changes(), ElementsAre("CD3710 positive 5000 mV", "CD3710 negative -18250 mV",
                                         "CD3710 negative -26250 mV"));
  // Identity, limits and the running state keep their values; faults clear as written with 1.
  WriteRegisters(dac, 1, 0x00, {0, 0});
  WriteRegisters(dac, 1, 0x53, {0, 0, 0});
  EXPECT_EQ(dac.chip.registers[0x00], Cd3710::kIdentity[0]);
  EXPECT_EQ(dac.chip.registers[0x1E], Cd3710::kMaxPositiveCode);
  EXPECT_EQ(dac.chip.registers[0x53], 0x44);
  EXPECT_EQ(dac.chip.registers[0x55], 0x88);
  dac.Fault(1, 0x05);
  EXPECT_EQ(dac.chip.registers[0x44], 0x05);
  WriteRegisters(dac, 1, 0x43, {0xFF, 0x01});
  EXPECT_EQ(dac.chip.registers[0x43], 0);
  EXPECT_EQ(dac.chip.registers[0x44], 0x04);
}

}  // namespace
}  // namespace sim
