/*
 * Checks the pace tracker with hand-made step reports, then the pedometer's session machine and
 * the external vehicle flag through a whole engine. Pace is in seconds per metre and cadence in
 * steps per second, so a faster walk lowers one and raises the other. The engine tests run on
 * sample time, so each stretch of motion has to start where the previous one ended.
 */
#include <gtest/gtest.h>

#include <vector>

#include "lumo/motion/activity/activity_engine.h"
#include "lumo/motion/activity/pedometer.h"
#include "lumo/motion/activity/tests/walk_fixture.h"

namespace lumo::motion::activity {
namespace {

TEST(ActivityPace, ASteadyWalkGivesItsPaceAndCadence) {
  VorpelPaceTracker pace;
  // Five steps of 0.7 m in each 2.56 s.
  for (int i = 0; i < 6; ++i) {
    // Steps, seconds and metres of one report: 2.56 / 3.5 gives a pace of 0.731 s/m, and 5 / 2.56
    // a cadence of 1.95 steps/s.
    pace.Update(5, 2.56f, 3.5f);
  }
  EXPECT_EQ(pace.state(), VorpelPaceTracker::kValid);
  EXPECT_NEAR(pace.cadence(), 5 / 2.56f, 1e-3f);
  EXPECT_NEAR(pace.pace(), 2.56f / 3.5f, 1e-3f);
  // Standing: a few reports without distance clear it.
  for (int i = 0; i < 6; ++i) {
    pace.Update(0, 0, 0);
  }
  EXPECT_EQ(pace.cadence(), 0.0f);
  EXPECT_EQ(pace.pace(), 0.0f);
}

TEST(ActivityPace, AReportOffThePaceLeavesItWhenTheNextIsBackOnIt) {
  VorpelPaceTracker pace;
  for (int i = 0; i < 6; ++i) {
    pace.Update(5, 2.56f, 3.5f);
  }
  // One report of short steps, then the walk as before: the short steps never join the pace.
  pace.Update(5, 2.56f, 2.844f);
  pace.Update(5, 2.56f, 3.5f);
  EXPECT_EQ(pace.state(), VorpelPaceTracker::kValid);
  // The odd report has a pace of 2.56 / 2.844 = 0.90 s/m. The tolerance is tight enough that even
  // a small share of it in an average would fail here. Its cadence equals the others', so only the
  // pace sets it apart.
  EXPECT_NEAR(pace.pace(), 2.56f / 3.5f, 1e-4f);
  EXPECT_NEAR(pace.cadence(), 5 / 2.56f, 1e-4f);
}

TEST(ActivityPace, TheSessionMachineFollowsAWalkAndItsEnd) {
  VorpelActivityEngine engine;
  const sim::SyntheticMotion walking(sim::Activity::kWalking, {.cadence = 2.0, .pitch = -1.4});
  const sim::SyntheticMotion lying(sim::Activity::kStill, {});
  auto feed = [&](const sim::SyntheticMotion& motion, double start, double seconds) {
    FeedBatches([&](double t) { return motion.At(t); }, start, seconds,
                [&](const sAccelSample* batch) { engine.Batch(batch); });
  };
  feed(lying, 1, 6);
  engine.pedometer().SetSessionMode(VorpelPedometer::kSessionMode);
  // The mode change acts at once, before another batch arrives; so does the return to normal mode
  // at the end.
  EXPECT_EQ(engine.pedometer().sessionMachine().currentState, ActivitySessionMachine::kStarting);
  feed(walking, 7, 30);
  EXPECT_EQ(engine.pedometer().sessionMachine().currentState, ActivitySessionMachine::kMoving);
  // 30 s at 2 steps/s make about 60 steps; the bound leaves ample room for those missed while the
  // walk is being recognised.
  EXPECT_GT(engine.pedometer().rawStepCount(), 20);
  feed(lying, 37, 20);
  EXPECT_EQ(engine.pedometer().sessionMachine().currentState, ActivitySessionMachine::kResting);
  engine.pedometer().SetSessionMode(VorpelPedometer::kNormalMode);
  EXPECT_EQ(engine.pedometer().sessionMachine().currentState, ActivitySessionMachine::kOff);
}

TEST(ActivityPace, AnExternalVehicleStateCountsForFiveSeconds) {
  VorpelActivityEngine engine;
  const sim::SyntheticMotion lying(sim::Activity::kStill, {});
  std::vector<uint8_t> flags;
  // Set before the first sample but stamped 3 s, so it holds until 8 s. The windows ending at 3.56
  // and 6.12 s are 0.56 and 3.12 s past the stamp and carry the flag; the one at 8.68 s is 5.68 s
  // past it and does not.
  engine.SetExternalVehicle(16, 0, 3'000'000);
  FeedBatches([&](double t) { return lying.At(t); }, 1, 12,
              [&](const sAccelSample* batch) {
                engine.Batch(batch);
                if (engine.windowAnalysed()) {
                  flags.push_back(engine.contextFlags());
                }
              });
  // Windows end at 3.56, 6.12, 8.68 and 11.24 s.
  ASSERT_EQ(flags.size(), 4u);
  EXPECT_EQ(flags[0] & 0x4, 0x4);
  EXPECT_EQ(flags[1] & 0x4, 0x4);
  EXPECT_EQ(flags[2] & 0x4, 0);
}

}  // namespace
}  // namespace lumo::motion::activity
