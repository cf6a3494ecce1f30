// What every attitude filter of one device-motion container reads besides its own state: the
// recent accelerometer samples, the gyro's previous sample, and the gyro bias with its noise. The
// container fills it as samples arrive; the filters only read it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "lumo/motion/compass_fit.h"
#include "lumo/motion/quaternion.h"
#include "lumo/motion/statistics_ring.h"
#include "lumo/motion/vec3.h"

namespace lumo::motion {

struct sFusionContext {
  static constexpr size_t kAccelWindow = 16;
  // The sample of the window that a measurement uses: the middle one, whose neighbours on both
  // sides went into the window's statistics.
  static constexpr size_t kMeasuredSample = 7;

  StatisticsRing<kAccelWindow> accel;  // g, z = -1 lying flat
  // Magnitudes of the gyro's rate (rad/s), held in x alone: how hard the device is turning.
  StatisticsRing<kAccelWindow> rateMagnitude;
  bool averaging = true;    // keep an exponential average of gravity
  bool fixedNoise = false;  // measure gravity with a fixed variance, ignoring the windows
  bool useStoredGravity = false;
  sVec3 storedGravity;  // g, used at initialisation when useStoredGravity

  bool havePreviousGyro = false;
  uint64_t previousGyroUs = 0;
  sVec3 previousRate;  // rad/s, raw
  sVec3 bias;          // rad/s, the gyro bias to subtract
  sVec3 gyroNoise;     // (rad/s)^2 per axis: the bias's variance
  // The body's turn as the gyro alone tells it, from wherever it stood when the context began:
  // heading corrections and resets of the filters do not move it. It carries magnetometer samples
  // taken at other moments into the body frame of the previous gyro sample.
  sQuat gyroFrame;

  // The compass, for the heading filters.
  static constexpr size_t kMagnetometerWindow = 8;
  StatisticsRing<kMagnetometerWindow> magnetometer;  // raw microtesla
  sCompassTransform calibration{};                   // raw to units of the field strength
  uint8_t calibrationState = 0;                      // of the calibration in force; 5 is the best
  float calibrationConfidence = 0;                   // 0..1
  bool calibratedOnce = false;                       // a calibration has been good since the start
  sVec3 expectedFieldDirection;                      // world frame, unit
  float expectedMagnitude = 0;                       // microtesla; 0 when unknown
  float fieldDeviation = 0;  // of the field's magnitude from the calibration's, relative
  bool allowNorthUpdates = true;
  bool headingFromBodyY = true;  // clear: the heading of the body's -y axis
  // The gyro frame at the moment each sample of `magnetometer` was measured, in the same order.
  std::array<sQuat, kMagnetometerWindow> magnetometerFrames;

  // The location service, for the course-correcting heading filter.
  bool locationValid = false;   // a location context is in force
  uint64_t lastLocationUs = 0;  // of the newest location

  /// Records an accelerometer sample, in g.
  void NoteAccelerometer(sVec3 g) { accel.Push(g); }
  /// Records a magnetometer sample measured at `timeUs`.
  void NoteMagnetometer(sVec3 raw, uint64_t timeUs) {
    if (magnetometer.full()) {
      std::move(magnetometerFrames.begin() + 1, magnetometerFrames.end(),
                magnetometerFrames.begin());
    }
    magnetometerFrames[magnetometer.full() ? kMagnetometerWindow - 1 : magnetometer.count()] =
        GyroFrameAt(timeUs);
    magnetometer.Push(raw);
  }
  /// Sample `i` of the magnetometer window (raw µT, counted from the oldest) turned into the body
  /// frame of the previous gyro sample.
  sVec3 MagnetometerNow(size_t i, sVec3 sample) const {
    return RotateToWorld(Conjugate(gyroFrame), RotateToWorld(magnetometerFrames[i], sample));
  }
  /// Records a gyro sample after the filters took it.
  void NoteGyro(sVec3 rate, uint64_t timeUs) {
    if (havePreviousGyro && timeUs > previousGyroUs && timeUs - previousGyroUs <= kGyroGapUs) {
      // The same step as the filters take: the rate as linear across it.
      const float dt = static_cast<float>(timeUs - previousGyroUs) * 1e-6f;
      gyroFrame =
          Product(FromRotationVector(dt * ((previousRate + rate) * 0.5f - bias)), gyroFrame);
    }
    rateMagnitude.Push({Norm(rate - bias), 0, 0});
    previousRate = rate;
    previousGyroUs = timeUs;
    havePreviousGyro = true;
  }

  // A longer pause between gyro samples means the gyro was off, and with it the device still.
  static constexpr uint64_t kGyroGapUs = 100'000;
  // How far from the previous gyro sample the gyro frame is carried on its rate.
  static constexpr int64_t kExtrapolationUs = 20'000;

  /// The gyro frame at `timeUs`, carried from the previous gyro sample on its rate when close.
  sQuat GyroFrameAt(uint64_t timeUs) const {
    const int64_t offset = static_cast<int64_t>(timeUs - previousGyroUs);
    if (!havePreviousGyro || offset < -kExtrapolationUs || offset > kExtrapolationUs) {
      return gyroFrame;
    }
    const float dt = static_cast<float>(offset) * 1e-6f;
    return Product(FromRotationVector(dt * (previousRate - bias)), gyroFrame);
  }
};

}  // namespace lumo::motion
