// Exposure-gain tables: storing, reading back, and the lookup that keeps integration times at
// whole periods of the light. Under 50 Hz mains the light flickers at 100 Hz: a period of 10 ms,
// 467 000 clocks of the engine's 46.7 MHz pixel clock.

#include <gtest/gtest.h>

#include "irisk/exposure/CAEAFE.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr uint32_t kFiftyHertz = 50u << 16;
constexpr uint64_t kPeriod50 = 467'000;
constexpr uint64_t kLine = 2348;
constexpr eCAETableType kType0 = static_cast<eCAETableType>(0);
constexpr eCAETableType kType4 = static_cast<eCAETableType>(4);
constexpr eCAETableType kType14 = static_cast<eCAETableType>(14);

uint64_t Ms(double ms) { return static_cast<uint64_t>(ms * 1e6); }

class GainTable : public testing::Test {
 protected:
  vrm::CNativeRig rig;
  CAEAFE engine{"AEDev0", nullptr};

  void FiftyHertz() {
    engine.SetFlickerDetectionData(kFiftyHertz, 46'700'000);
    engine.Configure();
    ASSERT_EQ(engine.flickerPeriod, kPeriod50);
  }
  void Store(std::initializer_list<sCAEExpGainEntry> entries) {
    engine.ExposureGainTableSet(0, kType0, static_cast<uint16_t>(entries.size()), entries.begin(),
                                1);
  }
  std::pair<uint32_t, uint16_t> Look(uint64_t eit, uint64_t limit = 0) {
    uint32_t exposure = 0;
    uint16_t gain = 0;
    const sExposureGainTable& t = engine.exposureGainTables[0];
    engine.LookUpExposureParamsFromTable(eit, t.entries, t.count, &exposure, &gain, limit, 0, 0);
    return {exposure, gain};
  }
};

TEST_F(GainTable, KnotsAlignToTheLightByTheWayTheGainGoes) {
  FiftyHertz();
  // 8 ms is under one period and stays; 25 ms with a rising gain goes up to 30 ms.
  Store({{Ms(8), 256, 0}, {Ms(25), 512, 0}, {Ms(60), 1024, 0}});
  Look(Ms(1));
  Look(4'000'000);
  EXPECT_EQ(engine.lookUpExposure[0], 373'600u);  // 8 ms in clocks
  EXPECT_EQ(engine.lookUpExposure[1], 3 * kPeriod50);
  // With a falling gain at 25 ms the knot comes down to 20 ms.
  Store({{Ms(8), 1024, 0}, {Ms(25), 512, 0}, {Ms(60), 1024, 0}});
  Look(4'000'000);
  EXPECT_EQ(engine.lookUpExposure[1], 2 * kPeriod50);
}

TEST_F(GainTable, LookupResults) {
  FiftyHertz();
  Store({{Ms(8), 256, 0}, {Ms(30), 512, 0}, {Ms(60), 2048, 0}});
  struct sCase {
    const char* what;
    uint64_t eit;
    uint32_t exposure;
    uint16_t gain;
  } cases[] = {
      // Under one period: whole lines, the gain making up the rounding.
      {"short", 100'000, 42 * kLine,
       static_cast<uint16_t>((100'000 * 256 + 42 * kLine / 2) / (42 * kLine))},
      // On the rising segment of the first knot's gain, aligned to whole periods.
      {"flicker multiple", 2 * kPeriod50 * 300 / 256, 2 * kPeriod50, 300},
      // Exactly on the second knot: its exposure at its gain.
      {"knot", 3 * kPeriod50 * 2, 3 * kPeriod50, 512},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [exposure, gain] = Look(c.eit);
    EXPECT_EQ(exposure, c.exposure);
    EXPECT_NEAR(gain, c.gain, 1);
    // Every result keeps the EIT within the rounding of one gain step.
    EXPECT_NEAR(static_cast<double>(exposure) * gain / 256, static_cast<double>(c.eit),
                static_cast<double>(exposure) / 256 + 1);
  }
}

TEST_F(GainTable, ShortTableGivesItsLongestExposureAndTheRestAsGain) {
  FiftyHertz();
  Store({{Ms(2), 256, 0}, {Ms(5), 1024, 0}});  // under one 10 ms period
  const auto [exposure, gain] = Look(10'000'000);
  EXPECT_EQ(exposure, 233'500u);  // 5 ms
  EXPECT_EQ(gain, engine.maxHighAGC);
}

TEST_F(GainTable, CapAboveTheLastGainAddsAKnot) {
  FiftyHertz();
  Store({{Ms(8), 256, 0}, {Ms(30), 1024, 0}});
  // Without the appended knot the gain would stop at 4x; the cap is 16x.
  const auto [exposure, gain] = Look(3 * kPeriod50 * 10);
  EXPECT_EQ(exposure, 3 * kPeriod50);
  EXPECT_EQ(gain, 2560);
  // A limit keeps an aligned exposure within 4 % of a period above it.
  const auto [limited, limitedGain] = Look(3 * kPeriod50 * 10, 2 * kPeriod50);
  EXPECT_LE(limited, 2 * kPeriod50 + kPeriod50 * 4 / 100);
  EXPECT_GT(limitedGain, 2560);
}

TEST_F(GainTable, StoreAndReadBack) {
  uint16_t count = 99;
  uint8_t source = 99;
  sCAEExpGainEntry out[16] = {};
  engine.ExposureGainTableGet(kType0, &count, out, &source);
  EXPECT_EQ(count, 0);  // never set
  EXPECT_EQ(source, 0);

  Store({{Ms(8), 256, 0}, {Ms(30), 1024, 7}});
  engine.ExposureGainTableGet(kType0, &count, out, &source);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(source, 1);
  EXPECT_EQ(out[1].exposure, Ms(30));
  EXPECT_EQ(out[1].gain, 1024u);
  EXPECT_EQ(out[1].padding, 0u);
  EXPECT_EQ(engine.exposureGainTables[0].entries[1].ticks, 1'401'000u);

  // Type 14 has no built-in default: setting it from source 0 changes nothing.
  engine.ExposureGainTableSet(0, kType14, 0, nullptr, 0);
  engine.ExposureGainTableGet(kType14, &count, out, &source);
  EXPECT_EQ(count, 0);
  // More than 16 entries are refused.
  sCAEExpGainEntry many[17] = {};
  engine.ExposureGainTableSet(0, kType0, 17, many, 1);
  engine.ExposureGainTableGet(kType0, &count, out, &source);
  EXPECT_EQ(count, 2);
}

TEST_F(GainTable, BuiltInPairsOfTheFrameTable) {
  engine.ExposureGainTableSet(0, kType4, 0, nullptr, 0);
  const sExposureGainTable& t = engine.exposureGainTables[4];
  ASSERT_EQ(t.count, 2);  // 33.3 ms at 8x, 66.7 ms at 96x
  EXPECT_EQ(t.entries[0].exposureNs, 33'333'333u);
  EXPECT_EQ(t.entries[1].gain, 24576u);
  EXPECT_EQ(engine.activeExposureGainTable[4], &engine.unifiedBracketingTable);
  EXPECT_EQ(engine.unifiedBracketingTable.entries[0].exposureNs, 8'333'333u);
  // With the lowest gain at 4x, the other pair.
  const uint32_t minimum = 0x400;
  const uint32_t agc = 0x800;
  engine.SetMaxFrameRateGainLimit(&agc);
  engine.SetGainCapMin(0, &minimum);
  EXPECT_EQ(engine.minAG, 0x400u);
  EXPECT_EQ(t.count, 3);
  EXPECT_EQ(t.entries[0].exposureNs, 1'000'000u);
  // Source 2 on a channel without its own pair takes the fallback, with a warning.
  engine.DbgLevelSet(20);
  engine.ExposureGainTableSet(3, kType4, 0, nullptr, 2);
  EXPECT_EQ(t.count, 2);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("does not have corresponding UB table"),
            std::string::npos);
}

TEST_F(GainTable, NoTableGivesWholeLinesAtUnitGain) {
  uint32_t exposure = 0;
  uint16_t gain = 0;
  engine.LookUpExposureParamsFromTable(1'000'000, nullptr, 0, &exposure, &gain, 0, 0, 0);
  EXPECT_EQ(exposure, 1'000'000 / kLine * kLine);
  EXPECT_EQ(gain, 256);
}

TEST_F(GainTable, TableSplitFillsTheRecord) {
  FiftyHertz();
  engine.ExposureGainTableSet(0, kType4, 0, nullptr, 0);
  EITUpdateParams p = {};
  engine.SetParamsToMeetTargetEIT(3'000'000, kType4, &p, false, false, 0, 0, 0.0f, -1);
  EXPECT_EQ(p.exposure % kPeriod50, 0u);
  EXPECT_EQ(p.updateMask, ae_update::kFull);
  EXPECT_EQ(p.digitalGain, 256);
  EXPECT_NEAR(static_cast<double>(CAEAFE::ComputeEIT(p, 256)), 3'000'000.0, 3'000'000.0 * 0.005);
  // Beyond the analogue range the rest goes into the extra gain, up to the digital cap.
  engine.gainCapDigitalPart = 1024;
  engine.digitalGainAllowance = 1024;
  engine.SetParamsToMeetTargetEIT(2 * engine.maxEIT, kType4, &p, false, false, 0, 0, 0.0f, -1);
  EXPECT_EQ(p.analogGain, engine.maxHighAGC);
  EXPECT_GT(p.extraGain, 256u);
  EXPECT_LE(p.extraGain, 1024u);
}

}  // namespace
}  // namespace irisk
