// The master/slave focus line: the first accepted pair, range and gate rejections, the outlier
// window after the line has moved, mode switching, reset, and a slave that follows its master.

#include <gtest/gtest.h>

#include <cmath>

#include "irisk/focus/MasterSlaveAFEstimator.h"

namespace irisk {
namespace {

using E = MasterSlaveAFEstimator;

class MasterSlave : public ::testing::Test {
 protected:
  void SetUp() override { w_.Initialize(nullptr); }
  uint32_t Update(float m, float s, float t) {
    w_.Update(m, s, t);
    return w_.GetMeasurementStatus();
  }
  CAMSAFWrapper w_{"MSAF", nullptr};
};

TEST_F(MasterSlave, FirstPairOnTheLineIsAcceptedAndNarrowsTheOffset) {
  EXPECT_FLOAT_EQ(w_.GetSlope(), 2.72f);
  EXPECT_FLOAT_EQ(w_.GetOffset(), -4.2f);
  ASSERT_EQ(Update(4.0f, 6.68f, 1.0f), E::kStatusAccepted);
  const double r = 2.5e-5 + 2.72 * 2.72 * 2.25e-6;
  EXPECT_NEAR(w_.Estimator().Result().residual, 0.0, 1e-5);
  EXPECT_NEAR(w_.GetOffsetCovariance(), 0.01 * (1.0 - 0.01 / (0.01 + r)), 1e-8);
  EXPECT_NEAR(w_.GetOffset(), -4.2, 1e-5);
}

TEST_F(MasterSlave, UnconfiguredAndOutOfRangeInputsChangeNothingButTheirFlags) {
  MasterSlaveAFEstimator bare;
  const MasterSlaveAFEstimatorInputs in{4.0f, 6.68f, 1.0f};
  bare.update(&in);
  EXPECT_EQ(bare.RejectionFlags(), E::kRejectUnconfigured);

  ASSERT_EQ(Update(4.0f, 6.68f, 1.0f), E::kStatusAccepted);
  const auto before = w_.Estimator().Result();
  struct Case {
    float m, s;
    uint32_t flag;
  } const cases[] = {{3.9f, 6.68f, E::kRejectMaster}, {4.0f, 6.8f, E::kRejectSlave}};
  for (const Case& c : cases) {
    w_.Update(c.m, c.s, 2.0f);
    EXPECT_TRUE(w_.Estimator().RejectionFlags() & c.flag);
    EXPECT_EQ(w_.GetOffset(), before.offset);
    EXPECT_EQ(w_.GetOffsetCovariance(), before.offsetVariance);
    EXPECT_EQ(w_.GetMeasurementStatus(), before.status);
  }
}

TEST_F(MasterSlave, ConsistentOutliersMoveTheOffset) {
  // Settle the line at the defaults with master positions up to 4.03.
  for (int i = 0; i < 20; ++i) {
    const float m = 3.96f + 0.0035f * static_cast<float>(i);
    ASSERT_EQ(Update(m, 2.72f * m - 4.2f, 1.0f + i), E::kStatusAccepted) << i;
  }
  // The slave lens shifts by +0.05: far outside the gate once the offset is known.
  const float shifted[] = {3.98f, 4.0f, 3.99f};
  EXPECT_EQ(Update(shifted[0], 2.72f * shifted[0] - 4.15f, 30.0f), E::kStatusRejected);
  EXPECT_EQ(Update(shifted[1], 2.72f * shifted[1] - 4.15f, 31.0f), E::kStatusRejected);
  EXPECT_EQ(Update(shifted[2], 2.72f * shifted[2] - 4.15f, 32.0f), E::kStatusWindowOffset);
  EXPECT_NEAR(w_.GetOffset(), -4.15, 1e-4);
  // The window's offset is accepted afterwards.
  EXPECT_EQ(Update(4.0f, 2.72f * 4.0f - 4.15f, 33.0f), E::kStatusAccepted);
}

TEST_F(MasterSlave, OutlierBeyondEveryAcceptedMasterIsDropped) {
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(Update(3.98f, 2.72f * 3.98f - 4.2f, 1.0f + i), E::kStatusAccepted);
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Update(4.02f, 2.72f * 4.02f - 4.25f, 20.0f + i), E::kStatusRejected);
  }
  EXPECT_NEAR(w_.GetOffset(), -4.2, 1e-4);
}

TEST_F(MasterSlave, SwitchesToSlopeOnceTheOffsetIsKnownAndResetRestarts) {
  // The defaults, with the switching policy; a window of 9 is clamped to 5 and flagged.
  const MasterSlaveAFEstimatorConfigParams c = {
      1,        0,     2.25e-6f, 2.5e-5f, 1.5e-6f, 1e-7f, 0.012f, 2e-5f, 1e-4f,
      2.25e-6f, 0.02f, 0.01f,    3.95f,   4.04f,   6.55f, 6.75f,  2.72f, -4.2f,
      0.0f,     0.0f,  9.0f,     9,       1e-4f,   2.0f,  0.01f};
  w_.Initialize(&c);
  EXPECT_EQ(w_.Estimator().WindowFlags(), E::kWindowTooLarge);
  uint32_t mode = E::kModeOffset;
  for (int i = 0; i < 60 && mode == E::kModeOffset; ++i) {
    const float m = 3.96f + 0.001f * static_cast<float>(i % 70);
    Update(m, 2.72f * m - 4.2f, 1.0f + i);
    mode = w_.Estimator().Result().mode;
  }
  EXPECT_EQ(mode, E::kModeSlope);
  EXPECT_LT(w_.GetOffsetCovariance(), 2e-5f);

  // A reset publishes the initial line; the next update goes on from the running state.
  w_.Initialize(&c);
  EXPECT_FLOAT_EQ(w_.GetOffset(), -4.2f);
  EXPECT_FLOAT_EQ(w_.GetOffsetCovariance(), 0.01f);
  Update(4.0f, 2.72f * 4.0f - 4.2f, 100.0f);
  EXPECT_LT(w_.GetOffsetCovariance(), 1e-3f);
}

// The slave follows its master: pairs on a line other than the defaults, with noise, are learnt.
TEST_F(MasterSlave, PredictionFollowsTheMaster) {
  uint32_t seed = 7;
  auto noise = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 0.002f;
  };
  const float trueOffset = -4.18f;
  for (int i = 0; i < 200; ++i) {
    const float m = 3.96f + 0.0004f * static_cast<float>(i % 200);
    Update(m, 2.72f * m + trueOffset + noise(), 1.0f + 0.5f * i);
  }
  for (float m : {3.96f, 4.0f, 4.03f}) {
    EXPECT_NEAR(w_.GetSlope() * m + w_.GetOffset(), 2.72f * m + trueOffset, 2e-3f) << m;
  }
}

}  // namespace
}  // namespace irisk
