#include <gtest/gtest.h>

#include <cmath>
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

/// Walks at `cadence` for `seconds`, climbing `height` metres at 0.34 m/s from `climbAt` s.
sElevationSummary Walk(Port& port, double seconds, double climbAt, double height, double cadence,
                       double pressureHz = 25) {
  ElevationTracker tracker(port);
  tracker.Start();
  double nextPressure = 0;
  uint32_t steps = 0;
  uint64_t lastStep = 0;
  for (double t = 2.56; t <= seconds; t += 2.56) {
    for (; nextPressure <= t; nextPressure += 1 / pressureHz) {
      const double climbed = std::clamp((nextPressure - climbAt) * 0.34, 0.0, height);
      port.now = static_cast<uint64_t>((kStart + nextPressure) * 1e6);
      tracker.Pressure(static_cast<float>(sim::PressureAt(climbed)), 20, port.now);
    }
    sStepRecord record{};
    const uint32_t window = static_cast<uint32_t>(std::lround(2.56 * cadence));
    steps += window;
    record.steps = steps;
    record.intervalSteps = window;
    record.recordTime = static_cast<uint64_t>((kStart + t) * 1e6);
    record.intervalStart =
        window > 0 ? (lastStep != 0 ? lastStep : record.recordTime - 2'560'000) : 0;
    record.intervalEnd = window > 0 ? record.recordTime - 100'000 : 0;
    if (window > 0) {
      lastStep = record.intervalEnd;
    }
    tracker.StepRecord(record);
  }
  return port.summaries.back();
}

TEST(ElevationFloors, SevenMetresOfStairsAreTwoFloors) {
  Port port;
  const sElevationSummary summary = Walk(port, 120, 40, 7, 2.0);
  EXPECT_EQ(summary.floorsUp, 2u);
  EXPECT_EQ(summary.floorsDown, 0u);
  EXPECT_NEAR(summary.ascent / 100.0, 7.0, 0.5);
}

}  // namespace
}  // namespace lumo::motion::activity
