// The motion service's queries on the samples of a known rotation: a constant turn about one axis,
// whose attitude at any time is known in closed form.

#include <gtest/gtest.h>

#include <cmath>

#include "irisk/services/CMotionService.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr uint64_t kTicksPerSample = 24000;  // 1 ms at 24 MHz
constexpr uint64_t kStart = 1'000'000;
// One sample step of 24000 ticks therefore turns by 0.0005 rad.
constexpr double kRadiansPerTick = 0.5 / 24e6;  // half a radian a second
// The turn's axis, a unit vector.
constexpr double kAxis[3] = {0.48, 0.6, 0.64};

// A quaternion holds the cosine and sine of half the turn, hence the 0.5; at kStart it is the
// identity. The time must not lie before kStart, because the unsigned difference would wrap to a
// huge angle.
sQuaternion Attitude(uint64_t time) {
  const double half = 0.5 * kRadiansPerTick * static_cast<double>(time - kStart);
  const double s = std::sin(half);
  return {std::cos(half), kAxis[0] * s, kAxis[1] * s, kAxis[2] * s};
}

// Depends on the index alone, so a test can work out again what was added instead of storing it.
// Gravity z rises by one a sample (30.2 at 40, 31.2 at 41), which tells neighbours apart.
sMotionDataMeta Sample(uint64_t index) {
  sMotionDataMeta sample{};
  sample.ispTime = kStart + index * kTicksPerSample;
  sample.kind = kMotionSampleConverted;
  sample.attitude = Attitude(sample.ispTime);
  const float angle = static_cast<float>(index) * 0.01f;
  sample.gravity = {std::cos(angle), std::sin(angle), -9.8f + static_cast<float>(index)};
  return sample;
}

class Motion : public testing::Test {
 protected:
  // Starts at sample 0 on every call, so a second call would offer times already added.
  void Add(uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
      const sMotionDataMeta sample = Sample(i);
      ASSERT_EQ(service_.AddMotionData(&sample), 0);
    }
  }
  vrm::CNativeRig rig_;
  CMotionService service_{"motion", nullptr, 1024, 20};
};

TEST_F(Motion, AttitudeBetweenSamplesIsTheTurnAtThatTime) {
  Add(200);
  // One tick past a sample, halfway, and one tick short of sample 199, the newest, so that both
  // neighbours exist each time. The tolerance of 1e-9 also demands a unit quaternion: a plain
  // linear blend halfway would be about 8e-9 too short.
  for (uint64_t t : {kStart + 7 * kTicksPerSample + 1, kStart + 50 * kTicksPerSample + 12000,
                     kStart + 198 * kTicksPerSample + 23999}) {
    sQuaternion q{};
    ASSERT_EQ(service_.GetQuaternionByTs(t, &q, false), 0);
    const sQuaternion truth = Attitude(t);
    // The fraction between samples is single precision: 2^-24 of a 0.5 mrad step.
    EXPECT_NEAR(q.w, truth.w, 1e-9);
    EXPECT_NEAR(q.x, truth.x, 1e-9);
    EXPECT_NEAR(q.y, truth.y, 1e-9);
    EXPECT_NEAR(q.z, truth.z, 1e-9);
  }
}

TEST_F(Motion, GravityIsTheSampleAtItsTimeAndTheMeanHalfway) {
  Add(100);
  sVector3d g{};
  // On a sample's own time the answer must be that sample bit for bit, with nothing blended in
  // from its neighbour.
  ASSERT_EQ(service_.GetGravityByTs(kStart + 40 * kTicksPerSample, &g, false), 0);
  EXPECT_EQ(g.z, Sample(40).gravity.z);
  EXPECT_EQ(g.x, Sample(40).gravity.x);
  ASSERT_EQ(service_.GetGravityByTs(kStart + 40 * kTicksPerSample + kTicksPerSample / 2, &g, false),
            0);
  EXPECT_FLOAT_EQ(g.x, (Sample(40).gravity.x + Sample(41).gravity.x) / 2);
  EXPECT_FLOAT_EQ(g.y, (Sample(40).gravity.y + Sample(41).gravity.y) / 2);
  EXPECT_FLOAT_EQ(g.z, (Sample(40).gravity.z + Sample(41).gravity.z) / 2);
}

TEST_F(Motion, OneSampleAnswersOnlyItsOwnTime) {
  Add(1);
  uint64_t lower = 9, upper = 9;
  // Goes in as leave to answer past the newest sample and comes back telling whether that
  // happened, so it is set again before the next call.
  bool beyond = true;
  EXPECT_EQ(service_.GetIndexByTs(kStart, lower, upper, beyond), 0);
  EXPECT_EQ(lower, 0u);
  EXPECT_EQ(upper, 0u);
  EXPECT_FALSE(beyond);
  beyond = true;
  // With a single sample even this leave does not help: five ticks later there is no answer.
  EXPECT_EQ(service_.GetIndexByTs(kStart + 5, lower, upper, beyond), -1);
  sVector3d g{};
  EXPECT_EQ(service_.GetGravityByTs(kStart + 5, &g, true), -1);
}

TEST_F(Motion, PastTheNewestAnswersTheNewestOnlyWhenAsked) {
  Add(10);
  uint64_t lower = 0, upper = 7;
  bool beyond = false;
  const uint64_t later = kStart + 20 * kTicksPerSample;
  EXPECT_EQ(service_.GetIndexByTs(later, lower, upper, beyond), -1);
  beyond = true;
  ASSERT_EQ(service_.GetIndexByTs(later, lower, upper, beyond), 0);
  EXPECT_EQ(lower, 9u);
  // There is no sample above the newest, so upper comes back as 0 and must not be read as a
  // neighbour.
  EXPECT_EQ(upper, 0u);
  EXPECT_TRUE(beyond);
  sQuaternion q{};
  ASSERT_EQ(service_.GetQuaternionByTs(later, &q, true), 0);
  EXPECT_EQ(q.w, Sample(9).attitude.w);
  EXPECT_EQ(q.z, Sample(9).attitude.z);
  // The leave covers only times past the newest; a time before the oldest sample still fails.
  EXPECT_EQ(service_.GetQuaternionByTs(kStart - 1, &q, true), -1);
}

TEST_F(Motion, OnlyTheNewestDepthIsReadableAfterAWrap) {
  Add(1024 + 5);
  uint64_t newest = 0;
  ASSERT_TRUE(service_.GetLatestIndex(newest));
  EXPECT_EQ(newest, 1028u);
  // Indices go on counting past 1024 instead of wrapping. The newest 1003 samples are readable,
  // here 26 to 1028, fewer than the 1024 the service is built with.
  const uint64_t oldest = newest - 1003 + 1;
  EXPECT_NE(service_.GetRawMotionDataByIndex(oldest), nullptr);
  EXPECT_EQ(service_.GetRawMotionDataByIndex(oldest)->ispTime, Sample(oldest).ispTime);
  EXPECT_EQ(service_.GetRawMotionDataByIndex(oldest - 1), nullptr);
  EXPECT_EQ(service_.GetRawMotionDataByIndex(newest + 1), nullptr);
  sVector3d g{};
  // Sample 25 is refused even at its own time, while one tick after sample 26 both neighbours are
  // readable.
  EXPECT_EQ(service_.GetGravityByTs(Sample(oldest - 1).ispTime, &g, false), -1);
  EXPECT_EQ(service_.GetGravityByTs(Sample(oldest).ispTime + 1, &g, false), 0);
  service_.Reset();
  EXPECT_FALSE(service_.GetLatestIndex(newest));
}

TEST_F(Motion, ASampleOfAnotherKindStopsTheSearch) {
  Add(8);
  sMotionDataMeta raw = Sample(8);
  raw.kind = 0;
  service_.AddMotionData(&raw);
  sVector3d g{};
  // Samples 3 and 4 around this time are both converted, so it is the newest sample, of kind 0,
  // that makes the query fail.
  EXPECT_EQ(service_.GetGravityByTs(kStart + 3 * kTicksPerSample + 1, &g, false), -1);
  EXPECT_EQ(service_.GetRawMotionDataByIndex(8), nullptr);
}

TEST_F(Motion, DopplerStatesKeepTheirKindsApartAndRefuseOldTimes) {
  sDopplerState state{};
  EXPECT_EQ(service_.GetLatestDopplerState(&state, kDopplerReport), -1);
  sDopplerState report{.time = 100, .flags = 0x10, .kind = kDopplerReport};
  // Its time of 50 is older than the report's 100 and is still accepted, since times are compared
  // only within a kind.
  sDopplerState mode{.time = 50, .kind = kDopplerDetectionMode};
  EXPECT_EQ(service_.AddDopplerState(&report), 0);
  EXPECT_EQ(service_.AddDopplerState(&mode), 0);
  // An equal time counts as old, so within a kind each time must be later than the last.
  EXPECT_EQ(service_.AddDopplerState(&report), -1);
  ASSERT_EQ(service_.GetLatestDopplerState(&state, kDopplerReport), 0);
  EXPECT_EQ(state.time, 100u);
  EXPECT_EQ(state.flags, 0x10);
  ASSERT_EQ(service_.GetLatestDopplerState(&state, kDopplerDetectionMode), 0);
  EXPECT_EQ(state.time, 50u);
}

}  // namespace
}  // namespace irisk
