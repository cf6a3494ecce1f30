#include "lumo/motion/activity/activity_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include "lumo/motion/activity/elevation_tracker.h"
#include "lumo/motion/activity/tests/walk_fixture.h"

namespace lumo::motion::activity {
namespace {

struct Case {
  const char* name;
  sim::Activity activity;
  sim::SyntheticParameters parameters;
  uint32_t published;  // at the end
};

TEST(ActivityEngine, StandingWalkingAndRunningAreToldApart) {
  // Seeds and paces that the model was not fitted on.
  const Case cases[] = {
      {"standing", sim::Activity::kHandHeld, {.pitch = -0.4, .yaw = 1.0, .seed = 101}, 0x4},
      {"walking",
       sim::Activity::kWalking,
       {.cadence = 1.9, .bounce = 2.8, .pitch = -1.4, .seed = 102},
       0x10},
      {"running",
       sim::Activity::kRunning,
       {.cadence = 2.8, .bounce = 16, .pitch = -1.2, .seed = 103},
       0x40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VorpelActivityEngine engine;
    const sim::SyntheticMotion motion(c.activity, c.parameters);
    std::map<uint32_t, int> decided;
    FeedBatches([&](double t) { return motion.At(t); }, 1, 60,
                [&](const sAccelSample* batch) {
                  engine.Batch(batch);
                  if (engine.windowAnalysed()) {
                    ++decided[engine.windowClass()];
                  }
                });
    EXPECT_EQ(engine.record().activityClass, c.published);
    // Most windows are decided for the class itself (or as still, for the hand-held device).
    int right = 0;
    int total = 0;
    for (const auto& [type, count] : decided) {
      right += (type == c.published || (c.published == 0x4 && type == 0x2)) ? count : 0;
      total += count;
    }
    EXPECT_GE(right, total * 3 / 4);
  }
}

/// The service around a tracker: listened to, the host awake.
struct QuietPort final : ElevationPort {
  uint64_t Now() override { return now; }
  bool HostAwake() override { return true; }
  void SendRecord(const void*, size_t) override {}
  void RequestWake(uint8_t) override {}
  bool AlarmArmed(uint32_t) override { return false; }
  bool SummaryListened() override { return true; }
  void SetListening(bool) override {}
  void DisableGate() override {}
  void PublishFiltered(uint64_t, float) override {}
  void PublishSummary(const sElevationSummary& s) override { summary = s; }
  uint64_t now = 0;
  sElevationSummary summary{};
};

TEST(ActivityEngine, TheWalkScriptGivesItsStepsAndTwoFloors) {
  // Three minutes at two steps a second with 7 m of stairs, the barometer at 25 Hz.
  VorpelActivityEngine engine;
  QuietPort port;
  ElevationTracker tracker(port);
  tracker.Start();
  constexpr double kOffset = 2;  // s since the hub started
  double nextPressure = 0;
  FeedBatches([](double t) { return sim::WalkScriptRow(t - kOffset).motion; }, kOffset,
              sim::kWalkScriptSeconds,
              [&](const sAccelSample* batch) {
                const double newest = batch[31].timestamp / 1e6;
                for (; nextPressure <= newest; nextPressure += 0.04) {
                  port.now = static_cast<uint64_t>(nextPressure * 1e6);
                  tracker.Pressure(static_cast<float>(
                                       sim::WalkScriptRow(nextPressure - kOffset).motion.pressure),
                                   20, port.now);
                }
                engine.Batch(batch);
                if (engine.windowAnalysed()) {
                  tracker.StepRecord(engine.TakeStepRecord());
                }
              });
  const double truth = (sim::kWalkEnd - sim::kWalkStart) * sim::kWalkCadence;
  EXPECT_NEAR(engine.pedometer().rawStepCount(), truth, 0.03 * truth);
  EXPECT_EQ(port.summary.floorsUp, 2u);
  EXPECT_EQ(port.summary.floorsDown, 0u);
  EXPECT_NEAR(port.summary.ascent / 100.0, sim::kStairsHeight, 0.5);
}

TEST(ActivityEngine, TheStrideTableTakesItsFirstEntryForSelectorsOutOfRange) {
  // The engine's default body value is two floats, far outside the table.
  const sim::SyntheticMotion walking(sim::Activity::kWalking, {.cadence = 2.0, .pitch = -1.4});
  auto strideWith = [&](const uint8_t(&selectors)[8]) {
    VorpelActivityEngine engine;
    engine.SetBody(1.7f, selectors);
    FeedBatches([&](double t) { return walking.At(t); }, 1, 30,
                [&](const sAccelSample* batch) { engine.Batch(batch); });
    return engine.pedometer().stride();
  };
  const float floats[2] = {0.7055f, 1.8333f};
  uint8_t defaults[8];
  std::memcpy(defaults, floats, sizeof defaults);
  const uint8_t first[8] = {};
  const uint8_t rowTwoColumnOne[8] = {2, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_FLOAT_EQ(strideWith(defaults), strideWith(first));
  EXPECT_NE(strideWith(rowTwoColumnOne), strideWith(first));
}

TEST(ActivityEngine, ASimulatedStateReplacesTheClassAndEveryStateByte) {
  // Standing in the hand: the engine's own record is a resting one, not in a vehicle.
  const sim::SyntheticMotion standing(sim::Activity::kHandHeld, {.pitch = -0.4, .seed = 7});
  VorpelActivityEngine engine;
  auto run = [&](double start) {
    FeedBatches([&](double t) { return standing.At(t); }, start, 3.2,
                [&](const sAccelSample* batch) { engine.Batch(batch); });
    return engine.record();
  };
  const sActivityRecord own = run(1);
  EXPECT_EQ(own.inVehicle, 0);
  EXPECT_EQ(own.vehicleSubKind, 0);

  engine.Simulate(true, 0x1000);
  const sActivityRecord simulated = run(5);
  EXPECT_EQ(simulated.activityClass, 0x1000u);
  EXPECT_EQ(simulated.output, 2);
  EXPECT_EQ(simulated.inVehicle, 2);
  EXPECT_EQ(simulated.moving, 2);
  EXPECT_EQ(simulated.vehicleSubKind, 2);

  // The simulated secondary value has the last word on its byte.
  engine.SimulateSecondary(true, 4);
  EXPECT_EQ(run(9).vehicleSubKind, 4);
  engine.Simulate(false, 0);
  engine.SimulateSecondary(false, 0);
  EXPECT_EQ(run(13).vehicleSubKind, own.vehicleSubKind);
}

TEST(ActivityEngine, AGpsSpeedStampedAfterTheNewestSampleCountsAsFresh) {
  // A device lying still in a train at 8 m/s. The speed's time is the hub's clock when the
  // command arrives; the samples of the same moment are still on their way through the sensor's
  // FIFO, so the next batch ends before it.
  const sim::SyntheticMotion still(sim::Activity::kStill, {.seed = 9});
  struct Case {
    const char* name;
    int64_t ahead;  // µs of the GPS time after the newest sample
    bool moving;    // the stillness machine, after one more batch
  };
  const Case cases[] = {
      {"stamped after the samples", 500'000, true},
      {"a moment before them", -500'000, true},
      {"too old", -2'000'000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VorpelActivityEngine engine;
    double start = 20;
    auto run = [&](double seconds) {
      FeedBatches([&](double t) { return still.At(t); }, start, seconds,
                  [&](const sAccelSample* batch) { engine.Batch(batch); });
      start += seconds;
    };
    run(10.24);
    ASSERT_EQ(engine.stillness().currentState, StillnessMachine::kStationary);
    const uint64_t newest = engine.conditioner().fast.newestTime;
    engine.SetGpsSpeed(8, static_cast<uint64_t>(static_cast<int64_t>(newest) + c.ahead));
    run(0.32);
    EXPECT_EQ(engine.stillness().currentState == StillnessMachine::kMovingState, c.moving);
  }
}

}  // namespace
}  // namespace lumo::motion::activity
