/*
 * Turns logged lens positions into step-response figures and image-motion figures. RunStep makes
 * its own log around a command and hands it to MeasureStep, while MeasureImageMotion works on a
 * log that the caller already has, passing each chosen sample through TurnShift and Residual and
 * reducing both series with SpreadOf. Logs must be in time order. Apart from RunStep, which clears
 * and refills the plant's log, the functions keep no state.
 */
#include "sim/devices/lens/lens_judge.h"

#include <cmath>

#include "sim/core/error.h"

namespace sim {

double PositionOf(const LensPlant::Sample& sample, LensAxis axis) {
  switch (axis) {
    case LensAxis::kFocus:
      return sample.z;
    case LensAxis::kX:
      return sample.x;
    case LensAxis::kY:
      return sample.y;
  }
  return 0;
}

StepResponse MeasureStep(const std::vector<LensPlant::Sample>& log, LensAxis axis, Time step,
                         double target_um, double band_um, Time tail) {
  StepResponse response;
  response.target_um = target_um;
  const auto first = std::ranges::find_if(log, [step](const auto& s) { return s.time >= step; });
  if (first == log.end()) {
    Fail("no sample of the lens after the step at {} us", step / kMicrosecond);
  }
  // The sample just before the step gives the start, since the first one after it may already have
  // moved; a log that begins at the step uses its first sample.
  response.start_um =
      first == log.begin() ? PositionOf(*first, axis) : PositionOf(*(first - 1), axis);
  // The sign lets one comparison find the peak of steps up and down alike.
  const double direction = target_um >= response.start_um ? 1 : -1;
  const double size = std::fabs(target_um - response.start_um);
  response.peak_um = response.start_um;
  std::optional<Time> last_outside;
  bool outside_at_end = false;
  double error_sum = 0;
  size_t error_count = 0;
  const Time end = log.back().time;
  for (auto at = first; at != log.end(); ++at) {
    const double p = PositionOf(*at, axis);
    if ((p - response.peak_um) * direction > 0) {
      response.peak_um = p;
    }
    outside_at_end = std::fabs(p - target_um) > band_um;
    if (outside_at_end) {
      // Overwritten at each excursion, so a lens that enters the band and leaves it again has not
      // settled yet.
      last_outside = at->time;
    }
    if (at->time + tail >= end) {
      error_sum += p - target_um;
      ++error_count;
    }
  }
  if (size > 0) {
    // From 200 down to 100 with a peak of 90, (90 - 100) x -1 / 100 gives 0.1.
    response.overshoot = std::max(0.0, (response.peak_um - target_um) * direction / size);
  }
  if (!outside_at_end) {
    // The first sample inside the band after the last one outside it.
    response.settling = Time{0};
    if (last_outside) {
      const auto inside = std::ranges::find_if(
          first, log.end(), [&](const auto& s) { return s.time > *last_outside; });
      response.settling = inside->time - step;
    }
  }
  response.steady_error_um = error_count > 0 ? error_sum / static_cast<double>(error_count) : 0;
  return response;
}

StepResponse RunStep(LensPlant& plant, LensAxis axis, double target_um, double band, Time duration,
                     const std::function<void()>& command, const std::function<void(Time)>& run,
                     Time period) {
  plant.ClearLog();
  const LensPlant::Sample before = plant.Now();
  plant.Record(period);
  command();
  run(duration);
  plant.Record(0);
  std::vector<LensPlant::Sample> log = plant.log();
  // The sampler first fires one period after Record, so the resting sample is put in front to give
  // MeasureStep its start position and step time.
  log.insert(log.begin(), before);
  const double size = std::fabs(target_um - PositionOf(before, axis));
  return MeasureStep(log, axis, before.time, target_um, band * size, duration / 10);
}

ImageShift TurnShift(const Quaternion& reference, const Quaternion& attitude, double focal_um) {
  const std::array<double, 3> axis = OpticalAxis(Between(reference, attitude));
  if (std::fabs(axis[2]) < 1e-12) {
    Fail("the camera has turned its back on the scene");
  }
  // The shift along x comes from the axis's y component: with f 4000 um and an axis of (0, 0.01,
  // 1), x_um is 40, which a lens at -40 cancels in Residual.
  return {.x_um = focal_um * axis[1] / axis[2], .y_um = focal_um * axis[0] / axis[2]};
}

ImageShift Residual(const LensPlant::Sample& sample, const ImageShift& turn, double neutral_x_um,
                    double neutral_y_um) {
  return {.x_um = sample.x - neutral_x_um + turn.x_um, .y_um = sample.y - neutral_y_um + turn.y_um};
}

namespace {

// The RMS length of the vectors about their mean.
double SpreadOf(const std::vector<ImageShift>& shifts) {
  if (shifts.empty()) {
    return 0;
  }
  double mx = 0;
  double my = 0;
  for (const ImageShift& s : shifts) {
    mx += s.x_um;
    my += s.y_um;
  }
  const auto n = static_cast<double>(shifts.size());
  mx /= n;
  my /= n;
  double sum = 0;
  for (const ImageShift& s : shifts) {
    // Taken about the mean, so a constant offset, the neutral position included, adds nothing: x
    // shifts of 1 and 5 give 2.
    sum += (s.x_um - mx) * (s.x_um - mx) + (s.y_um - my) * (s.y_um - my);
  }
  return std::sqrt(sum / n);
}

}  // namespace

ImageMotion MeasureImageMotion(const std::vector<LensPlant::Sample>& log,
                               const std::function<Quaternion(Time)>& attitude,
                               const Quaternion& reference, double focal_um, Time from, Time to,
                               double neutral_x_um, double neutral_y_um) {
  std::vector<ImageShift> residuals;
  std::vector<ImageShift> turns;
  for (const LensPlant::Sample& sample : log) {
    // Both ends of the window count; if no sample falls inside, both RMS values are 0.
    if (sample.time < from || sample.time > to) {
      continue;
    }
    const ImageShift turn = TurnShift(reference, attitude(sample.time), focal_um);
    turns.push_back(turn);
    residuals.push_back(Residual(sample, turn, neutral_x_um, neutral_y_um));
  }
  return {.samples = residuals.size(),
          .residual_rms_um = SpreadOf(residuals),
          .uncompensated_rms_um = SpreadOf(turns)};
}

}  // namespace sim
