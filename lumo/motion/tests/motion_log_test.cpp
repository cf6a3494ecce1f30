// The motion library's log: each numerical failure leaves its line, with its arguments as words.

#include "lumo/motion/motion_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumo/motion/attitude_filter.h"
#include "lumo/motion/ud_covariance.h"

namespace lumo::motion {
namespace {

// One logged call, held as copies of the format and its words, so a test can read it after the
// sink has returned.
struct Line {
  std::string format;
  std::vector<uint32_t> words;
};

// The sink is a lambda without captures and cannot reach the fixture, so the lines live at
// namespace scope and SetUp empties them.
std::vector<Line> lines;

struct MotionLog : testing::Test {
  void SetUp() override {
    lines.clear();
    SetLogSink([](uint32_t, const char* format, const uint32_t* words, uint32_t count) {
      lines.push_back({format, std::vector<uint32_t>(words, words + count)});
    });
  }
  // Without this the sink would go on collecting lines from tests outside this fixture.
  void TearDown() override { SetLogSink(nullptr); }

  static bool Logged(const std::string& format) {
    for (const Line& line : lines) {
      if (line.format == format) {
        return true;
      }
    }
    return false;
  }
};

TEST_F(MotionLog, AScalarUpdateWithNoVarianceSaysWhichMeasurementFailed) {
  sUdCovariance ud;
  // With covD zeroed the state has no variance, and the third argument adds none, so alpha is not
  // above zero at measurement 0.
  ud.covD = {};
  sVec3 correction{1, 1, 1};
  const sMat3 h = sMat3::Identity();
  EXPECT_FALSE(UdScalarUpdates(ud, h, {}, {1, 1, 1}, correction).ok);
  // The correction went in as ones, so a zero shows that the failed call overwrote it.
  EXPECT_EQ(correction.x, 0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].format, "%zu: alpha <= 0, matrix ! positive definite");
  EXPECT_EQ(lines[0].words, (std::vector<uint32_t>{0, 0}));  // a size_t: two words
}

TEST_F(MotionLog, TheAttitudeFilterSaysWhyItRefusedAndHowItStarted) {
  sFusionContext context;
  AttitudeFilter filter(context);
  for (size_t i = 0; i < sFusionContext::kAccelWindow; ++i) {
    context.NoteAccelerometer({0, 0, -2.1f});
  }
  EXPECT_FALSE(filter.InitializeDown());
  EXPECT_TRUE(Logged("initializeState MaxInitialDiffUnity failed,magnitude,%f"));
  // A full window of 1 g samples replaces each 2.1 g one, so the mean magnitude is back at unity.
  for (size_t i = 0; i < sFusionContext::kAccelWindow; ++i) {
    context.NoteAccelerometer({0, 0, -1});
  }
  ASSERT_TRUE(filter.InitializeDown());
  ASSERT_TRUE(Logged("initialized down,%u,q.x,%f,q.y,%f,q.z,%f,q.w,%f, withAvgGrav, %d"));
  // Six conversions make six words: a float travels as one word, not as a two-word double.
  EXPECT_EQ(lines.back().words.size(), 6u);
  EXPECT_EQ(lines.back().words[0], 1u);
  context.NoteGyro({}, 1000);
  filter.QuiescentUpdate(false, 2000);
  EXPECT_TRUE(Logged("invalid quiescentState kInMotion, ignoring quiescent"));
}

}  // namespace
}  // namespace lumo::motion
