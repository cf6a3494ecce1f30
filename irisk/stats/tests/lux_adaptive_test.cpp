/*
 * Checks how a lux level becomes a knob byte. A table of light and knob levels is stored per id, a
 * level is set, and the calculation applies the id's bias and interpolates between the table's
 * points. The fixture gives each test its own controller on the linear scale, so table points
 * compare directly with the levels set. Order matters with lux biases, because a calculation
 * writes the biased level back into the controller.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "irisk/stats/CLuxAdaptiveController.h"

namespace irisk {
namespace {

// Three points: dark gives 10, 100 lux gives 50, 200 lux and brighter 250.
constexpr sLATable kThreePoints = {3, 0, {0, 100, 200}, {10, 50, 250}};

// Collect has no context argument, so its output gathers here; clear it before each use.
std::string gInfoText;

// Appends at most 255 characters per call, but returns the length that the whole formatted text
// would have had.
int Collect(const char* format, ...) {
  char line[256];
  va_list arguments;
  va_start(arguments, format);
  const int n = vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  gInfoText += line;
  return n;
}

class LuxController : public ::testing::Test {
 protected:
  LuxController() : lux("CH0LUX_CTRL", nullptr) { lux.SetLuxScale(kLuxScaleLinear); }

  // Sets the level afresh on each call, so a change that a lux bias made to the stored level does
  // not carry into the next result.
  uint8_t KnobAt(uint16_t level, eLATableID id = kLATableFrame) {
    lux.SetLuxLevel(level);
    return lux.CalculateKnobFromCurrentLux(id);
  }

  CLuxAdaptiveController lux;
};

TEST(LuxLog2, FixedPointValuesMatchTheLogarithm) {
  // Whole part in the high nibble; the fraction is floor(32 frac) rounded to 16ths, saturated.
  const struct {
    uint32_t x;
    uint8_t expected;
  } cases[] = {
      {0, 0x00},          {1, 0x00},
      {2, 0x10},          {3, 0x19},      // log2 3 = 1.585: 18/32 rounds to 9/16
      {100, 0x6A},                        // 6.644: 20/32 -> 10/16
      {1000, 0x9F},                       // 9.966: 30/32 -> 15/16
      {1024, 0xA0},       {65535, 0xFF},  // 15.99998: the fraction saturates rather than carries
      {0xFFFFFFFF, 0xFF},                 // past 2^16 the whole part saturates too
  };
  // For 65535 the fraction is 31/32, which would round up to 16/16; it is held at 15 so that it
  // cannot spill into the whole part.
  for (const auto& c : cases) {
    EXPECT_EQ(CLuxAdaptiveController::EstimateLog2(c.x), c.expected) << c.x;
  }
}

TEST_F(LuxController, DefaultsAreLog2ScaleAndManualTablesAtLevel128) {
  CLuxAdaptiveController fresh("FRESH", nullptr);
  // Starts at a value other than the expected default, as mode does below, so a getter that
  // succeeds without writing is noticed.
  eLuxScale scale = kLuxScaleLinear;
  ASSERT_EQ(fresh.GetLuxScale(&scale), 0);
  EXPECT_EQ(scale, kLuxScaleLog2);
  fresh.SetLuxLevel(3);
  uint16_t level = 0;
  fresh.GetLuxLevel(level);
  EXPECT_EQ(level, 0x19);
  uint32_t mode = 7;
  uint16_t manual = 0;
  ASSERT_EQ(fresh.GetLAMode(kLATableDRC, &mode, &manual), 0);
  EXPECT_EQ(mode, 0u);
  EXPECT_EQ(manual, 128);
  // No table was set: the knob is the manual level.
  EXPECT_EQ(fresh.CalculateKnobFromCurrentLux(kLATableDRC), 128);
}

TEST_F(LuxController, KnobFollowsTheTableBetweenAndBeyondItsPoints) {
  ASSERT_EQ(lux.SetLATable(kLATableFrame, &kThreePoints), 0);
  const struct {
    uint16_t level;
    uint8_t knob;
  } cases[] = {
      {0, 10},     // on the first point
      {25, 20},    // (75 x 10 + 25 x 50) / 100
      {100, 50},   // on the inner point
      {150, 150},  // halfway to 250
      {199, 248},  // (1 x 50 + 99 x 250) / 100 = 248
      {200, 250}, {60000, 250},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KnobAt(c.level), c.knob) << c.level;
  }
}

TEST_F(LuxController, OnePointTableGivesItsKnobEverywhere) {
  const sLATable one = {1, 0, {500}, {77}};
  ASSERT_EQ(lux.SetLATable(kLATableSharpness, &one), 0);
  for (uint16_t level : {0, 499, 500, 501, 65535}) {
    EXPECT_EQ(KnobAt(level, kLATableSharpness), 77) << level;
  }
  // A single point is exempt from the rule that interpolation past the last point gives 0.
  EXPECT_EQ(CLuxAdaptiveController::InterpolateThruTableForKnob(&one, 900), 77);
}

TEST_F(LuxController, InterpolationPastTheLastPointGivesZero) {
  // The static function does not hold the last knob, so the calculation has to handle levels past
  // the table itself: level 60000 gives 250 there.
  EXPECT_EQ(CLuxAdaptiveController::InterpolateThruTableForKnob(&kThreePoints, 201), 0);
  EXPECT_EQ(CLuxAdaptiveController::InterpolateThruTableForKnob(&kThreePoints, 100), 50);
  // Two points on one level: both distances are 0 at it.
  const sLATable flat = {2, 0, {40, 40}, {9, 99}};
  // The span between the points, 40 - 40, is no usable divisor; the answer is 0, neither 9 nor 99.
  EXPECT_EQ(CLuxAdaptiveController::InterpolateThruTableForKnob(&flat, 40), 0);
}

TEST_F(LuxController, BadIdsAndPointCountsAreRefusedAndChangeNothing) {
  // A valid table goes in first, so the read-back below can show that the refused calls left it
  // alone.
  ASSERT_EQ(lux.SetLATable(kLATableColorSat, &kThreePoints), 0);
  const sLATable none = {0, 0, {}, {}};
  const sLATable nine = {9, 0, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(lux.SetLATable(kLATableColorSat, &none), -1);
  EXPECT_EQ(lux.SetLATable(kLATableColorSat, &nine), -1);
  EXPECT_EQ(lux.SetLATable(static_cast<eLATableID>(5), &kThreePoints), -1);
  EXPECT_EQ(lux.SetLATable(kLATableColorSat, nullptr), -1);
  const sLATableBias bias = {kLABiasLuxAdd, 1, 0};
  EXPECT_EQ(lux.SetLABias(static_cast<eLATableID>(9), &bias), -1);
  sLATable back = {};
  EXPECT_EQ(lux.GetLATable(static_cast<eLATableID>(5), &back), -1);
  ASSERT_EQ(lux.GetLATable(kLATableColorSat, &back), 0);
  EXPECT_EQ(back.pointCount, 3);
  EXPECT_EQ(back.knobLevel[2], 250);
  EXPECT_EQ(lux.SetLuxScale(static_cast<eLuxScale>(2)), -1);
  // No error code here: a bad id gives 0, which is also a legal knob.
  EXPECT_EQ(lux.CalculateKnobFromCurrentLux(static_cast<eLATableID>(5)), 0);
}

TEST_F(LuxController, LuxBiasesStayInTheStoredLevelAndSaturate) {
  ASSERT_EQ(lux.SetLATable(kLATableFrame, &kThreePoints), 0);
  const sLATableBias add = {kLABiasLuxAdd, 100, 0};
  ASSERT_EQ(lux.SetLABias(kLATableFrame, &add), 0);
  lux.SetLuxLevel(0);
  EXPECT_EQ(lux.CalculateKnobFromCurrentLux(kLATableFrame), 50);   // 100
  EXPECT_EQ(lux.CalculateKnobFromCurrentLux(kLATableFrame), 250);  // 200
  uint16_t level = 0;
  lux.GetLuxLevel(level);
  EXPECT_EQ(level, 200);
  lux.SetLuxLevel(65500);
  // Called only for its effect on the stored level: 65500 + 100 passes 65535 and is held there.
  lux.CalculateKnobFromCurrentLux(kLATableFrame);
  lux.GetLuxLevel(level);
  EXPECT_EQ(level, 65535);  // not 64

  // The factor is in 256ths: 200 x 128 / 256 = 100.
  const sLATableBias half = {kLABiasLuxMultiply, 128, 0};
  ASSERT_EQ(lux.SetLABias(kLATableFrame, &half), 0);
  EXPECT_EQ(KnobAt(200), 50);  // 100
  // 60000 x 65535 is 3,932,100,000, which fits 32 bits only when unsigned; divided by 256 it is
  // still far above 65535.
  const sLATableBias big = {kLABiasLuxMultiply, 0xFFFF, 0};
  ASSERT_EQ(lux.SetLABias(kLATableFrame, &big), 0);
  KnobAt(60000);
  lux.GetLuxLevel(level);
  EXPECT_EQ(level, 65535);
}

TEST_F(LuxController, KnobBiasesScaleAndShiftWithinTheByte) {
  ASSERT_EQ(lux.SetLATable(kLATableFrame, &kThreePoints), 0);
  const struct {
    sLATableBias bias;
    uint16_t level;
    uint8_t knob;
  } cases[] = {
      {{kLABiasKnobMultiply, 512, 0}, 100, 100},  // doubled
      {{kLABiasKnobMultiply, 512, 0}, 150, 255},  // 300 saturates
      {{kLABiasKnobMultiply, 64, 0}, 100, 12},    // a quarter of 50
      {{kLABiasKnobAdd, 20, 0}, 100, 70},
      {{kLABiasKnobAdd, static_cast<uint16_t>(-60), 0}, 100, 0},
      {{kLABiasKnobAdd, 10, 0}, 200, 255},
      {{kLABiasNone, 999, 0}, 100, 50},
  };
  // Multipliers are in 256ths and truncate: 50 x 64 / 256 = 12.5 gives 12. The added value is read
  // as signed, so -60 on 50 stops at 0 instead of wrapping.
  for (const auto& c : cases) {
    ASSERT_EQ(lux.SetLABias(kLATableFrame, &c.bias), 0);
    EXPECT_EQ(KnobAt(c.level), c.knob) << c.bias.type << " " << c.bias.value;
  }
  sLATableBias back = {};
  ASSERT_EQ(lux.GetLABias(kLATableFrame, &back), 0);
  EXPECT_EQ(back.type, kLABiasNone);
}

TEST_F(LuxController, InfoListsEveryTable) {
  ASSERT_EQ(lux.SetLATable(kLATableDRC, &kThreePoints), 0);
  ASSERT_EQ(lux.SetLAMode(kLATableDRC, 1, 40), 0);
  // Text left by an earlier Info call could satisfy the searches below.
  gInfoText.clear();
  static_cast<vrm::CObject&>(lux).Info(&Collect);
  const std::string& text = gInfoText;
  EXPECT_NE(text.find("  TABLES: ColorSat (0), Sharpness (1), DRC (3)\n"), std::string::npos);
  EXPECT_NE(text.find(" m_luxLevel=0, LuxScale=Linear\n"), std::string::npos);
  // The searches match character for character, spelling and trailing space included, so a change
  // to the printed text must be made here too.
  EXPECT_NE(text.find("  TABEL 3: \n      Mode=AUTO, ManualLevel=40\n"), std::string::npos);
  EXPECT_NE(text.find("  TABEL 4: \n      Mode=MANAUAL, ManualLevel=128\n"), std::string::npos);
  // Points are numbered from 0, so #2 is the third and last.
  EXPECT_NE(text.find("      #2, lightLevel (200) => knobLevel (250)\n"), std::string::npos);
}

}  // namespace
}  // namespace irisk
