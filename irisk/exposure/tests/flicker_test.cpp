// Flicker detection on the profiles of a rolling-shutter camera under mains light. Light on f Hz
// mains varies as 1 + m cos(2 pi 2f t); row r of frame k integrates it over the integration time T
// ending at k / fps + r x (line time). The profile is the statistics' row sums reduced to 32
// values, as the exposure filter reduces them.

#include <gtest/gtest.h>

#include <cmath>

#include "irisk/exposure/CFlickerDetection.h"
#include "irisk/records/ae_metadata.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

// The camera of the worked example: 240 MHz pixel clock, 2580 clocks a line (10.75 us).
constexpr uint32_t kClock = 240'000'000;
constexpr uint32_t kLineLength = 2580;
constexpr double kLineTime = kLineLength / static_cast<double>(kClock);
constexpr int kValues = 32;
// The filter's profile height: a 3000-row region rounded down to a multiple of 128.
constexpr uint32_t kHeight = 3000 / 128 * 128;

struct sLight {
  double mains;       // Hz
  double modulation;  // 0 for sunlight
};

/// The 32-value profile of frame `k`.
std::vector<uint32_t> Profile(sLight light, double fps, double integration, unsigned k) {
  const double w = 2 * M_PI * 2 * light.mains;
  std::vector<uint32_t> profile(kValues);
  const unsigned rows = kHeight / kValues;
  for (int i = 0; i < kValues; ++i) {
    double sum = 0;
    for (unsigned r = 0; r < rows; ++r) {
      const double end = k / fps + (i * rows + r) * kLineTime;
      const double start = end - integration;
      sum += integration + light.modulation * (std::sin(w * end) - std::sin(w * start)) / w;
    }
    // Scaled to the size of the statistics' luma sums.
    profile[i] = static_cast<uint32_t>(sum / rows / integration * 1'000'000);
  }
  return profile;
}

class Flicker : public testing::Test {
 protected:
  vrm::CNativeRig rig;
  CFlickerDetection detector{"AEAntiFlicker0", nullptr, kAntiFlicker60Hz, 7};
  sAEMetaData exposure = {};

  void SetUp() override { detector.Config(kClock, kLineLength); }

  /// The frame on which the answer first becomes `hz`, counting from 1; 0 if never in `frames`.
  unsigned FrameOfSwitch(sLight light, double fps, uint32_t integrationUs, uint32_t hz,
                         unsigned frames = 40) {
    exposure.exposureTimeUs = integrationUs;
    for (unsigned k = 0; k < frames; ++k) {
      const auto profile = Profile(light, fps, integrationUs * 1e-6, k);
      if (detector.Process(profile.data(), kValues, kHeight, &exposure, 0) == hz) {
        return k + 1;
      }
    }
    return 0;
  }
};

TEST_F(Flicker, FiftyHertzUnderTheSixtyHertzGuessSwitchesOnTheTenthFrame) {
  // One priming frame, then nine flickering ones.
  EXPECT_EQ(FrameOfSwitch({50, 0.3}, 30, 8333, 50), 10u);
  EXPECT_EQ(detector.m_eAntiFlickerMode, kAntiFlicker50Hz);
  // With whole 10 ms periods under the right guess the bands stand still: it stays.
  EXPECT_EQ(FrameOfSwitch({50, 0.3}, 30, 10'000, 60), 0u);
}

TEST_F(Flicker, SixtyHertzUnderTheFiftyHertzGuessIsSeenWhereTheBandsMove) {
  const double rates[] = {29.97, 25};
  for (const double fps : rates) {
    SCOPED_TRACE(fps);
    CFlickerDetection fresh("AEAntiFlicker1", nullptr, kAntiFlicker50Hz, 7);
    fresh.Config(kClock, kLineLength);
    exposure.exposureTimeUs = 10'000;
    unsigned switched = 0;
    for (unsigned k = 0; k < 40 && switched == 0; ++k) {
      const auto profile = Profile({60, 0.3}, fps, 0.01, k);
      if (fresh.Process(profile.data(), kValues, kHeight, &exposure, 0) == 60) {
        switched = k + 1;
      }
    }
    // A priming frame and nine that flicker, as under 50 Hz light.
    EXPECT_EQ(switched, 10u);
  }
}

TEST_F(Flicker, ScoreHalvesTowardsOneAndOneCalmFramePushesItBack) {
  const uint32_t expected[] = {22528, 13312, 8704, 6400, 5248, 4672, 4384, 4240};
  exposure.exposureTimeUs = 8333;
  auto profile = Profile({50, 0.3}, 30, 8333e-6, 0);
  detector.Process(profile.data(), kValues, kHeight, &exposure, 0);
  for (unsigned k = 1; k <= 8; ++k) {
    profile = Profile({50, 0.3}, 30, 8333e-6, k);
    EXPECT_EQ(detector.Process(profile.data(), kValues, kHeight, &exposure, 0), 60u);
    EXPECT_EQ(detector.score, expected[k - 1]);
  }
  // A frame like the last one: no difference, no crossings, not flickering.
  detector.Process(profile.data(), kValues, kHeight, &exposure, 0);
  EXPECT_EQ(detector.score, 4348u);
}

struct sUndetectable {
  const char* what;
  sLight light;
  double fps;
  uint32_t integrationUs;
  eCAEAntiFlickeringMode guess;
};

TEST_F(Flicker, BandsThatStandStillAreNotDetected) {
  const sUndetectable cases[] = {
      // 30 fps holds four periods of 120 Hz light: the bands do not move.
      {"60 Hz light, 50 Hz guess, 30 fps", {60, 0.3}, 30, 10'000, kAntiFlicker50Hz},
      {"60 Hz light, 50 Hz guess, 15 fps", {60, 0.3}, 15, 10'000, kAntiFlicker50Hz},
      {"50 Hz light, 60 Hz guess, 25 fps", {50, 0.3}, 25, 8333, kAntiFlicker60Hz},
      // Shorter than one period of the guess: never judged.
      {"short integration", {50, 0.3}, 30, 4000, kAntiFlicker60Hz},
      {"sunlight", {50, 0.0}, 30, 8333, kAntiFlicker60Hz},
  };
  for (const sUndetectable& c : cases) {
    SCOPED_TRACE(c.what);
    CFlickerDetection fresh("AEAntiFlicker1", nullptr, c.guess, 7);
    fresh.Config(kClock, kLineLength);
    exposure.exposureTimeUs = c.integrationUs;
    const uint32_t guessed = c.guess == kAntiFlicker50Hz ? 50 : 60;
    for (unsigned k = 0; k < 40; ++k) {
      const auto profile = Profile(c.light, c.fps, c.integrationUs * 1e-6, k);
      ASSERT_EQ(fresh.Process(profile.data(), kValues, kHeight, &exposure, 0), guessed) << k;
    }
  }
}

TEST_F(Flicker, LockTestAndHostOverride) {
  exposure.exposureTimeUs = 10'000;  // 1.2 periods of 120 Hz light
  detector.score = 5000;
  const auto profile = Profile({50, 0.3}, 30, 0.01, 0);
  EXPECT_EQ(detector.Process(profile.data(), kValues, kHeight, &exposure, 0), 60u);
  EXPECT_EQ(detector.score, CFlickerDetection::kFullScore);
  EXPECT_EQ(detector.firstFrame, 1);
  // The host's 60 agrees with the guess and changes nothing; its 50 switches at once.
  exposure.exposureTimeUs = 8333;
  EXPECT_EQ(detector.Process(profile.data(), kValues, kHeight, &exposure, 60), 60u);
  EXPECT_EQ(detector.Process(profile.data(), kValues, kHeight, &exposure, 50), 50u);
  EXPECT_EQ(detector.m_eAntiFlickerMode, kAntiFlicker50Hz);
}

TEST_F(Flicker, LongerProfileReallocatesAndPrimes) {
  std::vector<uint32_t> profile(200, 1000);
  exposure.exposureTimeUs = 8333;
  detector.firstFrame = 0;
  EXPECT_EQ(detector.Process(profile.data(), 200, kHeight, &exposure, 0), 60u);
  EXPECT_EQ(detector.capacity, 200);
  EXPECT_EQ(detector.firstFrame, 0);  // the priming frame has passed
  EXPECT_EQ(detector.distanceCount, 0);
}

}  // namespace
}  // namespace irisk
