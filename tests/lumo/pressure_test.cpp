// "pressure" on the barometer behind the SPI sequencer: the trimming's worked example, the outside
// pressure followed at the requested rate, and the chip put to sleep after the last client.

#include "lumo/abi/operations.h"
#include "lumo/abi/samples.h"
#include "lumo/abi/sensor.h"
#include "tests/lumo/lumo_test.h"

namespace sim {
namespace {

using namespace lumo;

constexpr double kQ16 = 65536;

struct Pressure : Lumo {
  void SetUp() override {
    ASSERT_TRUE(MotionSource::FromScript("turn", board.motion));
    host.Boot();
    host.Take(mailbox::kPressure);
  }

  uint32_t Set(uint32_t property, uint32_t value) {
    return host.Request(mailbox::kPressure, 0, KALP_OP_SET_PROPERTY, Pack(property, value)).status;
  }

  std::vector<std::pair<uint64_t, PressureSample>> Samples() {
    std::vector<std::pair<uint64_t, PressureSample>> samples;
    for (const LumoHost::Record& record : host.Take(mailbox::kPressure)) {
      if (record.header.type == kRecordEvent) {
        EXPECT_EQ(record.body.size(), sizeof(PressureSample));
        samples.emplace_back(record.header.timestamp,
                             base::LoadUnaligned<PressureSample>(record.body.data()));
      }
    }
    return samples;
  }
};

// The datasheet's example: these readings are 100653.27 Pa and 25.08 °C.
TEST_F(Pressure, TheWorkedExampleComesOutAsTheDatasheetSays) {
  board.barometer.forced_raw = {{415148, 519888}};
  ASSERT_EQ(Set(sensor::kInterval, 40000), KALP_ST_OK);
  chip.RunFor(300 * kMillisecond);
  const auto samples = Samples();
  ASSERT_GE(samples.size(), 5u);
  for (const auto& [t, sample] : samples) {
    // Within the datasheet's rounding of its intermediate values, and one step of the record.
    EXPECT_NEAR(sample.pressure, 100.65327 * kQ16, 0.03 / 1000 * kQ16 + 1);
    EXPECT_NEAR(sample.temperature, 25.08 * kQ16, 0.005 * kQ16);
  }
  // Raw mode passes the readings through.
  ASSERT_EQ(Set(10, 1), KALP_ST_OK);
  chip.RunFor(100 * kMillisecond);
  const auto raw = Samples();
  ASSERT_FALSE(raw.empty());
  EXPECT_EQ(raw.back().second.pressure, 415148);
  EXPECT_EQ(raw.back().second.temperature, 519888);
  ASSERT_EQ(Set(sensor::kInterval, 0), KALP_ST_OK);
}

TEST_F(Pressure, FollowsTheOutsideAtTheRequestedRateAndSleepsAfterTheLastClient) {
  ASSERT_EQ(Set(sensor::kInterval, 100000), KALP_ST_OK);
  chip.RunFor(1200 * kMillisecond);
  const auto samples = Samples();
  ASSERT_GE(samples.size(), 10u);
  for (size_t i = 0; i < samples.size(); ++i) {
    const auto& [t, sample] = samples[i];
    if (i > 0) {
      EXPECT_NEAR(static_cast<double>(t - samples[i - 1].first), 100000, 50);
      EXPECT_EQ(static_cast<uint16_t>(sample.sequence - samples[i - 1].second.sequence), 1);
    }
    // A count of the chip is about 0.2 Pa here.
    const double pascals = board.motion.At(static_cast<Time>(t) * kMicrosecond).pressure;
    EXPECT_NEAR(sample.pressure / kQ16 * 1000, pascals, 0.5) << i;
    EXPECT_NEAR(sample.temperature / kQ16, 25, 0.01);
  }
  EXPECT_EQ(board.barometer.reg(0xF4) & 3, 3);        // normal mode
  EXPECT_EQ(board.barometer.reg(0xF5) & 0xE0, 0x20);  // 62.5 ms between conversions

  ASSERT_EQ(Set(sensor::kInterval, 0), KALP_ST_OK);
  EXPECT_EQ(board.barometer.reg(0xF4) & 3, 0);
  EXPECT_EQ(board.barometer.reg(0xF0), 0);
  chip.RunFor(20 * kMillisecond);
  host.Take(mailbox::kPressure);
  chip.RunFor(300 * kMillisecond);
  EXPECT_TRUE(Samples().empty());
}

}  // namespace
}  // namespace sim
