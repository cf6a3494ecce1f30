// Murno's minimum power state around the core's naps, as Murno's register sees it.

#include <gmock/gmock.h>

#include "grenn/hardware/gpu_registers.h"
#include "sim/host/grenn/grenn_host.h"

namespace sim {
namespace {

struct GrennNaps : testing::Test {
  GrennNaps() {
    board.murno.AfterWrite(grenn::murno::kMinimumState,
                           [this](uint64_t value) { written.push_back(value & kStayOn); });
  }

  static constexpr uint32_t kStayOn = 1;
  std::vector<uint64_t> written;
  Chip chip;
  GrennBoard board{chip};
  GrennHost host{board};
};

TEST_F(GrennNaps, KeepMurnoOnAndLetItGoOnlyAfterAHibernation) {
  host.Boot();
  host.management.Hold(false);  // the start-up hold, which keeps the core from napping
  chip.RunFor(kMillisecond);
  chip.RunUntilIdle();
  EXPECT_TRUE(board.core.IsIdle());
  EXPECT_EQ(board.murno.Get(grenn::murno::kMinimumState) & kStayOn, kStayOn);
  // Before the first hibernation a wake leaves the request in place.
  host.management.Echo(7);
  chip.RunFor(kMillisecond);
  chip.RunUntilIdle();
  EXPECT_GE(written.size(), 2u);
  EXPECT_THAT(written, testing::Each(kStayOn));

  host.Sleep();
  chip.RunFor(10 * kMillisecond);
  host.Wake();
  chip.RunFor(kMillisecond);
  chip.RunUntilIdle();
  EXPECT_THAT(written, testing::Contains(0u));
  // Each withdrawal is followed by the next nap's request.
  EXPECT_EQ(written.back(), kStayOn);
  EXPECT_EQ(board.murno.Get(grenn::murno::kMinimumState) & kStayOn, kStayOn);
}

}  // namespace
}  // namespace sim
