// Judges of whatever drives a LensPlant, from the plant's true positions alone: a focus or
// stabilisation step's overshoot, settling and steady error, and the picture's motion while the
// camera turns in a hand.
//
// The picture's motion. A distant point's image moves on the sensor by f tan of the optical axis's
// turn; the stabiliser moves the lens, and the image with it, by the lens's own shift. The bench
// mounts the module on the device's axes with the stabiliser's x against the optical axis's turn
// in the body's y-z plane and its y against the turn in the x-z plane: with R the rotation from
// the reference attitude, the turn moves the image by f (r12, r02) / r22, so that a lens at
// -f (r12, r02) / r22 holds the picture still. The residual is the lens's shift from its neutral
// place plus the turn's motion.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/lens/lens_plant.h"
#include "sim/devices/lumo_motion/hand_motion.h"

namespace sim {

enum class LensAxis : uint8_t { kFocus, kX, kY };

double PositionOf(const LensPlant::Sample& sample, LensAxis axis);

struct StepResponse {
  double start_um = 0;  // where the lens stood when the step was asked for
  double target_um = 0;
  double peak_um = 0;    // the farthest it went in the step's direction
  double overshoot = 0;  // past the target, as a fraction of the step; 0 when it stayed short
  /// From the step to the moment after which the lens stays within the band until the log ends;
  /// none when the last sample lies outside it.
  std::optional<Time> settling;
  double steady_error_um = 0;  // the mean of position - target over the log's tail
};

/// The step asked for at `step` toward `target_um`, in `log`; the band is absolute, the tail is
/// the last part of the log over which the steady error is averaged.
StepResponse MeasureStep(const std::vector<LensPlant::Sample>& log, LensAxis axis, Time step,
                         double target_um, double band_um, Time tail);

/// Records the plant every `period` (its log cleared first, its recording stopped after), gives
/// the step through `command`, lets `run` move the clock on by `duration` and measures the step
/// from the moment of the command; the band is `band` (a fraction) of the step, the tail a tenth
/// of the duration.
StepResponse RunStep(LensPlant& plant, LensAxis axis, double target_um, double band, Time duration,
                     const std::function<void()>& command, const std::function<void(Time)>& run,
                     Time period = 50 * kMicrosecond);

struct ImageShift {
  double x_um = 0;
  double y_um = 0;
};

/// Where the turn from `reference` to `attitude` moves a distant point's image, f in um.
ImageShift TurnShift(const Quaternion& reference, const Quaternion& attitude, double focal_um);
/// The image's motion with the lens where the sample has it: its shift from neutral plus the
/// turn's.
ImageShift Residual(const LensPlant::Sample& sample, const ImageShift& turn, double neutral_x_um,
                    double neutral_y_um);

struct ImageMotion {
  size_t samples = 0;
  double residual_rms_um = 0;       // of the residual, about its mean
  double uncompensated_rms_um = 0;  // of the turn's shift alone, about its mean
  double Ratio() const {
    return uncompensated_rms_um > 0 ? residual_rms_um / uncompensated_rms_um : 0;
  }
};

/// Over the samples of `log` from `from` to `to`, with the attitude at each sample's time.
ImageMotion MeasureImageMotion(const std::vector<LensPlant::Sample>& log,
                               const std::function<Quaternion(Time)>& attitude,
                               const Quaternion& reference, double focal_um, Time from, Time to,
                               double neutral_x_um = 0, double neutral_y_um = 0);

}  // namespace sim
