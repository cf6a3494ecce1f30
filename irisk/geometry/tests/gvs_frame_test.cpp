// The per-frame stabilisation driven by synthetic device orientations, judged by what the band
// warps do to pixels.

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "irisk/records/GVSProcess.h"

namespace irisk {
namespace {

constexpr double kSampleInterval = 0.005;  // 200 Hz
constexpr double kFrameInterval = 1.0 / 30;

sQuaternion AboutAxis(double angle, const Eigen::Vector3d& axis) {
  const Eigen::Quaterniond q(Eigen::AngleAxisd(angle, axis.normalized()));
  return {q.w(), q.x(), q.y(), q.z()};
}

Eigen::Vector2d Map(const float* H, double x, double y) {
  const double d = H[6] * x + H[7] * y + H[8];
  return {(H[0] * x + H[1] * y + H[2]) / d, (H[3] * x + H[4] * y + H[5]) / d};
}

// A camera channel: the library set up as the driver sets it up, fed frames whose motion samples
// follow `orientation` (a function of time in seconds).
class GVSRig : public testing::Test {
 protected:
  static constexpr int kWidth = 1000, kHeight = 1000, kCrop = 900;

  void SetUp() override { Configure(6, 32, 0.0f); }

  void Configure(int rows, int rowStep, float zoom) {
    options_ = {};
    options_.reserved1 = 1;
    options_.reserved4 = 1;
    options_.limitEnable = 1;
    options_.reserved6 = 1;
    options_.strengthPercent = 80;
    options_.delayOff = 1;
    options_.focalScale = 1.0f;
    options_.rows = rows;
    options_.rowStep = rowStep;
    options_.reserved = -1;
    options_.inputWidth = kWidth;
    options_.inputHeight = kHeight;
    options_.marginRatio = 0.05f;
    options_.cropMode = 1;
    options_.cropWidth = kCrop;
    options_.cropHeight = kCrop;
    ASSERT_EQ(GVSProessInitCore(core_.get(), &options_), 0);
    GVSProessInitCore2(core_.get(), &options_);
    core_->cx = (kWidth - 1) / 2.0;
    core_->cy = (kHeight - 1) / 2.0;
    GVSInitHallContext(core_.get());
    GVSSetupValidInputRect(core_.get(), 0, 0, kWidth, kHeight);
    zoom_ = zoom;
  }

  // One frame: samples since the previous one, then the library.
  void Frame() {
    auto source = std::make_unique<sGVSPicInSource>();
    source->width = kWidth;
    source->height = kHeight;
    source->zoom = zoom_;
    source->focusPosition = 100;
    source->lens.focalBreakpoint = 48.0f;
    source->lens.lowerA = 2742.1f;
    source->lens.lowerB = 0.9846f;
    source->lens.upperA = 2750.2f;
    source->lens.upperB = 0.7917f;
    source->lens.focalScale = core_->focalScale;
    source->lens.gravityCoefficient = 36.67f;
    source->exposure = 0.01;
    source->readoutUs = 20000;
    source->rowCount = kHeight;
    source->scaleNumerator = 1;
    source->scaleDenominator = 1;
    source->frameStart = frameStart_;
    int count = 0;
    for (; sampleTime_ < frameStart_ + 0.04 && count < kGVSMaxMotionSamples; ++count) {
      source->motion[count] = {orientation(sampleTime_), sampleTime_, 1};
      sampleTime_ += kSampleInterval;
    }
    source->motionCount = count;
    GVSGetPicIn(source.get(), picIn_.get());
    GVSSetupParameters(core_.get(), kWidth, kHeight, kCrop, kCrop);
    ASSERT_EQ(GVSProcessOneFrame(core_.get(), picIn_.get(), matrices_), 0);
    frameStart_ += kFrameInterval;
  }

  void ExpectCentredZoomInEveryBand(float zoom) {
    const double s = zoom > 0 ? 1.0 / zoom : 1.0;
    const double c = (kWidth - 1) / 2.0;
    ASSERT_GT(core_->bandCount, 0);
    for (int band = 0; band < core_->bandCount; ++band) {
      const float* H = &matrices_[9 * band];
      for (const auto& p :
           {Eigen::Vector2d(0, 0), Eigen::Vector2d(999, 500), Eigen::Vector2d(30, 870)}) {
        const Eigen::Vector2d expected = Eigen::Vector2d(c, c) + s * (p - Eigen::Vector2d(c, c));
        EXPECT_LT((Map(H, p.x(), p.y()) - expected).norm(), 1e-3) << "band " << band;
      }
    }
  }

  std::function<sQuaternion(double)> orientation = [](double) { return kQuaternionIdentity; };
  std::unique_ptr<sGVSStorageCore> core_ = std::make_unique<sGVSStorageCore>();
  std::unique_ptr<sGVSPicInData> picIn_ = std::make_unique<sGVSPicInData>();
  sGVSOptionIn options_;
  float matrices_[9 * kGVSMaxBands] = {};
  float zoom_ = 0.0f;
  double frameStart_ = 100.0, sampleTime_ = 99.9;
};

TEST_F(GVSRig, AStillDeviceGivesTheCentredZoomInEveryBand) {
  for (const float zoom : {0.0f, 1.1f, 1.5f}) {
    Configure(6, 32, zoom);
    // Held at an arbitrary attitude: only changes of it are corrected.
    orientation = [](double) { return AboutAxis(0.7, {1, -2, 0.5}); };
    float previous = 1.0f;
    for (int frame = 0; frame < 40; ++frame) {
      Frame();
      ExpectCentredZoomInEveryBand(zoom);
      // Held quite still, the smoothing strength sinks, by growing steps, to its floor.
      if (frame > 1) {  // the first two set it to the lower limit of the adaptation
        EXPECT_LE(core_->appliedStrength, previous);
      }
      previous = core_->appliedStrength;
    }
    EXPECT_FLOAT_EQ(core_->appliedStrength, 0.4f);
    EXPECT_EQ(core_->bandCount, (kCrop + 31) / 32);
    EXPECT_EQ(core_->motion.found, 1);
  }
}

TEST_F(GVSRig, TheFirstFrameIsThePlainZoomWhateverTheMotion) {
  Configure(6, 32, 1.2f);
  orientation = [](double t) { return AboutAxis(3 * t, {0.3, 1, 0.2}); };
  Frame();
  ExpectCentredZoomInEveryBand(1.2f);
}

TEST_F(GVSRig, ARotationAboutTheOpticalAxisTurnsPixelsAboutTheCentreByTheFrameStrength) {
  // Between the last row of frame 14 and the first of frame 15.
  const double theta = 0.01, stepTime = 100.4915;
  orientation = [&](double t) {
    return t < stepTime ? kQuaternionIdentity : AboutAxis(theta, {0, 0, 1});
  };
  bool seen = false;
  for (int frame = 0; frame < 30 && !seen; ++frame) {
    Frame();
    const float* H = &matrices_[0];
    const double c = (kWidth - 1) / 2.0;
    const Eigen::Vector2d moved = Map(H, c + 300, c) - Eigen::Vector2d(c, c);
    const double angle = std::atan2(moved.y(), moved.x());
    if (std::fabs(angle) < 1e-6) {
      continue;
    }
    seen = true;
    // Every band alike: a pure rotation about the centre by d·θ.
    const double d = core_->frameStrength;
    EXPECT_GT(d, 0.4);
    EXPECT_LT(d, 1.0);
    for (int band = 0; band < core_->bandCount; ++band) {
      const float* B = &matrices_[9 * band];
      EXPECT_LT((Map(B, c, c) - Eigen::Vector2d(c, c)).norm(), 1e-3);
      const Eigen::Vector2d p = Map(B, c + 300, c) - Eigen::Vector2d(c, c);
      EXPECT_NEAR(p.norm(), 300, 1e-2);
      EXPECT_NEAR(std::fabs(std::atan2(p.y(), p.x())), d * theta, 1e-6) << band;
    }
  }
  EXPECT_TRUE(seen);
}

TEST_F(GVSRig, WithoutMotionSamplesTheOutputIsThePlainZoom) {
  Configure(6, 32, 1.1f);
  Frame();
  Frame();
  sampleTime_ = 1e6;  // the samples stop
  orientation = [](double) { return AboutAxis(0.2, {1, 0, 0}); };
  for (int frame = 0; frame < 40; ++frame) {
    Frame();
  }
  EXPECT_EQ(core_->motion.found, 0);
  ExpectCentredZoomInEveryBand(1.1f);
}

TEST_F(GVSRig, OneRowGivesOneMatrixForAllBands) {
  Configure(1, 128, 0.0f);
  orientation = [](double t) { return AboutAxis(0.5 * t, {0.2, 1, 0.1}); };
  for (int frame = 0; frame < 10; ++frame) {
    Frame();
  }
  ASSERT_GT(core_->bandCount, 1);
  for (int band = 1; band < core_->bandCount; ++band) {
    EXPECT_EQ(std::memcmp(&matrices_[9 * band], &matrices_[0], 9 * sizeof(float)), 0);
  }
}

TEST_F(GVSRig, AZoomOutIsRaisedToWhatTheMarginsAllow) {
  Configure(6, 32, 0.5f);
  Frame();
  EXPECT_NEAR(picIn_->zoom, (1000 - 1 - 100) / (1000 - 2.5), 1e-6);
  EXPECT_NEAR(picIn_->zoom, 0.90125, 1e-5);
  // A zoom in uses the middle rows only: they start later and take less time.
  Configure(6, 32, 2.0f);
  Frame();
  EXPECT_NEAR(picIn_->readout, 0.01, 1e-12);
  EXPECT_NEAR(picIn_->frameTime, frameStart_ - kFrameInterval + 0.005, 1e-9);
  // Without a zoom, neither changes.
  Configure(6, 32, 0.0f);
  Frame();
  EXPECT_NEAR(picIn_->readout, 0.02, 1e-12);
  EXPECT_NEAR(picIn_->frameTime, frameStart_ - kFrameInterval, 1e-9);
}

TEST(GVSSetup, RowsAndBandHeightAreCheckedBeforeUse) {
  auto core = std::make_unique<sGVSStorageCore>();
  sGVSOptionIn options{};
  options.rows = 7;
  options.rowStep = 32;
  EXPECT_EQ(GVSProessInitCore(core.get(), &options), -1);
  EXPECT_EQ(core->transform.rows, 6);
  options.rows = 6;
  options.rowStep = 0;
  EXPECT_EQ(GVSProessInitCore(core.get(), &options), -1);
  EXPECT_EQ(core->transform.rowStep, 32);
  options.rowStep = 1201;
  EXPECT_EQ(GVSProessInitCore(core.get(), &options), -1);
  options.rowStep = 1200;
  options.hallEnable = 1;
  EXPECT_EQ(GVSProessInitCore(core.get(), &options), 0);
  EXPECT_EQ(core->hallEnable, 1);
}

TEST(GVSSetup, MarginsFromTheRatioOrTheGivenCrop) {
  auto core = std::make_unique<sGVSStorageCore>();
  sGVSOptionIn options{};
  options.rows = 6;
  options.rowStep = 32;
  options.marginRatio = 0.25f;
  GVSProessInitCore(core.get(), &options);
  // 4032 / 1.5 = 2688 (a multiple of 16); 3024 / 1.5 = 2016 (of 8).
  GVSSetupParameters(core.get(), 4032, 3024, 0, 0);
  EXPECT_EQ(core->marginX, 672);
  EXPECT_EQ(core->marginY, 504);
  EXPECT_EQ(core->bandCount, 2016 / 32);
  // 1000 / 1.1 = 909.09: 896 and 904 after rounding down to 16 and 8.
  options.marginRatio = 0.05f;
  GVSProessInitCore(core.get(), &options);
  GVSSetupParameters(core.get(), 1000, 1000, 0, 0);
  EXPECT_EQ(core->marginX, 52);
  EXPECT_EQ(core->marginY, 48);
  options.cropMode = 1;
  GVSProessInitCore(core.get(), &options);
  GVSSetupParameters(core.get(), 1920, 1080, 1728, 971);
  EXPECT_EQ(core->marginX, 96);
  EXPECT_EQ(core->marginY, 54);
  EXPECT_EQ(core->cropHeight, 1080 - 108);
}

TEST(GVSInput, FocalLengthFromTheGravityCorrectedFocusPosition) {
  auto source = std::make_unique<sGVSPicInSource>();
  auto picIn = std::make_unique<sGVSPicInData>();
  source->focusPosition = 100;
  source->meanGravity = 0.5f;
  source->lens = {{0, 0}, 4, 0x103, {}, 48.0f, 2742.1f, 0.9846f, 2750.2f, 0.7917f, 2.0f, 36.67f, 0};
  source->scaleNumerator = 3;
  source->scaleDenominator = 4;
  source->frameStart = 50.0;
  source->nanosecondOffset = 2'000'000;
  source->readoutUs = 30000;
  source->rowCount = 3000;
  source->firstRow = 100;
  source->motionCount = 1000;  // more than the record holds
  GVSGetPicIn(source.get(), picIn.get());
  // 100 - 0.5 · 36.67 = 81.665, rounded to 82: the upper pair.
  EXPECT_EQ(picIn->focusPosition[1], 82);
  EXPECT_NEAR(picIn->focalLength, 2.0 * (2750.2 + 0.7917 * 82) * 0.75, 1e-2);
  EXPECT_NEAR(picIn->frameTime, 50.0 + 0.002 + 0.03 * 100 / 3000, 1e-9);
  EXPECT_NEAR(picIn->readout, 0.03, 1e-12);
  EXPECT_EQ(picIn->motionCount, kGVSMaxMotionSamples);
  source->focusPosition = 10;  // below the breakpoint, and clamped at 0
  GVSGetPicIn(source.get(), picIn.get());
  EXPECT_EQ(picIn->focusPosition[1], 0);
  EXPECT_NEAR(picIn->focalLength, 2.0 * 2742.1 * 0.75, 1e-2);
}

TEST(GVSTimeLookup, InterpolatesInsideTheWindowAndTakesTheNearestOutside) {
  sMotionDataContext motion{};
  for (int i = 0; i < kGVSRingEntries; ++i) {
    motion.time[i] = -10.0;  // far away
    motion.orientation[i] = kQuaternionIdentity;
  }
  motion.time[10] = 1000.000;
  motion.orientation[10] = AboutAxis(0.0, {0, 0, 1});
  motion.time[11] = 1000.010;
  motion.orientation[11] = AboutAxis(0.01, {0, 0, 1});
  sQuaternion q;
  GVSComputeQuaternionForTimeStamp(&motion, 1000.0025, &q);
  EXPECT_EQ(motion.found, 1);
  EXPECT_NEAR(2 * std::asin(q.z), 0.0025, 1e-9);
  // A neighbour exactly 0.011 s away (as a double) lies outside the single-precision window: the
  // nearest sample is used.
  motion.time[10] = 999.989;
  motion.time[11] = 1000.001;
  GVSComputeQuaternionForTimeStamp(&motion, 1000.0, &q);
  EXPECT_NEAR(2 * std::asin(q.z), 0.01, 1e-9);
  motion.time[10] = 999.9891;
  GVSComputeQuaternionForTimeStamp(&motion, 1000.0, &q);
  EXPECT_NEAR(2 * std::asin(q.z), 0.01 * 0.0109 / 0.0119, 1e-7);
  // Nothing within a second: the identity, and the flag cleared.
  GVSComputeQuaternionForTimeStamp(&motion, 1002.0, &q);
  EXPECT_EQ(motion.found, 0);
  EXPECT_EQ(q.w, 1.0);
}

TEST(GVSTimeLookup, LensPositionsInterpolateLinearly) {
  sHallDataContext hall{};
  for (double& t : hall.time) {
    t = -10.0;
  }
  hall.time[0] = 5.000;
  hall.position[0] = {1.0f, -2.0f};
  hall.time[1] = 5.002;
  hall.position[1] = {3.0f, 2.0f};
  float out[2];
  GVSComputeLensMovementForTimeStamp(&hall, 5.0005, out);
  EXPECT_NEAR(out[0], 1.5f, 1e-3f);
  EXPECT_NEAR(out[1], -1.0f, 1e-3f);
  GVSComputeLensMovementForTimeStamp(&hall, 7.0, out);
  EXPECT_EQ(out[0], 0.0f);
}

TEST(GVSHallRing, OffsetRemovalFollowsTheRestPosition) {
  auto core = std::make_unique<sGVSStorageCore>();
  auto picIn = std::make_unique<sGVSPicInData>();
  GVSUpdateHallContext(core.get(), true, false);
  picIn->hallCount = 2;
  picIn->hall[0] = {10.0f, 4.0f, 1.0};
  picIn->hall[1] = {11.0f, 4.0f, 1.001};
  GVSAddRawHallDataIntoRing(core.get(), picIn.get());
  EXPECT_NEAR(core->hall.time[0], 1.003, 1e-12);
  EXPECT_EQ(core->hall.position[0].x, 0.0f);
  EXPECT_NEAR(core->hall.position[1].x, 1.0f, 1e-6f);
  EXPECT_NEAR(core->hall.offsetX, 0.006f * 11 + 0.994f * 10, 1e-5f);
  GVSUpdateHallContext(core.get(), false, true);
  GVSAddRawHallDataIntoRing(core.get(), picIn.get());
  EXPECT_EQ(core->hall.position[2].x, 10.0f);
}

// A band whose two margin points map far apart in rows is sheared back to a fixed difference
// about its middle, then moved inside the valid rows when that pushed one point out.
TEST(GVSBands, TheVerticalSkewIsLimitedAndKeptInsideTheValidRows) {
  struct Case {
    int width;
    float skew;    // H[3]
    float offset;  // H[5]
    double difference;
    double left;  // where the left margin point ends; NAN: the middle row is kept instead
  };
  const Case cases[] = {
      {1000, 0.1f, 0.0f, 20.999, NAN},
      {1000, -0.1f, 100.0f, -20.999, NAN},
      {4000, 0.1f, 0.0f, 8.999, NAN},
      {1000, 0.01f, 0.0f, 0.01 * 899, NAN},  // small enough to stand
      {1000, 0.1f, -100.0f, 20.999, 0.5},    // the left point above the top row
      {1000, 0.1f, 900.0f, 20.999, 998.5 - 20.999},
      {1000, -0.1f, 0.0f, -20.999, 0.5 + 20.999},  // the right point above the top row
      {1000, -0.1f, 1000.0f, -20.999, 998.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " " << c.skew << " " << c.offset);
    auto core = std::make_unique<sGVSStorageCore>();
    auto picIn = std::make_unique<sGVSPicInData>();
    sTransformContext& t = core->transform;
    t.width = c.width;
    t.height = 1000;
    t.marginX = 50;
    t.marginY = 50;
    t.mode = 5;
    t.rows = 1;
    t.rowStep = 100;
    t.blend = 1.0f;
    t.validInput = {0, 0, c.width, 1000};
    const float H[9] = {1, 0, 0, c.skew, 1, c.offset, 0, 0, 1};
    std::copy(H, H + 9, core->rowTransform[0]);
    float matrices[9 * kGVSMaxBands] = {};
    GVSComputeTransforms(&t, core->correction, matrices, core.get(), picIn.get());
    const double xL = 50, xR = c.width - 51, y = 50;
    const double yL = Map(matrices, xL, y).y(), yR = Map(matrices, xR, y).y();
    EXPECT_NEAR(yR - yL, c.difference, 1e-3);
    if (std::isnan(c.left)) {
      const double middle = (xL + xR) / 2;
      EXPECT_NEAR(Map(matrices, middle, y).y(), c.skew * middle + y + c.offset, 1e-3);
    } else {
      EXPECT_NEAR(yL, c.left, 1e-3);
    }
    EXPECT_EQ(std::memcmp(&matrices[9], matrices, 9 * sizeof(float)), 0);
  }
}

// Unless switched off, a frame's rows are sampled at the capture times of the frame three calls
// earlier; the first frame's times stand in until there is one.
TEST(GVSCaptureTimes, TheDelayLineGivesTheTimesOfThreeFramesBefore) {
  auto core = std::make_unique<sGVSStorageCore>();
  auto picIn = std::make_unique<sGVSPicInData>();
  core->reset = 1;
  core->transform.rows = 2;
  core->captureTimeOffset = 0.001;
  picIn->exposure = 0.004;
  picIn->readout = 0.02;
  const int expected[] = {0, 0, 0, 0, 1, 2, 3};
  for (int frame = 0; frame < 7; ++frame) {
    picIn->frameTime = 10.0 + frame;
    GVSUpdateCaptureTimes(core.get(), picIn.get());
    core->reset = 0;
    const double start = 10.0 + expected[frame] + 0.001 + 0.003 - 0.002;
    EXPECT_NEAR(picIn->startTime, start, 1e-9) << frame;
    EXPECT_NEAR(picIn->midTime, start + 0.01, 1e-9) << frame;
  }
  core->delayOff = 1;
  GVSUpdateCaptureTimes(core.get(), picIn.get());
  EXPECT_NEAR(picIn->startTime, 16.0 + 0.002, 1e-9);
}

}  // namespace
}  // namespace irisk
