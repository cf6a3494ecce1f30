// The focus tuning that every sensor descriptor carries, and the lens-position-to-distance model.
// Constant data: the descriptors hold them and nothing writes them.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/pdaf_context.h"
#include "irisk/records/pdaf_curves.h"

namespace irisk::PDAF {

/// How a lens position becomes a focus distance, tabulated over the sensor's gravity angle.
struct FocusDistanceModel {
  static constexpr unsigned kPoints = 5;

  struct Point {
    int16_t angle;     // degrees at which the point was calibrated
    int16_t slope;     // scale of the position-to-distance law
    int16_t infinity;  // lens position at which the distance is infinite
  };

  uint32_t count;  // 0 ... kPoints; 0: no model
  Point points[kPoints];

  /// The focus distance at `position` for a sensor at `angle`: 2^24 / (slope (position -
  /// infinity)) with slope and infinity interpolated between the two points around the angle,
  /// 32767 at infinity, 0 without a model. Pure, any task.
  int16_t PositionToDistance(int16_t angle, int16_t position) const;

  /// Which of a descriptor's models a lens-stabilisation run mode uses: 2 for modes 6 and 7, 1 for
  /// mode 1, none (-1) for modes 3, 5 and 8, and 0 for every other mode.
  static constexpr int ForApsMode(uint32_t mode) {
    if (mode == 3 || mode == 5 || mode == 8) {
      return -1;
    }
    if (mode == 6 || mode == 7) {
      return 2;
    }
    return mode == 1 ? 1 : 0;
  }
};
ASSERT_SIZE(FocusDistanceModel, 36);

struct FocusTuning {
  static constexpr unsigned kCurvePoints = 8;
  static constexpr unsigned kIntents = 2;
  static constexpr unsigned kObjectKinds = 4;
  static constexpr unsigned kPowerLevels = 5;

  /// A window record of one window mode.
  struct Window {
    int32_t maxWidth;
    int32_t maxHeight;
    int32_t margin;
  };

  /// The tuning block that the pixel-engine setup copies into the job context as it stands.
  using SensorTuning = PixelEngine::SensorTuning;

  struct Engine {
    int32_t sizeA;  // the pixel engine's two window sizes (and the chunk margins)
    int32_t sizeB;
    SensorTuning sensorTuning;
    CurvePoint scaleCurveA[kCurvePoints];
    CurvePoint scaleCurveB[kCurvePoints];
    float gainThreshold;
    int8_t option;
    uint8_t correlation;    // the correlation pass runs
    uint16_t windowLength;  // the correlation tile window
  };

  /// The workload (tiles per update) and correlation of one power level.
  struct PowerLevel {
    float maxLensDelta;
    uint16_t workload;
    uint8_t correlation;
    uint8_t reserved;
  };

  /// The workload levels of one intent.
  struct Power {
    uint8_t enable;
    uint8_t workloadThreshold;
    uint8_t levelCount;  // 1 ... kPowerLevels when enabled
    uint8_t reserved;
    PowerLevel levels[kPowerLevels];
    uint16_t count;  // curve-input words at or below it take the override level; 0: never
    float noiseThreshold;
    PowerLevel override;  // the low-power level
  };

  /// Which detected objects of one kind and intent may be focused on.
  struct Object {
    int32_t minArea;  // 0x7FFFFFFF disables the kind for the intent
    uint8_t addDefault;
    uint8_t sizeCheck;
    uint8_t visibleScale;  // 128: the whole visible rectangle
    CurvePoint sizeCurve[4];
    uint8_t visibleFraction;  // 1/256
    uint8_t tolerance;        // 1/256
  };

  /// The controller's curves of one intent.
  struct Control {
    CurvePoint passThrough[kCurvePoints];  // handed to the contrast-focus filter as it stands
    uint8_t curveInputSelect;  // 0: the curves read the frame's curve input; else the noise product
    CurvePoint curveA[kCurvePoints];
    CurvePoint curveB[kCurvePoints];
    int16_t curveBFloor;
    uint16_t controlWord;
  };

  int32_t minTileSize[2];  // width, height in pixels
  int32_t roiMinSize[2];   // 0: no limit
  int32_t roiMaxSize[2];
  int32_t activeMaxSize[2];
  Window windows[2];  // window modes 0 and 1
  Engine engine;
  Power power[kIntents];
  Object objects[kObjectKinds][kIntents];
  Control control[kIntents];
  Control tapControl[kIntents];
  int32_t focusMapWidth;  // sensor pixels; 0 disables the focus map
  int32_t focusMapHeight;
  int32_t focusMapMode;  // the AFE ROI type with which a focus map may be made
  uint8_t focusMapCorrection;
  uint8_t focusMapMergeMethod;
  int16_t focusMapWorkload;
};

}  // namespace irisk::PDAF
