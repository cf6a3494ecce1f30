// Steering by the course over ground: a device held upright while its owner travels, whose
// gyro knows nothing of a sudden turn, is brought round to the course.

#include "lumo/motion/course_filter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "lumo/motion/units.h"

namespace lumo::motion {
namespace {

constexpr float kTwoPi = 6.2831853f;

float HeadingOf(sQuat attitude) {
  const sVec3 f = RotateToWorld(attitude, {0, 0, -1});
  const float h = std::atan2(-f.y, f.x);
  return h < 0 ? h + kTwoPi : h;
}

float AngleBetween(float a, float b) {
  const float d = std::fabs(std::fmod(a - b + 3 * kTwoPi / 2, kTwoPi) - kTwoPi / 2);
  return ToDegrees(d);
}

class CourseRig : public testing::Test {
 protected:
  CourseRig() {
    context_.locationValid = true;
    // Upright: the body y axis is up and the screen faces the traveller.
    truth_ = Product(FromRotationVector({0, 0, 0.4f}), FromRotationVector({1.5707964f, 0, 0}));
    Still(0.2);
    EXPECT_TRUE(filter_.InitializeDown());
  }

  // The device keeps its attitude; the gyro reads nothing.
  void Still(double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 100); ++i) {
      timeUs_ += 10'000;
      filter_.GyroUpdate({}, timeUs_);
      context_.NoteGyro({}, timeUs_);
      context_.NoteAccelerometer(PredictedGravity(truth_));
      if (filter_.initialized()) {
        filter_.AccelerometerUpdate();
      }
    }
  }

  // The traveller turns by `radians` about the vertical where the gyro cannot see it.
  void TurnUnseen(float radians) { truth_ = Product(truth_, FromRotationVector({0, 0, radians})); }

  void Course(float speed = 3, float speedUncertainty = 0.5f, float uncertainty = 5) {
    filter_.CourseInput(ToDegrees(HeadingOf(truth_)), uncertainty, speed, speedUncertainty);
  }

  float ErrorDegrees() const { return AngleBetween(filter_.ForwardHeading(), HeadingOf(truth_)); }

  sFusionContext context_;
  CourseCorrectionFilter filter_{context_};
  sQuat truth_;
  uint64_t timeUs_ = 0;
};

TEST_F(CourseRig, TheFirstCourseSetsTheHeadingAndALargeTurnReinitialisesOnlyOnce) {
  Course();
  EXPECT_EQ(filter_.holdType, CourseCorrectionFilter::kUpright);
  ASSERT_TRUE(filter_.CourseMode());
  EXPECT_LT(ErrorDegrees(), 1.0f);
  float heading, accuracy;
  ASSERT_TRUE(filter_.Heading(heading, accuracy));
  EXPECT_LT(accuracy, 30);

  // 50 degrees unseen: the first disagreement turns the attitude all the way.
  Still(1);
  TurnUnseen(ToRadians(50));
  Still(0.2);
  Course();
  EXPECT_EQ(filter_.largeCorrectionAllowed, 0);
  EXPECT_LT(ErrorDegrees(), 1.0f);

  // A second one is only a measurement: part of the way.
  Still(1);
  TurnUnseen(ToRadians(50));
  Still(0.2);
  Course();
  EXPECT_GT(ErrorDegrees(), 1.0f);
  EXPECT_LT(ErrorDegrees(), 50.0f);
  // Fresh courses keep pulling it round.
  for (int i = 0; i < 60; ++i) {
    Still(0.5);
    Course();
    filter_.HeadingUpdate();
  }
  EXPECT_LT(ErrorDegrees(), 5.0f);
}

TEST_F(CourseRig, AnUnusableCourseClearsTheStoredOneAndStartsNothing) {
  struct Case {
    const char* name;
    float uncertainty, speed, speedUncertainty;
  };
  const Case cases[] = {
      {"50 degrees uncertain", 50, 3, 0.5f},
      {"1.5 m/s with 0.6 m/s uncertain", 5, 1.5f, 0.6f},
      {"no speed", 5, -1, 0.5f},
  };
  for (const Case& c : cases) {
    Course(c.speed, c.speedUncertainty, c.uncertainty);
    EXPECT_EQ(filter_.courseHeading, -1) << c.name;
    EXPECT_EQ(filter_.courseUncertainty, -1) << c.name;
    EXPECT_FALSE(filter_.CourseMode()) << c.name;
  }
  // Without a location context a course is kept but the mode does not start.
  context_.locationValid = false;
  Course();
  EXPECT_GE(filter_.courseHeading, 0);
  EXPECT_FALSE(filter_.CourseMode());
}

TEST_F(CourseRig, AStopTakesTheHeadingAsTheCourse) {
  Course();
  ASSERT_TRUE(filter_.CourseMode());
  Still(0.5);
  Course(0.2f, 0.3f);
  EXPECT_EQ(filter_.stopped, 1);
  EXPECT_NEAR(filter_.courseHeading, filter_.ForwardHeading(), 1e-4);
  EXPECT_GT(filter_.courseUncertainty, 0);
  // Long after, a stopped traveller's course still holds.
  Still(3);
  Course(0.2f, 0.3f);
  EXPECT_EQ(filter_.courseTime, timeUs_);
}

TEST_F(CourseRig, TheCourseModeEnds) {
  const sCourseActivity vehicle{.flags = 0, .count = 0, .state = 3, .vehicle = true};
  const sCourseActivity walking{.flags = 0x10, .count = 2, .state = 1, .vehicle = false};

  // After 1200 s, even while courses keep arriving.
  Course();
  ASSERT_TRUE(filter_.CourseMode());
  for (int minute = 0; minute < 20; ++minute) {
    timeUs_ += 59'000'000;
    Still(1);
    Course();
    filter_.ExitCheck(vehicle);
    EXPECT_TRUE(filter_.CourseMode()) << minute;
  }
  timeUs_ += 1'000'000;
  Still(0.1);
  filter_.ExitCheck(vehicle);
  EXPECT_FALSE(filter_.CourseMode());

  // Walking without a location.
  filter_.Reset();
  ASSERT_TRUE(filter_.InitializeDown());
  Course();
  ASSERT_TRUE(filter_.CourseMode());
  filter_.ExitCheck(walking);
  EXPECT_TRUE(filter_.CourseMode());  // the location still holds
  context_.locationValid = false;
  context_.lastLocationUs = timeUs_;
  filter_.ExitCheck(walking);
  EXPECT_FALSE(filter_.CourseMode());

  // A trusted new compass calibration while the location is lost.
  context_.locationValid = true;
  Course();
  ASSERT_TRUE(filter_.CourseMode());
  context_.locationValid = false;
  filter_.CalibrationRecord(5);
  filter_.ExitCheck(vehicle);
  EXPECT_TRUE(filter_.CourseMode());  // in a vehicle with a location: kept
  const sCourseActivity still{.flags = 0, .count = 0, .state = 0, .vehicle = false};
  context_.calibrationConfidence = 0.96f;
  context_.calibrationState = 5;
  filter_.CalibrationRecord(5);
  filter_.ExitCheck(still);
  EXPECT_TRUE(filter_.CourseMode());  // the record matched the calibration in force
  context_.calibrationState = 2;
  filter_.CalibrationRecord(5);
  context_.calibrationState = 5;
  filter_.ExitCheck(still);
  EXPECT_FALSE(filter_.CourseMode());
}

TEST(CourseHold, TheHoldTypeFollowsGravityWithHysteresis) {
  using F = CourseCorrectionFilter;
  struct Case {
    uint8_t from;
    sVec3 up;  // unit, body frame
    uint8_t to;
  };
  const Case cases[] = {
      {F::kNotClassified, {0, 0, 1}, F::kFaceUp},
      {F::kNotClassified, {0, 0, -1}, F::kFaceDown},
      {F::kNotClassified, {0, 1, 0}, F::kUpright},
      {F::kNotClassified, {1, 0, 0}, F::kSideLeft},
      {F::kNotClassified, {-1, 0, 0}, F::kSideRight},
      // Upright stays until y is well below 60 degrees.
      {F::kUpright, {0.6f, 0.8f, 0}, F::kUpright},
      {F::kUpright, {0.9f, 0.43f, 0}, F::kSideLeft},
      {F::kUpright, {0, 0.4f, 0.9165f}, F::kFaceUp},
      // On an edge: upright only beyond 28 degrees; the edges swap directly.
      {F::kSideRight, {-0.6f, 0.8f, 0}, F::kSideRight},
      {F::kSideRight, {-0.3f, 0.95f, 0}, F::kUpright},
      {F::kSideRight, {1, 0, 0}, F::kSideLeft},
      // Flat until z drops below 28 degrees.
      {F::kFaceUp, {0, 0.6f, 0.8f}, F::kFaceUp},
      {F::kFaceUp, {0, 0.95f, 0.31f}, F::kUpright},
      {F::kFaceDown, {0.95f, 0, -0.31f}, F::kSideLeft},
  };
  for (const Case& c : cases) {
    sFusionContext context;
    F filter(context);
    for (int i = 0; i < 16; ++i) {
      context.NoteAccelerometer(Normalized(c.up) * -1.0f);
    }
    ASSERT_TRUE(filter.InitializeDown());
    context.NoteGyro({}, 10'000);
    filter.holdType = c.from;
    filter.CourseInput(-1, -1, -1, -1);
    EXPECT_EQ(filter.holdType, c.to)
        << int(c.from) << " " << c.up.x << "," << c.up.y << "," << c.up.z;
    EXPECT_EQ(filter.previousHoldType, c.to == c.from ? 0 : c.from);
  }
}

TEST(CourseHold, ADeviceLaidFlatFromItsEdgeKeepsItsTravelAxis) {
  // On its left edge, screen towards the traveller: the x axis is up and the back (-z) points
  // along the travel. Then it is laid down screen up, turning 90 degrees about its y axis, which
  // brings the x axis forward.
  sFusionContext context;
  CourseCorrectionFilter filter(context);
  sQuat truth = FromRotationVector({0, -1.5707964f, 0});
  ASSERT_LT(Norm(PredictedGravity(truth) - sVec3{-1, 0, 0}), 1e-5f);
  for (int i = 0; i < 16; ++i) {
    context.NoteAccelerometer(PredictedGravity(truth));
  }
  ASSERT_TRUE(filter.InitializeDown());
  uint64_t timeUs = 10'000;
  context.NoteGyro({}, timeUs);
  filter.CourseInput(-1, -1, -1, -1);
  ASSERT_EQ(filter.holdType, CourseCorrectionFilter::kSideLeft);
  const float before = filter.ForwardHeading();

  const sVec3 rate{0, 1.5707964f, 0};  // rad/s, for one second
  for (int i = 0; i < 100; ++i) {
    timeUs += 10'000;
    const sVec3 now = i < 99 ? rate : sVec3{};
    filter.GyroUpdate(now, timeUs);
    context.NoteGyro(now, timeUs);
    truth = Product(FromRotationVector(rate * 0.01f), truth);
    context.NoteAccelerometer(PredictedGravity(truth));
    filter.AccelerometerUpdate();
  }
  ASSERT_LT(Norm(PredictedGravity(truth) - sVec3{0, 0, -1}), 1e-3f) << "lying screen up";
  filter.CourseInput(-1, -1, -1, -1);
  ASSERT_EQ(filter.holdType, CourseCorrectionFilter::kFaceUp);
  EXPECT_LT(AngleBetween(filter.ForwardHeading(), before), 5.0f);
}

}  // namespace
}  // namespace lumo::motion
