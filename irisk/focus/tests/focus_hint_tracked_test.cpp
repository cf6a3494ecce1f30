// The focus-hint detector's later generations and the retuning that precedes each evaluation:
// the thresholds each scene gets, the object tracked over seven frames, device rotation turned
// into sustained motion, and the blur measures that judge a window in the third generation.

#include <gtest/gtest.h>

#include <cstring>

#include "irisk/focus/CAFAFEWexa.h"
#include "irisk/focus/CAFOrvak.h"
#include "irisk/focus/tests/focus_stats_fixture.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr int kPriority = 40;
constexpr int kNever = -1;

class FocusHintTracked : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(static_cast<void*>(&meta_), 0, sizeof meta_);
    meta_.focus.refObjectId = -1;
    for (uint64_t c = 0; c < 2; ++c) {
      CAFAFEWexa& e = *filter_.State(c)->engine;
      for (unsigned k = 0; k < kFocusWindows; ++k) {
        e.windowValid[k] = 1;
      }
      filter_.ChannelInitFocusHintParams(c);
    }
    s_ = filter_.State(0);
  }
  /// One frame: the scores, the blur measures, the tuning and the detector, as the per-frame
  /// process runs them; returns whether the hint fired.
  bool Frame(uint64_t score, float blur, bool third) {
    CAFAFEWexa& e = *s_->engine;
    for (unsigned k = 0; k < kFocusWindows; ++k) {
      e.windowScore[k] = score + k;
      e.filterWindowScore[kFocusFilters - 1][k] = 500;
      sBlurMTileResult& tile = s_->blurMOutput.tile[k];
      tile.blurExtent[0] = blur;
      tile.sharpnessL1[0] = tile.sharpnessL2[0] = 40.0f;
    }
    if (third) {
      filter_.UpdateFocusHintTuningV3(0, &meta_, s_);
      filter_.GetFocusHintV3(0, 0, &meta_, nullptr, nullptr, s_, stats_.Block(), nullptr, false);
    } else {
      filter_.UpdateFocusHintTuningV1(0, &meta_, s_);
      filter_.GetFocusHintV2(0, 0, &meta_, nullptr, nullptr, s_, stats_.Block(), nullptr, false);
    }
    return s_->focusHint != 0;
  }
  /// Frames until the hint fires (counted from 1), or -1; from `stepAt` on the scores (or, with
  /// `stepBlur`, the blur extent) step up.
  int Run(int frames, int stepAt, bool third, bool stepBlur = false) {
    for (int n = 1; n <= frames; ++n) {
      const bool stepped = stepAt != kNever && n >= stepAt;
      if (Frame(stepped && !stepBlur ? 3000 : 1000, stepped && stepBlur ? 9.0f : 3.0f, third)) {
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

// Expected values are the tuning tables' rows worked by hand: B is the brightness's integer part.
TEST_F(FocusHintTracked, FirstGenerationTuningFollowsTheScene) {
  struct Case {
    const char* name;
    int32_t mode;
    uint8_t focusNowFlag;
    uint8_t pdafChange;
    uint16_t brightness;  // B
    uint16_t level;
    uint64_t channel;
    uint64_t width;
    uint64_t floor;
    float fraction;
    float stablePct;
    uint32_t triggerFrames;
    uint32_t tuningCount;
    uint32_t settleLimit;
    float motionLimit;
  };
  const Case cases[] = {
      {"preview, phase detection steady", 0, 0, 0, 100, 10, 0, 300, 85, 0.666f, 7, 5, 1, 1, 0.02f},
      {"preview, phase detection moving", 0, 0, 1, 100, 10, 0, 300, 85, 0.666f, 7, 5, 15, 1, 0.02f},
      // t = 325, Wb = 12.5 * 10 + 450 - 187.5 = 387.5
      {"focus now, dim, moving", 1, 1, 1, 100, 10, 0, 387, 90, 0.4f, 2.5f, 30, 15, 1, 0.02f},
      {"focus now, dim, moving, dark", 1, 1, 1, 100, 4, 0, 325, 90, 0.35f, 2.5f, 30, 15, 1, 0.02f},
      {"focus now, no flag, moving", 2, 0, 1, 100, 10, 0, 300, 85, 0.666f, 7, 12, 15, 1, 0.02f},
      {"focus now, bright, moving", 1, 1, 1, 238, 10, 0, 300, 85, 0.666f, 7, 30, 15, 1, 0.02f},
      {"focus now, steady, second", 2, 0, 0, 100, 10, 1, 240, 85, 0.5f, 10, 5, 0, 0, 0.007f},
      {"focus now, dim, steady", 1, 1, 0, 100, 3, 0, 325, 95, 0.45f, 1.5f, 23, 0, 1, 0.02f},
      {"focus now, dim, bright level", 1, 1, 0, 100, 20, 0, 450, 85, 0.666f, 7, 50, 15, 1, 0.02f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sCAFCameraFocusState* s = filter_.State(c.channel);
    s->focusNowRecord.mode = c.mode;
    s->focusNowRecord.endWithWait = c.focusNowFlag;
    s->pdafResult.forced = c.pdafChange;
    meta_.focus.aeBrightness = static_cast<uint16_t>(c.brightness * 256);
    meta_.focus.aeLevel = c.level;
    EXPECT_EQ(filter_.UpdateFocusHintTuningV1(c.channel, &meta_, s), -1);  // no tuning set
    EXPECT_EQ(s->bandLowPct, c.width);
    EXPECT_EQ(s->bandHighPct, c.width);
    EXPECT_NEAR(s->auxBandLowPct, static_cast<float>(c.width), 0.5f);  // f32: 387.5 kept
    EXPECT_EQ(s->bandFloorPct, c.floor);
    EXPECT_FLOAT_EQ(s->hintWeightFraction, c.fraction);
    EXPECT_FLOAT_EQ(s->fsStablePct, c.stablePct);
    EXPECT_EQ(s->hintTriggerFrames, c.triggerFrames);
    EXPECT_EQ(s->hintTuningCount, c.tuningCount);
    EXPECT_EQ(s->hintSettleLimit, c.settleLimit);
    EXPECT_FLOAT_EQ(s->motionLimit, c.motionLimit);
  }
}

TEST_F(FocusHintTracked, OtherModesKeepTheirThresholds) {
  s_->focusNowRecord.mode = 3;
  filter_.UpdateFocusHintTuningV3(0, &meta_, s_);
  EXPECT_EQ(s_->bandLowPct, 300u);  // the third generation's fixed widths
  EXPECT_DOUBLE_EQ(s_->beBandLowK, 3.0);
  EXPECT_DOUBLE_EQ(s_->shBandFloorFactor, 85.0);
  EXPECT_FLOAT_EQ(s_->beStablePct, 20.0f);
  s_->bandLowPct = 325;
  filter_.UpdateFocusHintTuningV1(0, &meta_, s_);
  EXPECT_EQ(s_->bandLowPct, 325u);
  EXPECT_EQ(s_->hintTuningCount, 15u);
  EXPECT_FLOAT_EQ(s_->scanAngleLimit, 0.044f);
  EXPECT_EQ(s_->hintSettleLimit, 1u);
  EXPECT_EQ(s_->objectSizeMatchPct, 80u);
}

TEST_F(FocusHintTracked, BandsWidenWithZoomAndGain) {
  struct Case {
    const char* name;
    uint32_t scale;  // thousandths of the frame kept
    bool focusNow;
    uint16_t gain;  // aeGain0, the other two 1.0
    float fs;
    float aux;
  };
  const Case cases[] = {
      {"zoom 2", 500, false, 256, 1.0f, 5.0f},
      {"zoom 8", 125, false, 256, 1.06f, 5.3f},
      {"no crop size: counts as 1", 0, false, 256, 1.0f, 5.0f},
      {"zoom 2, gain 100", 500, true, 25600, 1.3857144f, 7.9f},
      {"zoom 2, gain 200", 500, true, 51200, 1.6f, 8.4f},
  };
  meta_.exposure.imageWidth = 4000;
  meta_.exposure.imageHeight = 3000;
  meta_.focus.gainLimit = 65535;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    meta_.exposure.frameScaleX = meta_.exposure.frameScaleY = c.scale;
    meta_.focus.aeGain0 = c.gain;
    meta_.focus.aeGain1 = meta_.focus.aeGain2 = 256;
    s_->focusNowRecord.mode = c.focusNow ? 1 : 0;
    filter_.UpdateFocusHintTuningV1(0, &meta_, s_);
    EXPECT_NEAR(s_->bandWidenFs, c.fs, 1e-5);
    EXPECT_NEAR(s_->bandWidenAux, c.aux, 1e-4);
  }
}

TEST_F(FocusHintTracked, ThirdGenerationTuningScalesTheBlurBands) {
  struct Case {
    const char* name;
    int32_t mode;
    uint8_t focusNowFlag;
    uint8_t pdafChange;
    uint16_t level;
    uint64_t channel;
    double beK;
    double shK;
    double floor;
    float blurStable;
    uint32_t triggerFrames;
  };
  const Case cases[] = {
      {"preview", 0, 0, 0, 10, 0, 2.0, 9.0, 0.7, 20, 5},
      {"preview, second camera", 0, 0, 0, 10, 1, 3.0, 10.0, 0.5, 20, 5},
      // f = -0.1 * 10 + 3 + 1.5 = 3.5
      {"focus now, dim, moving", 1, 1, 1, 10, 0, 3.5, 15.75, 0.75, 4, 30},
      {"focus now, dim, steady, second", 2, 1, 0, 10, 1, 3.5, 11.655, 0.6, 2.5f, 23},
      {"focus now, dim, bright level", 1, 1, 0, 20, 1, 3.0, 9.99, 0.5, 11, 50},
      {"focus now, not dim", 1, 0, 0, 10, 0, 2.0, 9.0, 0.7, 11, 5},
  };
  meta_.focus.aeBrightness = 100 * 256;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sCAFCameraFocusState* s = filter_.State(c.channel);
    s->focusNowRecord.mode = c.mode;
    s->focusNowRecord.endWithWait = c.focusNowFlag;
    s->pdafResult.forced = c.pdafChange;
    meta_.focus.aeLevel = c.level;
    filter_.UpdateFocusHintTuningV3(c.channel, &meta_, s);
    EXPECT_DOUBLE_EQ(s->beBandLowK, c.beK);
    EXPECT_DOUBLE_EQ(s->beBandHighK, c.beK);
    EXPECT_NEAR(s->shBandHighK, c.shK, 1e-9);
    EXPECT_DOUBLE_EQ(s->shBandFloorFactor, c.floor);
    EXPECT_FLOAT_EQ(s->sh2StablePct, c.blurStable);
    EXPECT_EQ(s->hintTriggerFrames, c.triggerFrames);
    EXPECT_FLOAT_EQ(s->scanAngleLimit, 0.088f);
  }
}

// Seven frames fill the histories; the settled detector arms on the eighth. A device turned
// during the search counts every window as triggered, so five frames fire the hint.
TEST_F(FocusHintTracked, RotationDuringTheSearchFiresAfterTheTriggerFrames) {
  meta_.focus.settle[0] = 1;
  s_->engine->maxScanAngle = 0.1f;
  EXPECT_EQ(Run(30, kNever, false), 12);
  EXPECT_EQ(s_->motionSustained, 0);  // firing ends it
  EXPECT_EQ(s_->hintArmed, 0);
  s_->engine->maxScanAngle = 0.05f;  // within the tuned limit
  EXPECT_EQ(Run(30, kNever, false), kNever);
}

TEST_F(FocusHintTracked, TrackedObjectHoldsTheHintUntilItChanges) {
  meta_.focus.settle[0] = 1;
  meta_.focus.refObjectId = 1;
  meta_.focus.refObjectWidth = 100;
  meta_.focus.refObjectSize = 80;
  stats_.Header().faceAfWindowIndex = 4;
  stats_.Header().faceAfWindowSize = (100u << 16) | 80u;
  // Newly seen, the object counts every evaluated frame, ten of them, whatever the scores do.
  EXPECT_EQ(Run(40, kNever, false), 17);
  EXPECT_EQ(s_->objectNewlySeen, 0);
  EXPECT_EQ(s_->bandWindowCount, 1u);
  // The same object at its reference size: a scene change around it does not fire.
  EXPECT_EQ(Run(40, 12, false), kNever);
  EXPECT_GT(s_->hintTriggerCount, 5u);
  EXPECT_EQ(s_->objectSizeMatch, 1);
  // Grown by half, the object no longer matches and the out-of-band scores fire.
  stats_.Header().faceAfWindowSize = (150u << 16) | 120u;
  const int fired = Run(20, 1, false);
  EXPECT_NE(fired, kNever);
  EXPECT_LE(fired, 12);
}

TEST_F(FocusHintTracked, ThirdGenerationJudgesTheBlurMeasures) {
  meta_.focus.settle[0] = 1;
  filter_.BE = 1;
  // The focus scores leave their bands, the blur measures stay: no hint.
  EXPECT_EQ(Run(40, 12, true), kNever);
  EXPECT_GT(s_->fsCurMean[0], 2500u);
  filter_.ResetFocusHintParams(s_);
  // The blur extent moves: outside the frozen band at once (the loose rule of preview), five
  // frames fire.
  EXPECT_EQ(Run(40, 12, true, true), 16);
  EXPECT_GT(s_->beTriggeredWeight, 0u);
}

}  // namespace
}  // namespace irisk
