// The actuator supply judged by the coil that needs the most: its own drop, its channel's path
// and the shared resistance, at the board's figures.
#include "irisk/lens/lens_supply_voltage.h"

#include <gtest/gtest.h>

#include <cmath>

namespace irisk {
namespace {

sDynamicVoltageParams Board(uint32_t board, uint32_t generation = 12) {
  sDynamicVoltageParams params{};
  bool quiet = false;
  EXPECT_TRUE(DynamicVoltageBoardParams(board, generation, &params, &quiet)) << std::hex << board;
  return params;
}

// At rest only the headroom and the margin are needed, which the supply's floor covers.
TEST(LensSupplyVoltage, ARestingLensTakesTheFloor) {
  const sDynamicVoltageParams a0 = Board(0xA0, 10);
  const float volts = DynamicVoltageRequired(a0, {}, {}, 25.0f, 0.2f);
  EXPECT_FLOAT_EQ(volts, 1.8f);
  EXPECT_EQ(DynamicVoltageCode(volts), 0u);
  EXPECT_EQ(DynamicVoltageMillivolts(volts), 1800u);
}

// One focus coil at 0.1 A on board 0xAC: the coil's 16 ohm, its channel's path and the common
// resistance, over 0.3 V of headroom and the margin, worked out here by Ohm's law.
TEST(LensSupplyVoltage, TheHungriestCoilSetsTheSupply) {
  const sDynamicVoltageParams ac = Board(0xAC);
  const int16_t code = 683;
  const float amps = code * 0.3f / 2048.0f;
  const float path0 = 0.302f + 0.35f + 0.22529f + 0.131f;
  const float expected = 0.3f + amps * (16.0f + path0 + 0.004f) + 0.2f;
  EXPECT_NEAR(DynamicVoltageRequired(ac, {0, 0, code}, {}, 25.0f, 0.2f), expected, 1e-4f);
  // A negative drive draws the same current.
  EXPECT_NEAR(DynamicVoltageRequired(ac, {0, 0, -code}, {}, 25.0f, 0.2f), expected, 1e-4f);
  // The second channel's current also flows through the common resistance, but its own path
  // does not touch the first channel's coils.
  const float shared = DynamicVoltageRequired(ac, {0, 0, code}, {code, 0, 0}, 25.0f, 0.2f);
  const float path1 = 0.292f + 0.218f + 0.22529f + 0.118f;
  const float second = 0.3f + amps * (14.0f + path1 + 0.008f) + 0.2f;
  EXPECT_NEAR(shared, std::fmax(expected + amps * 0.004f, second), 1e-4f);
}

// Copper heats: 65 °C raises every resistance by 16 %.
TEST(LensSupplyVoltage, AHotLensNeedsMore) {
  const sDynamicVoltageParams ae = Board(0xAE);
  const sDynamicVoltageCurrent drive{768, 0, 0};  // 0.1125 A, inside the range hot and cold
  const float cold = DynamicVoltageRequired(ae, drive, {}, 25.0f, 0.2f) - 0.5f;
  const float hot = DynamicVoltageRequired(ae, drive, {}, 65.0f, 0.2f) - 0.5f;
  EXPECT_NEAR(hot / cold, 1.0f + 40.0f * 0.00404f, 1e-4f);
}

TEST(LensSupplyVoltage, HeldToTheSupplysRange) {
  const sDynamicVoltageParams ac = Board(0xAC);
  const float full = DynamicVoltageRequired(ac, {32767, 32767, 32767}, {}, 25.0f, 0.2f);
  EXPECT_FLOAT_EQ(full, 3.0f);
  EXPECT_EQ(DynamicVoltageCode(full), 192u);  // (3.0 - 1.8) V in 6.25 mV steps
  EXPECT_EQ(DynamicVoltageMillivolts(full), 3000u);
  EXPECT_FLOAT_EQ(DynamicVoltageRequired(ac, {100, 0, 0}, {}, std::nanf(""), 0.2f), 3.0f);
}

TEST(LensSupplyVoltage, BoardsWithoutADynamicSupply) {
  sDynamicVoltageParams params{};
  bool quiet = true;
  EXPECT_FALSE(DynamicVoltageBoardParams(7, 12, &params, &quiet));
  EXPECT_TRUE(quiet);
  EXPECT_FALSE(DynamicVoltageBoardParams(0x33, 12, &params, &quiet));
  EXPECT_FALSE(quiet);
  EXPECT_FALSE(DynamicVoltageBoardParams(7, 10, &params, &quiet));
  EXPECT_FALSE(quiet);
  EXPECT_TRUE(Board(0xA1, 10).secondChannelIgnored);
  EXPECT_FALSE(Board(0xA2, 10).secondChannelIgnored);
  EXPECT_FLOAT_EQ(Board(0xA4, 10).common, 0.072f);
  EXPECT_FLOAT_EQ(Board(0xAD).common, 0.004f);
  EXPECT_FLOAT_EQ(Board(0xA2, 10).coil[1][1], 13.988f);
  EXPECT_FLOAT_EQ(Board(0xA0, 10).coil[0][2], 16.0f);
  EXPECT_FLOAT_EQ(Board(0xA0, 10).coil[1][2], 0.0f);
}

}  // namespace
}  // namespace irisk
