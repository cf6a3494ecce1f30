// The modulation weight: the tuning's table, its smoothing over frames, the lux cap and the holds.

#include "irisk/lensshading/lsc_modulation.h"

#include <gtest/gtest.h>

namespace irisk {
namespace {

constexpr sLSCModulationTable kTable = {3, 64, {100, 60, 20, 0}, {256, 192, 128, 0}};

sLSCModulationFrame Frame(uint32_t index, float gain = 20.0f) {
  return {.gain = gain,
          .brightnessIndex = index,
          .lux = 100.0f,
          .flash = false,
          .holdIndex = false,
          .reprocess = false,
          .modulating = true,
          .suspended = false};
}

TEST(LSCModulation, WeightFollowsTheTable) {
  CLSCModulation m;
  ASSERT_EQ(m.TablesSet(&kTable, nullptr), 0);
  struct Case {
    uint32_t index;
    uint32_t weight;
  } cases[] = {{80, 224}, {110, 256}, {10, 128}, {60, 192}};
  for (const Case& c : cases) {
    m.Restore(c.index, 256, 256);  // start at the index, so no smoothing
    const sLSCModulationResult r = m.Compute(Frame(c.index));
    EXPECT_EQ(r.index, std::min(c.index, 110u));
    EXPECT_EQ(r.weight, c.weight) << c.index;
    EXPECT_TRUE(r.modulated);
  }
}

TEST(LSCModulation, IndexIsSmoothedByTheTemporalStrength) {
  CLSCModulation m;
  ASSERT_EQ(m.TablesSet(&kTable, nullptr), 0);
  m.Restore(60, 192, 256);
  sLSCModulationFrame f = Frame(100);
  f.holdIndex = true;  // the previous index is the base
  EXPECT_EQ(m.Compute(f).index, 70u);
  // Within 5 of the target: the target itself.
  m.Restore(97, 256, 256);
  EXPECT_EQ(m.Compute(f).index, 100u);
  // Below a gain of 16 the scene counts as brightest: from the base 30, a quarter of the way
  // to 110.
  EXPECT_EQ(m.Compute(Frame(30, 8.0f)).index, (30u * 192 + 64 * 110 + 128) >> 8);
  EXPECT_EQ(m.Compute(Frame(30, 20.0f)).index, 30u);
}

TEST(LSCModulation, FlashFrameAndTheTwoAfterItHoldTheWeight) {
  CLSCModulation m;
  ASSERT_EQ(m.TablesSet(&kTable, nullptr), 0);
  m.Restore(10, 128, 256);
  sLSCModulationFrame flash = Frame(10);
  flash.flash = true;
  m.Restore(10, 200, 256);
  EXPECT_EQ(m.Compute(flash).weight, 200u);
  EXPECT_EQ(m.Compute(Frame(10)).weight, 200u);
  EXPECT_EQ(m.Compute(Frame(10)).weight, 200u);
  EXPECT_EQ(m.Compute(Frame(10)).weight, 128u);
}

TEST(LSCModulation, LuxTableCapsTheWeight) {
  CLSCModulation m;
  const sLSCLuxModulationTable lux = {2, {10.0f, 10.0f, 0, 0}, {0.25f, 1.0f, 0, 0}};
  ASSERT_EQ(m.TablesSet(&kTable, &lux), 0);
  m.Restore(110, 256, 256);
  sLSCModulationFrame f = Frame(110);
  f.lux = 5.0f;  // below the first knot: factor 0.25, and the cap settles over frames
  EXPECT_EQ(m.Compute(f).weight, static_cast<uint32_t>(0.25f * 256 * 0.6f + 256 * 0.4f + 0.5f));
  // Equal knots at exactly their lux: the lower knot's factor rather than a division by zero.
  f.lux = 10.0f;
  EXPECT_LE(m.Compute(f).weight, 256u);
}

TEST(LSCModulation, HostWeightAndRefusedTables) {
  CLSCModulation m;
  sLSCModulationTable bad = kTable;
  bad.count = 5;
  EXPECT_EQ(m.TablesSet(&bad, nullptr), -1);
  EXPECT_FALSE(m.HasTable());
  ASSERT_EQ(m.TablesSet(&kTable, nullptr), 0);
  bad.count = 0;
  EXPECT_EQ(m.TablesSet(&bad, nullptr), -1);
  uint32_t v = 0;
  ASSERT_EQ(m.PropertyRead(kLSCPropertyBreakpoints, &v), 0);
  EXPECT_EQ(v, 100u << 16 | 20u);  // the kept table's
  EXPECT_EQ(m.PropertyWrite(kLSCPropertyManualWeight, 77), 1);
  const sLSCModulationResult r = m.Compute(Frame(10));
  EXPECT_EQ(r.weight, 77u);
  EXPECT_TRUE(r.manual);
  EXPECT_EQ(m.PropertyWrite(kLSCPropertyManualWeight, 300), 1);  // 257 and above: computed again
  EXPECT_FALSE(m.Compute(Frame(10)).manual);
  EXPECT_EQ(m.PropertyRead(999, &v), -1);
  // Not modulating: full strength.
  sLSCModulationFrame off = Frame(10);
  off.modulating = false;
  EXPECT_EQ(m.Compute(off).weight, 256u);
}

}  // namespace
}  // namespace irisk
