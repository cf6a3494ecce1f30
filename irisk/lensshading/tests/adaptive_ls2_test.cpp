// The second adaptive lens shading: a profile set whose profiles tilt the red shading by known
// amounts; the decision finds the profile that flattens the measured ratios.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "irisk/lensshading/CAdaptiveLS2.h"
#include "irisk/lensshading/CLensShadingQuil.h"
#include "irisk/lensshading/lsc_calibration.h"
#include "irisk/lensshading/tests/lsc_fixture.h"

namespace irisk {
namespace {

constexpr uint32_t kWidth = 4096;
constexpr uint32_t kHeight = 3072;
constexpr int kTrue = 40;

// Map A of profile w at x in real numbers: a tilt of 50 (w - 31) coefficient units across the
// basis, 65535 x 65535 x 1000 x / 64 / 2^47 map units each.
double MapA(int w, double x) {
  return 32768.0 + 65535.0 * 50.0 * (w - 31) * (1000.0 * x / 64.0) * 65535.0 / 140737488355328.0;
}

std::unique_ptr<sCIspCmdChAls2ProfileSet> TiltSet() {
  auto s = std::make_unique<sCIspCmdChAls2ProfileSet>();
  *s = {};
  s->levelHigh = 10000;
  s->levelLow = 6000;
  s->countLimit = 4;
  s->allCount = kALS2Profiles;
  s->list2Count = kALS2Profiles;
  for (uint16_t i = 0; i < kALS2Profiles; ++i) {
    s->list2[i] = i;
    s->a.mean[i] = 32768;
    s->b.mean[i] = 32768;
    s->a.coeff[0][i] = static_cast<int16_t>(50 * (i - 31));
  }
  s->a.scale = 65535;
  s->a.coeffScale = 65535;
  for (unsigned r = 0; r < kALS2GridRows; ++r) {
    for (unsigned c = 0; c < kALS2GridColumns; ++c) {
      s->a.basis[0][r * kALS2GridColumns + c] = static_cast<uint16_t>(1000 * c);
    }
    s->gridY[r] = static_cast<uint16_t>(64 * r);
  }
  for (unsigned c = 0; c < kALS2GridColumns; ++c) {
    s->gridX[c] = static_cast<uint16_t>(64 * c);
  }
  s->gridWidth = kALS2GridColumns;
  s->gridHeight = kALS2GridRows;
  s->profileCount = kALS2Profiles;
  return s;
}

class AdaptiveLS2 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(calibration_->Set(testing::CalibrationMessage(
                  17, 13, 128, kWidth, kHeight, [](unsigned, uint32_t, uint32_t) { return 8192; })),
              kLSCAccepted);
    crop_ = testing::WholeFrame(kWidth, kHeight);
    shading_->GenerateLSProfile(calibration_->Config(), &crop_, false, 1.0f, 256, false,
                                profile_.get());
    als_->SetEnable(true, kALSMethodProfileSet);
    als_->SetParamsFullImage(kWidth, kHeight);
    als_->SetParamsCroppedImage(&crop_, profile_.get());
    als_->SetCameraChannel(1, kWidth, kHeight, 128, 128, 17, 13);
    auto set = TiltSet();
    als_->ProfileSet(set.get());
    ASSERT_TRUE(als_->HostSetAccepted());
    ASSERT_EQ(als_->prepareThumbnailGainMaps(kWidth, kHeight, 128, 128, 0, 0, 65536, 65536), 1);
    ASSERT_EQ(als_->ThumbTiles(), 768u);
    // What the filter measures under a neutral correction: the true profile's red fall-off.
    for (uint32_t t = 0; t < 768; ++t) {
      const double x = 64.0 + 128.0 * (t % 32);
      thumbA_[t] = static_cast<float>(32768.0 / MapA(kTrue, x));
      thumbB_[t] = 1.0f + 1e-4f * static_cast<float>(t % 7);
      valid_[t] = 1;
    }
  }
  void Frame(bool request, sLensShadingProfile* p) {
    if (request) {
      als_->RequestDecision(0, 0);
    }
    als_->ApplyALS2(0, 0, -1, p, thumbA_, thumbB_, valid_, valid_, false, false);
  }

  std::unique_ptr<CLSCCalibration> calibration_ = std::make_unique<CLSCCalibration>();
  std::unique_ptr<CLensShadingQuil> shading_ = std::make_unique<CLensShadingQuil>();
  std::unique_ptr<sLensShadingProfile> profile_ = std::make_unique<sLensShadingProfile>();
  std::unique_ptr<CAdaptiveLS2> als_ = std::make_unique<CAdaptiveLS2>();
  sLSParamsCropped crop_{};
  float thumbA_[768];
  float thumbB_[768];
  uint8_t valid_[768];
};

TEST_F(AdaptiveLS2, DecisionFindsTheProfileThatFlattensTheRatios) {
  auto p = std::make_unique<sLensShadingProfile>(*profile_);
  Frame(false, p.get());  // no request: the profile stays
  EXPECT_EQ(p->gain[kLSPlaneColour1][16], 8192);
  EXPECT_EQ(als_->ChosenProfile(), -1);
  Frame(true, p.get());
  EXPECT_EQ(als_->ChosenProfile(), kTrue);
  EXPECT_EQ(als_->DecisionState(), kALS2Idle);
  sALS2state state;
  als_->getALS2state(&state);
  EXPECT_EQ(state.profile[0], kTrue);
  EXPECT_EQ(state.profile[1], kTrue);
  EXPECT_EQ(state.profile[2], -1);
  EXPECT_EQ(state.method, kALSMethodProfileSet);
}

// The first decision scores every candidate at once; later ones three a frame. The level and
// count that came with a request choose the candidates of the next decision.
TEST_F(AdaptiveLS2, LaterDecisionsArePacedOverTheListThatTheRequestsLevelAndCountChose) {
  auto p = std::make_unique<sLensShadingProfile>(*profile_);
  als_->RequestDecision(0, 5);  // a count above the limit: list 2 next
  als_->ApplyALS2(0, 0, -1, p.get(), thumbA_, thumbB_, valid_, valid_, false, false);
  ASSERT_EQ(als_->ChosenProfile(), kTrue);
  EXPECT_EQ(als_->ListSelect(), 2u);
  als_->RequestDecision(12000, 0);  // a level at or above the high one: list 1 next
  for (int frame = 1; frame < 21; ++frame) {
    Frame(false, p.get());
    ASSERT_EQ(als_->DecisionState(), kALS2Scoring) << frame;  // 63 candidates, 3 a frame
  }
  Frame(false, p.get());
  EXPECT_EQ(als_->DecisionState(), kALS2Idle);
  EXPECT_EQ(als_->ChosenProfile(), kTrue);
  EXPECT_EQ(als_->ListSelect(), 1u);
  const struct {
    uint32_t level;
    uint16_t count;
    uint32_t list;
  } cases[] = {{5999, 4, 0}, {8000, 4, 0}, {8000, 5, 2}, {10000, 0, 1}};  // 8000 keeps the list
  for (const auto& c : cases) {
    als_->ALSFastmodeEnable(true);  // one frame a decision
    als_->RequestDecision(c.level, c.count);
    Frame(false, p.get());
    EXPECT_EQ(als_->ListSelect(), c.list) << c.level << " " << c.count;
  }
}

TEST_F(AdaptiveLS2, AppliedMapsCloseAThirtySecondOfTheGapEachFrame) {
  auto p = std::make_unique<sLensShadingProfile>(*profile_);
  Frame(true, p.get());
  ASSERT_EQ(als_->ChosenProfile(), kTrue);
  const int frames = 32;
  for (int f = 0; f < frames; ++f) {
    Frame(false, p.get());
  }
  const float* inverse = als_->getInvThumbMap();
  const double target = MapA(kTrue, 64.0 + 128.0 * 31);
  const double expected = target + std::pow(31.0 / 32.0, frames) * (32768.0 - target);
  EXPECT_NEAR(inverse[31], expected, 0.002 * std::abs(target - 32768.0) + 2.0);
}

TEST_F(AdaptiveLS2, FastModeAppliesTheChoiceAtOnceWithinTheUnityLimit) {
  als_->ALSFastmodeEnable(true);
  auto p = std::make_unique<sLensShadingProfile>(*profile_);
  Frame(true, p.get());
  ASSERT_EQ(als_->ChosenProfile(), kTrue);
  // Grid column 16 lies at 4096: map A of the true profile there.
  const double m = MapA(kTrue, 4096.0);
  ASSERT_GT(m, 32768.0);
  EXPECT_NEAR(p->gain[kLSPlaneColour1][16], 8192.0 * m / 32768.0, 2.0);
  // A normalised profile is never raised above 1.0 by the correction.
  auto q = std::make_unique<sLensShadingProfile>(*profile_);
  als_->ApplyALS2(0, 0, kTrue, q.get(), nullptr, nullptr, nullptr, nullptr, true, true);
  EXPECT_EQ(q->gain[kLSPlaneColour1][16], 8192);
}

TEST_F(AdaptiveLS2, SetsBeyondTheTablesAreRefused) {
  auto fresh = std::make_unique<CAdaptiveLS2>();
  auto set = TiltSet();
  set->list1Count = 1;
  set->list1[0] = 63;
  fresh->ProfileSet(set.get());
  EXPECT_FALSE(fresh->HostSetAccepted());
  set = TiltSet();
  set->gridWidth = 66;
  fresh->ProfileSet(set.get());
  EXPECT_FALSE(fresh->HostSetAccepted());
  // Thumbnails beyond 32 x 24 are cut to it.
  EXPECT_EQ(fresh->prepareThumbnailGainMaps(8192, 8192, 64, 64, 0, 0, 65536, 65536), 1);
  EXPECT_EQ(fresh->ThumbTiles(), 768u);
}

}  // namespace
}  // namespace irisk
