// The focus-hint detector, frame by frame on one channel: it fills its histories, arms once the
// focus has settled, and fires when the windows' scores move out of their bands and hold still.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "irisk/abi/host_metadata_focus.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/focus/CAFAFEWexa.h"
#include "irisk/focus/CAFOrvak.h"
#include "irisk/focus/tests/focus_stats_fixture.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr int kPriority = 40;
constexpr int kNever = -1;

class FocusHint : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(static_cast<void*>(&meta_), 0, sizeof meta_);
    meta_.focus.refObjectId = -1;
    s_ = filter_.State(0);
    ASSERT_NE(s_, nullptr);
    CAFAFEWexa& e = *s_->engine;
    for (unsigned k = 0; k < kFocusWindows; ++k) {
      e.windowValid[k] = 1;
    }
  }
  /// One frame whose windows all score `score`; returns whether the hint fired.
  bool Frame(uint64_t score) {
    CAFAFEWexa& e = *s_->engine;
    for (unsigned k = 0; k < kFocusWindows; ++k) {
      e.windowScore[k] = score + k;  // windows apart, each steady
      e.filterWindowScore[kFocusFilters - 1][k] = 500;
    }
    filter_.GetFocusHint(0, 0, &meta_, nullptr, nullptr, s_, stats_.Block(), nullptr, false);
    return s_->focusHint != 0;
  }
  /// Runs `frames` frames, the score stepping to 3000 at `stepAt` (never with -1); the frame
  /// (counted from 1) in which the hint first fired, or -1.
  int Run(int frames, int stepAt) {
    for (int n = 1; n <= frames; ++n) {
      if (Frame(stepAt != kNever && n >= stepAt ? 3000 : 1000)) {
        return n;
      }
    }
    return kNever;
  }

  vrm::CNativeRig rig_;
  test::FocusStats stats_;
  sMetaData meta_;
  CAFOrvak filter_{"FlowAFDualPrime", nullptr, kPriority, 0, 2};
  sCAFCameraFocusState* s_ = nullptr;
};

// Seven frames fill the histories; the eighth to tenth settle and arm; the step at frame 12 keeps
// the means moving by more than 7 % until frame 19, the first of five stable out-of-band frames.
TEST_F(FocusHint, FiresOnlyAfterArmingAndStableTriggers) {
  struct Case {
    const char* name;
    uint8_t settle;        // the frame's own settle flag
    uint8_t masterSettle;  // the master camera's, kept by the filter
    uint32_t logEnable;    // the host records gravity: no hints
    float scanAngle;       // the device's rotation during the last search
    int stepAt;
    int firesAt;
  };
  const Case cases[] = {
      {"settled, scene moved", 1, 0, 0, 0.0f, 12, 23},
      {"master camera settled", 0, 1, 0, 0.0f, 12, 23},
      {"never settled", 0, 0, 0, 0.0f, 12, kNever},
      {"steady scene", 1, 0, 0, 0.0f, kNever, kNever},
      {"gravity logging", 1, 0, 1, 0.0f, 12, kNever},
      {"rotated during the search", 1, 0, 0, 0.05f, kNever, 14},
      {"rotation within the limit", 1, 0, 0, 0.04f, kNever, kNever},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    filter_.ChannelInitFocusHintParams(0);
    meta_.focus.settle[0] = c.settle;
    filter_.masterSettleFlags[0] = c.masterSettle;
    meta_.focus.afLogEnable = c.logEnable;
    s_->engine->maxScanAngle = c.scanAngle;
    EXPECT_EQ(Run(40, c.stepAt), c.firesAt);
    if (c.firesAt != kNever) {
      // Firing disarms and starts the histories again.
      EXPECT_EQ(s_->hintArmed, 0);
      EXPECT_EQ(s_->hintWarmupCount, 0u);
      EXPECT_EQ(s_->hintTriggerCount, 0u);
      EXPECT_EQ(s_->bandUniformWeights, 1);
    }
  }
}

TEST_F(FocusHint, FrozenBandsFollowTheSettledScores) {
  meta_.focus.settle[0] = 1;
  Run(10, kNever);
  ASSERT_EQ(s_->hintArmed, 1);
  ASSERT_EQ(s_->bandWindowCount, kFocusWindows);
  // Steady scores have no spread: the band runs from 85 % of the mean to the mean.
  EXPECT_EQ(s_->fsMean[3], 1003u);
  EXPECT_EQ(s_->fsBandLow[3], 852);
  EXPECT_EQ(s_->fsBandHigh[3], 1003);
  // A drop below the band fires just as a rise does.
  int fired = kNever;
  for (int n = 1; n <= 20 && fired == kNever; ++n) {
    if (Frame(500)) {
      fired = n;
    }
  }
  EXPECT_EQ(fired, 12);
}

TEST_F(FocusHint, ObjectWindowFiresAtOnceWithoutReference) {
  meta_.focus.settle[0] = 1;
  Run(10, kNever);
  ASSERT_EQ(s_->hintArmed, 1);
  stats_.Header().faceAfWindowIndex = 4;
  stats_.Header().faceAfWindowSize = (100u << 16) | 80u;
  EXPECT_TRUE(Frame(1000));
  EXPECT_EQ(s_->objectActive, 1);
  EXPECT_EQ(s_->bandWindowCount, 1u);
}

TEST_F(FocusHint, ResetDisarms) {
  meta_.focus.settle[0] = 1;
  Run(12, kNever);
  ASSERT_EQ(s_->hintArmed, 1);
  s_->objectRoleChanged = 1;
  filter_.ResetFocusHintParams(s_);
  EXPECT_EQ(s_->hintArmed, 0);
  EXPECT_EQ(s_->hintSettleCount, 0u);
  EXPECT_EQ(s_->hintWarmupCount, 0u);
  EXPECT_EQ(s_->objectRoleChanged, 0);
  // Out of its range the channel is refused.
  EXPECT_EQ(filter_.ChannelInitFocusHintParams(2), -1);
}

template <typename T>
T At(const std::vector<uint8_t>& section, size_t offset) {
  T v{};
  std::memcpy(&v, section.data() + offset, sizeof v);
  return v;
}

TEST_F(FocusHint, DebugSectionsCarryTheDetectorsData) {
  meta_.focus.settle[0] = 1;
  Run(12, kNever);
  ASSERT_EQ(s_->hintArmed, 1);
  for (unsigned k = 0; k < kFocusGravityLog; ++k) {
    s_->gravityLogX[k] = static_cast<float>(k);
  }
  std::vector<uint8_t> af(sizeof(sCIspMetaDataSharedAF), 0);
  std::vector<uint8_t> cb(sizeof(sCIspMetaDataSharedCBAFDebug), 0xEE);
  std::vector<uint8_t> blur(sizeof(sCIspMetaDataSharedBlurAFDebug), 0xEE);
  auto* hostAf = reinterpret_cast<sCIspMetaDataSharedAF*>(af.data());
  auto* hostCb = reinterpret_cast<sCIspMetaDataSharedCBAFDebug*>(cb.data());
  auto* hostBlur = reinterpret_cast<sCIspMetaDataSharedBlurAFDebug*>(blur.data());

  // Without the focus section neither debug section is touched.
  filter_.BE = 1;
  filter_.UpdateFocusHintHostMetaData(nullptr, hostCb, hostBlur, s_);
  EXPECT_EQ(cb, std::vector<uint8_t>(cb.size(), 0xEE));
  EXPECT_EQ(blur, std::vector<uint8_t>(blur.size(), 0xEE));

  // The blur section only with the blur metric on.
  filter_.BE = 0;
  filter_.UpdateFocusHintHostMetaData(hostAf, hostCb, hostBlur, s_);
  EXPECT_EQ(blur, std::vector<uint8_t>(blur.size(), 0xEE));
  EXPECT_EQ(At<uint32_t>(cb, 36), kFocusWindows);
  EXPECT_EQ(At<uint8_t>(cb, 824), 1);
  EXPECT_EQ(At<uint32_t>(cb, 852), 3u);
  EXPECT_EQ(At<int64_t>(cb, 440 + 8 * 3), s_->fsBandLow[3]);
  EXPECT_EQ(At<uint64_t>(cb, 26588 + 8 * 3), 1003u);
  EXPECT_EQ(At<uint64_t>(cb, 25692 + 56 * 2 + 8 * 6), 1002u);
  EXPECT_FLOAT_EQ(At<float>(cb, 864), 0.666f);
  // Sixteen gravity samples of each axis, then the next axis.
  EXPECT_FLOAT_EQ(At<float>(cb, 220 + 4 * 15), 15.0f);
  EXPECT_FLOAT_EQ(At<float>(cb, 284), s_->gravityLogY[0]);
  // The time marks of the last blocked frame and of the last continuous start.
  s_->hintBlockTime = 0x1122334455667788;
  s_->hintBlockElapsedUs = 4321;
  s_->cafStartTime = 0x0102030405060708;
  s_->cafStartElapsedUs = 8765;
  s_->cafStartChangeFlag = 1;
  s_->tensorConfigured = 1;
  filter_.UpdateFocusHintHostMetaData(hostAf, hostCb, hostBlur, s_);
  EXPECT_EQ(At<uint64_t>(cb, 28044), 0x1122334455667788u);
  EXPECT_EQ(At<uint32_t>(cb, 28052), 4321u);
  EXPECT_EQ(At<uint64_t>(cb, 28072), 0x0102030405060708u);
  EXPECT_EQ(At<uint32_t>(cb, 28080), 8765u);
  EXPECT_EQ(At<uint8_t>(cb, 28084), 1);
  EXPECT_EQ(At<uint32_t>(cb, 27976), 1u);
  // The section's own fields around the hint data stay as they were.
  EXPECT_EQ(At<uint32_t>(cb, 0), 0xEEEEEEEEu);
  EXPECT_EQ(At<uint8_t>(cb, 1004), 0xEE);

  filter_.BE = 1;
  filter_.UpdateFocusHintHostMetaData(hostAf, hostCb, hostBlur, s_);
  EXPECT_EQ(At<uint32_t>(blur, 0), 1u);
  EXPECT_DOUBLE_EQ(At<double>(blur, 8), s_->beBandLowK);
  EXPECT_EQ(At<uint8_t>(blur, 5104), 0xEE);
}

}  // namespace
}  // namespace irisk
