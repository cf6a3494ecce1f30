#include "lumo/motion/activity/spectra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace lumo::motion::activity {
namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(ActivitySpectra, AgreeWithADirectTransformOfTheWindowedSamples) {
  Window window;
  uint32_t state = 12345;
  for (size_t i = 0; i < kWindow; ++i) {
    state = state * 1664525u + 1013904223u;
    const double noise = (state >> 8) / 16777216.0 - 0.5;
    window.Push(static_cast<float>(-1 + 0.3 * std::cos(2 * kPi * 2.0 * i / 50.0) + 0.2 * noise));
  }
  Spectrum spectrum;
  ComputeSpectrum(window, spectrum);

  // The Hamming window over 256 samples, then the plain DFT.
  double samples[kWindow];
  for (size_t i = 0; i < kWindow; ++i) {
    const size_t mirrored = i < 128 ? i : 255 - i;
    double w = 0.54 - 0.46 * std::cos(mirrored * 2 * kPi / 255);
    if (i == 128) {
      w *= 0.54 - 0.46 * std::cos(3.1539125);
    }
    samples[i] = window.At(i) * w;
  }
  EXPECT_EQ(spectrum[0], 0.0f);
  for (size_t k = 1; k < kBins; ++k) {
    std::complex<double> sum;
    for (size_t i = 0; i < kWindow; ++i) {
      sum += samples[i] * std::polar(1.0, -2 * kPi * double(k * i) / kWindow);
    }
    // The transform's output is twice the DFT, and a bin is that over 32.
    const double expected = 2 * std::abs(sum) / 32;
    EXPECT_NEAR(spectrum[k], expected, 1e-4 + 1e-4 * expected) << "bin " << k;
  }
}

TEST(ActivitySpectra, TheHalfBandLowPassKeepsTheStepBandAndDropsTheTop) {
  for (const auto& [hz, gain] : {std::pair{3.0, 1.0}, {45.0, 0.0}}) {
    sChannel source{100};
    sChannel target{50};
    for (size_t i = 0; i < kWindow; ++i) {
      const float v = static_cast<float>(std::sin(2 * kPi * hz * i / 100.0));
      for (Window& axis : source.axis) {
        axis.Push(v);
      }
    }
    DecimateHalfBand(source, 0, target);
    ASSERT_EQ(target.count(), 128u);
    float peak = 0;
    for (size_t i = 40; i < target.count(); ++i) {  // past the unfiltered start
      peak = std::max(peak, std::fabs(target.axis[0].At(i)));
    }
    EXPECT_NEAR(peak, gain, 0.02) << hz << " Hz";
  }
}

TEST(ActivitySpectra, PeaksAreFoundInOrderWithTheirProminence) {
  Spectrum s = {};
  for (size_t k = 0; k < kBins; ++k) {
    s[k] = 0.05f;
  }
  // A strong peak at bin 20 (3.9 Hz at 50 Hz) and a weaker one at bin 10.
  const float shape[5] = {0.3f, 1.0f, 2.0f, 1.0f, 0.3f};
  for (int d = -2; d <= 2; ++d) {
    s[20 + d] = 2 * shape[d + 2];
    s[10 + d] = shape[d + 2];
  }
  sPeakList list;
  FindPeaks(s, {50, 0.4f, 12, 0.08f, 0.42f}, list);
  EXPECT_FLOAT_EQ(list.peaks[0].frequency, 20 * 50 / 256.0f);
  EXPECT_FLOAT_EQ(list.peaks[0].amplitude, 4.0f);
  EXPECT_FLOAT_EQ(list.peaks[1].frequency, 10 * 50 / 256.0f);
  EXPECT_GT(list.peaks[0].prominence, 0.9f);
  EXPECT_EQ(list.peaks[2].amplitude, 0.0f);
}

TEST(ActivitySpectra, ASideWalkNearTheTopEndsOnTheLastBin) {
  // The array is exactly one spectrum long, so a read past bin 127 is caught.
  Spectrum s;
  for (size_t k = 0; k < kBins; ++k) {
    s[k] = 10.0f - 0.01f * static_cast<float>(k);
  }
  s[124] = 20;
  for (const int peak : {122, 124, 126}) {
    const int side = SideWalk(s, peak, +1, 50);
    EXPECT_LE(peak + side, 127) << peak;
  }
  // A tail that falls evenly to the end: the side reaches the last bin itself, not the one
  // before it (at 50 Hz a side is no longer than three bins).
  for (size_t k = 0; k < kBins; ++k) {
    s[k] = 200.0f - static_cast<float>(k);
  }
  for (const int peak : {124, 125, 126}) {
    EXPECT_EQ(peak + SideWalk(s, peak, +1, 50), 127) << peak;
  }
}

}  // namespace
}  // namespace lumo::motion::activity
