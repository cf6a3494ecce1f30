// The pedometer's five low-passes, designed at first use: windowed-sinc filters of 64 taps at
// 50 Hz whose half-amplitude point lies 1 Hz above the step cadence they serve (3 to 5 Hz), with
// a Kaiser window that keeps the gain below 0.01 from 6 Hz on, scaled to unity gain at 0 Hz.

#include <cmath>

#include "lumo/motion/activity/pedometer.h"

namespace lumo::motion::activity {
namespace {

constexpr int kTaps = 64;
constexpr double kRate = 50;
constexpr double kBeta = 4.0;  // about 45 dB of stop band over a 2 Hz transition
constexpr double kPi = 3.14159265358979323846;
constexpr float kCadences[5] = {2.0f, 2.5f, 3.0f, 3.5f, 4.0f};

/// The modified Bessel function of the first kind and order 0, by its power series.
double BesselI0(double x) {
  double term = 1;
  double sum = 1;
  for (int k = 1; k < 30; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

void Design(float cadence, sStepFilter& filter) {
  const double cutoff = (cadence + 1.0) / kRate;  // cycles per sample
  double taps[kTaps / 2];
  double sum = 0;
  for (int k = 0; k < kTaps / 2; ++k) {
    // Tap k of the stored half lies (31.5 - k) samples from the centre.
    const double d = (kTaps - 1) / 2.0 - k;
    const double sinc = std::sin(2 * kPi * cutoff * d) / (kPi * d);
    const double r = d / ((kTaps - 1) / 2.0);
    const double window = BesselI0(kBeta * std::sqrt(1 - r * r)) / BesselI0(kBeta);
    taps[k] = sinc * window;
    sum += 2 * taps[k];
  }
  for (int k = 0; k < kTaps / 2; ++k) {
    filter.taps[k] = static_cast<float>(taps[k] / sum);
  }
  filter.cadence = cadence;
}

struct sBank {
  sStepFilter filters[5];
  sBank() {
    for (int i = 0; i < 5; ++i) {
      Design(kCadences[i], filters[i]);
    }
  }
};

}  // namespace

const sStepFilter* StepFilters() {
  static const sBank bank;
  return bank.filters;
}

}  // namespace lumo::motion::activity
