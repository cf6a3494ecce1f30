// The frame machine on the filter's own task: frames, statistics semaphores, commands and stops.

#include "irisk/stats/tests/fe_stat_rig.h"

namespace irisk::testing_stats {
namespace {

class FEStatFrames : public CStatsRig {};

TEST_F(FEStatFrames, AFrameThatExpectsNothingCompletesAsItIsProgrammed) {
  StatsPoolMake(2);
  vrm::CPooledSemaphore programmed;
  FramePost({.programmed = programmed});
  EXPECT_TRUE(programmed.Wait(0));
  EXPECT_EQ(filter_->State(), CFEStatQuil::kStateIdle);
  EXPECT_TRUE(AllReturned());
}

}  // namespace
}  // namespace irisk::testing_stats
