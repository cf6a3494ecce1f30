/*
 * Feeds the elevation tracker a simulated climb as barometer readings and step records, and checks
 * what comes out through its port. Walk keeps both inputs on one clock and returns the last
 * summary, while the port also stores the raw records for tests that need a single field of them.
 * The same climb is repeated with different cadences, because floors and the ascended total depend
 * on steps as well as on pressure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "lumo/motion/activity/elevation_tracker.h"
#include "sim/devices/lumo_motion/synthetic.h"

namespace lumo::motion::activity {
namespace {

/// A service around the tracker: always listened to, the host awake.
struct Port final : ElevationPort {
  uint64_t now = 0;
  bool listening = false;
  std::vector<sElevationSummary> summaries;
  std::vector<std::vector<uint8_t>> records;
  uint64_t Now() override { return now; }
  bool HostAwake() override { return true; }
  void SendRecord(const void* record, size_t size) override {
    // Copies the bytes so that they can be inspected after the tracker, which lives only as long
    // as Walk, is gone.
    const auto* bytes = static_cast<const uint8_t*>(record);
    records.emplace_back(bytes, bytes + size);
  }
  void RequestWake(uint8_t) override {}
  bool AlarmArmed(uint32_t) override { return false; }
  bool SummaryListened() override { return true; }
  void SetListening(bool on) override { listening = on; }
  void DisableGate() override {}
  void PublishFiltered(uint64_t, float) override {}
  void PublishSummary(const sElevationSummary& summary) override { summaries.push_back(summary); }
};

constexpr double kStart = 100;  // s since the hub started

/// Walks at `cadence` for `seconds`, climbing `height` metres (down when negative) at 0.34 m/s
/// from `climbAt` s.
sElevationSummary Walk(Port& port, double seconds, double climbAt, double height, double cadence,
                       double pressureHz = 25) {
  ElevationTracker tracker(port);
  tracker.Start();
  tracker.Configure(true, false);
  double nextPressure = 0;
  uint32_t steps = 0;
  uint64_t lastStep = 0;
  for (double t = 2.56; t <= seconds; t += 2.56) {
    // The pressures up to the end of a window go in before its step record, so the tracker knows
    // the height by the time it hears of the steps.
    for (; nextPressure <= t; nextPressure += 1 / pressureHz) {
      // The clamp works on the size of the climb and copysign restores its direction. A climb of 7
      // m from 40 s ends after 7 / 0.34 = 20.6 s; for -7 the same values come out negative.
      const double climbed = std::copysign(
          std::clamp((nextPressure - climbAt) * 0.34, 0.0, std::fabs(height)), height);
      port.now = static_cast<uint64_t>((kStart + nextPressure) * 1e6);
      tracker.Pressure(static_cast<float>(sim::PressureAt(climbed)), 20, port.now);
    }
    sStepRecord record{};
    // Rounds to whole steps per window: 2.0 steps/s gives 5, 0.4 gives 1 and 0 gives none.
    const uint32_t window = static_cast<uint32_t>(std::lround(2.56 * cadence));
    steps += window;
    record.steps = steps;
    record.intervalSteps = window;
    record.recordTime = static_cast<uint64_t>((kStart + t) * 1e6);
    // Stepping resumes where the last window with steps ended, or a full window back for the first
    // one. The first record, at 102.56 s, spans 100 to 102.46 s and the second starts at 102.46 s.
    // Without steps both ends are zero.
    record.intervalStart =
        window > 0 ? (lastStep != 0 ? lastStep : record.recordTime - 2'560'000) : 0;
    record.intervalEnd = window > 0 ? record.recordTime - 100'000 : 0;
    if (window > 0) {
      lastStep = record.intervalEnd;
    }
    tracker.StepRecord(record);
  }
  // Needs at least one published summary, since back() on an empty vector is undefined.
  return port.summaries.back();
}

TEST(ElevationFloors, ClimbsWithEnoughStepsCountFloors) {
  struct Case {
    const char* name;
    double height;   // m
    double cadence;  // steps/s
    uint32_t up, down;
  } const cases[] = {
      {"up the stairs", 7, 2.0, 2, 0},
      {"down the stairs", -7, 2.0, 0, 2},
      {"a lift, a step now and then", 7, 0.4, 0, 0},
      {"level", 0, 2.0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Port port;
    const sElevationSummary summary = Walk(port, 120, 40, c.height, c.cadence);
    EXPECT_EQ(summary.floorsUp, c.up);
    EXPECT_EQ(summary.floorsDown, c.down);
    // Summary heights are in centimetres. The net height must be right in the lift too, although
    // no floors are counted there.
    EXPECT_NEAR((double(summary.ascent) - double(summary.descent)) / 100.0, c.height, 0.5);
  }
}

TEST(ElevationFloors, TheAscendedTotalGrowsOnlyWhileStepping) {
  for (const auto& [cadence, total] : {std::pair{2.0, 7.0}, {0.0, 0.0}}) {
    Port port;
    Walk(port, 120, 40, 7, cadence);
    uint32_t reported = 0;
    for (const auto& record : port.records) {
      if (record[0] == 23) {
        // The total lies at byte 17, which is not aligned for a uint32_t, hence the copy. Later
        // records overwrite earlier ones, so the last total remains.
        std::memcpy(&reported, record.data() + 17, sizeof reported);
      }
    }
    EXPECT_NEAR(reported / 100.0, total, 1.0) << cadence;
  }
}

}  // namespace
}  // namespace lumo::motion::activity
