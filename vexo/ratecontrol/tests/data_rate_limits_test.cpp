// The two limits on the bits within a window of time: the buffer they allow and when they drop.

#include <gtest/gtest.h>

#include "vexo/ratecontrol/CDataRateLimits.h"

namespace vexo {
namespace {

// 3 Mbit in any second, and 4 Mbit in any two: averages of 3 and 2 Mbit/s.
CDataRateLimits TwoLimits() {
  CDataRateLimits limits;
  limits.SetLimits({1, 2}, {3e6f, 4e6f});
  return limits;
}

TEST(DataRateLimits, ANewTargetMeetsEachLimitInTurn) {
  CDataRateLimits limits = TwoLimits();
  uint32_t bitRate = 8'000'000;
  const float seconds = limits.CapBitRate(&bitRate, 0);
  EXPECT_EQ(bitRate, 2'000'000u);
  // The first limit's buffer is reckoned at its own average, before the second lowers the rate:
  // a tenth of its budget's seconds, and a hundredth more for its window of one second.
  EXPECT_NEAR(seconds, 0.1 * 1.01, 1e-6);
}

TEST(DataRateLimits, WithoutLimitsTheBufferIsATenthOfASecond) {
  CDataRateLimits limits;
  uint32_t bitRate = 8'000'000;
  EXPECT_FLOAT_EQ(limits.CapBitRate(&bitRate, 0), 0.1f);
  EXPECT_EQ(bitRate, 8'000'000u);
}

// A limit below the target rate would drop every frame; the target at 1.1 times sets the least
// threshold instead.
TEST(DataRateLimits, ALimitBelowTheTargetDropsOnlyAboveThatTarget) {
  CDataRateLimits limits;
  limits.SetLimits({1, 0}, {1e6f, 0});
  const auto judge = [&](float bits) {
    uint32_t pressure = 0;
    return limits.Judge({.time = 0.1f,
                         .encodeIndex = 1,
                         .bits = bits,
                         .mayDrop = true,
                         .targetBitRate = 2'000'000,
                         .bitsPerFrame = 2e6f / 30,
                         .bufferBits = 2e5f,
                         .frameRate = 30},
                        &pressure);
  };
  EXPECT_FALSE(judge(2.1e6f));
  EXPECT_TRUE(judge(2.3e6f));
}

}  // namespace
}  // namespace vexo
