// The always-on power request around the core's naps, as the request register sees it.

#include "tests/lumo/lumo_test.h"

namespace sim {
namespace {

constexpr base::Register32 kRequest{0};

TEST_F(Lumo, EveryNapHoldsTheAlwaysOnPowerAndEveryWakeLetsItGo) {
  std::vector<uint32_t> written;
  board.power_request.AfterWrite(kRequest, [&](uint64_t value) { written.push_back(value); });
  host.Boot();
  chip.RunFor(20 * kMillisecond);
  chip.RunUntilIdle();

  // A nap is under way, and holds the request.
  EXPECT_TRUE(board.core.IsIdle());
  EXPECT_EQ(board.power_request.Get(kRequest), lumo::board::kPowerRequestHold);
  // The bring-up drops what an earlier run may have left; then no hold outlives its nap.
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.front(), 0u);
  EXPECT_THAT(written, testing::Contains(lumo::board::kPowerRequestHold));
  for (size_t i = 1; i < written.size(); ++i) {
    EXPECT_FALSE(written[i] != 0 && written[i - 1] != 0) << "a second hold at write " << i;
  }
  // The host's next message wakes the core, which drops the request.
  const size_t before = written.size();
  AskApp(0);
  ASSERT_GT(written.size(), before);
  EXPECT_EQ(written[before], 0u);
}

}  // namespace
}  // namespace sim
