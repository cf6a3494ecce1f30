// The heading filter that also steers by the course over ground: while the traveller moves fast
// enough the location service's course is a heading reference that needs no compass. A usable
// course starts the course mode; the heading is then corrected towards it, re-initialised once
// after a large disagreement, and the mode ends when the motion no longer suits it.
//
// How the device is held decides which body axis points along the course. Runs on the motion
// run loop; nothing blocks.
#pragma once

#include <cstdint>

#include "lumo/motion/north_filter.h"

namespace lumo::motion {

/// What the course mode's exit check reads of each activity record.
struct sCourseActivity {
  uint8_t flags;  // bits 4-6: moving on foot
  uint8_t count;  // windows in the moving state
  uint8_t state;  // the activity state, for the log
  bool vehicle;   // the record's bytes 5 and 8 both set: in a vehicle with a location
};

class CourseCorrectionFilter : public NorthFilter {
 public:
  enum HoldType : uint8_t {
    kNotClassified = 0,
    kFaceDown = 1,
    kUpright = 2,    // y axis vertical
    kSideLeft = 3,   // on its left edge: the x axis up
    kSideRight = 4,  // on its right edge: the x axis down
    kFaceUp = 5,
  };

  explicit CourseCorrectionFilter(const sFusionContext& context) : NorthFilter(context) {
    ClearCourse();
  }

  void Reset();
  /// A course from the location service: degrees, its uncertainty in degrees, and the speed and
  /// its uncertainty in m/s; negative values are missing ones.
  void CourseInput(float course, float uncertainty, float speed, float speedUncertainty);
  /// The heading update: the magnetometer's outside the course mode, the stored course in it.
  void HeadingUpdate();
  /// The heading in degrees and its accuracy; false without a heading.
  bool Heading(float& heading, float& accuracy);
  /// Per activity record: leaves the course mode when the motion no longer suits it.
  void ExitCheck(const sCourseActivity& record);
  /// A new compass calibration record of `kind`.
  void CalibrationRecord(uint8_t kind);
  bool CourseMode() const { return courseMode != 0; }

  /// Heading (rad, 0..2 pi) of the forward axis.
  float ForwardHeading() const;
  /// The variance (rad^2) of the heading: of a turn about gravity.
  float HeadingVariance() const;

  uint64_t courseTime = 0;
  float courseHeading = -1;
  float courseUncertainty = -1;
  uint8_t courseMode = 0;
  uint8_t largeCorrectionAllowed = 0;
  uint8_t stopped = 0;
  uint8_t holdType = kNotClassified;
  uint8_t previousHoldType = kNotClassified;
  uint8_t calibrationChanged = 0;

 private:
  void ClearCourse();
  void ClassifyHold();
  /// The body direction that points along the travel, horizontal, unit.
  sVec3 ForwardAxis() const;
  void ApplyCourse(float heading, float uncertainty);
  sVec3 Up() const { return PredictedGravity(attitude()) * -1.0f; }

  bool courseInitialized_ = false;
  uint64_t courseModeStart_ = 0;
};

}  // namespace lumo::motion
