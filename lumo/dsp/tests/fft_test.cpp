// The real transforms judged against a direct DFT in double precision.

#include "lumo/dsp/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace lumo {
namespace {

/// Twice the forward DFT of `x`, packed as the transforms pack it.
std::vector<sFftBin> TwiceDft(const std::vector<float>& x) {
  const size_t n = x.size();
  std::vector<sFftBin> bins(n / 2);
  auto bin = [&](size_t k, double& re, double& im) {
    re = im = 0;
    for (size_t t = 0; t < n; ++t) {
      const double angle = -2 * M_PI * static_cast<double>(k * t % n) / n;
      re += x[t] * std::cos(angle);
      im += x[t] * std::sin(angle);
    }
  };
  for (size_t k = 1; k < n / 2; ++k) {
    double re, im;
    bin(k, re, im);
    bins[k] = {static_cast<float>(2 * re), static_cast<float>(2 * im)};
  }
  double dc, unused, nyquist;
  bin(0, dc, unused);
  bin(n / 2, nyquist, unused);
  bins[0] = {static_cast<float>(2 * dc), static_cast<float>(2 * nyquist)};
  return bins;
}

void ExpectMatchesDft(const std::vector<float>& x, const std::vector<sFftBin>& got) {
  const std::vector<sFftBin> want = TwiceDft(x);
  double energy = 0;
  for (float v : x) {
    energy += v * v;
  }
  // Rounding grows with the signal's size and the log of the length.
  const double tolerance = 1e-5 * std::sqrt(energy * x.size()) + 1e-6;
  for (size_t k = 0; k < want.size(); ++k) {
    ASSERT_NEAR(got[k].re, want[k].re, tolerance) << "bin " << k;
    ASSERT_NEAR(got[k].im, want[k].im, tolerance) << "bin " << k;
  }
}

void Transform(size_t n, const float* in, sFftBin* out) {
  if (n == 256) {
    fft_real_256(in, out);
  } else {
    fft_real_512(in, out);
  }
}

TEST(LumoFft, RandomSignalsAgreeWithTwiceTheDirectTransform) {
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0.0f, 1000.0f);
  for (size_t n : {256u, 512u}) {
    for (int trial = 0; trial < 5; ++trial) {
      std::vector<float> x(n);
      for (float& v : x) {
        v = noise(random);
      }
      std::vector<sFftBin> out(n / 2);
      Transform(n, x.data(), out.data());
      ExpectMatchesDft(x, out);
    }
  }
}

TEST(LumoFft, WorksInPlace) {
  std::vector<float> x(512);
  for (size_t t = 0; t < x.size(); ++t) {
    x[t] = std::sin(0.3 * t) + 0.25f * std::cos(2.1 * t + 1);
  }
  std::vector<float> buffer = x;
  fft_real_512(buffer.data(), reinterpret_cast<sFftBin*>(buffer.data()));
  ExpectMatchesDft(x, std::vector<sFftBin>(reinterpret_cast<sFftBin*>(buffer.data()),
                                           reinterpret_cast<sFftBin*>(buffer.data()) + 256));
}

TEST(LumoFft, ImpulseAndConstantGiveFlatAndSingleBins) {
  std::vector<float> impulse(256, 0.0f);
  impulse[0] = 1.0f;
  std::vector<sFftBin> out(128);
  fft_real_256(impulse.data(), out.data());
  EXPECT_FLOAT_EQ(out[0].re, 2.0f);
  EXPECT_FLOAT_EQ(out[0].im, 2.0f);
  for (size_t k = 1; k < out.size(); ++k) {
    EXPECT_NEAR(out[k].re, 2.0f, 1e-6);
    EXPECT_NEAR(out[k].im, 0.0f, 1e-6);
  }

  std::vector<float> ones(512, 1.0f);
  std::vector<sFftBin> bins(256);
  fft_real_512(ones.data(), bins.data());
  EXPECT_FLOAT_EQ(bins[0].re, 1024.0f);
  EXPECT_FLOAT_EQ(bins[0].im, 0.0f);
  for (size_t k = 1; k < bins.size(); ++k) {
    EXPECT_NEAR(bins[k].re, 0.0f, 1e-4);
    EXPECT_NEAR(bins[k].im, 0.0f, 1e-4);
  }
}

}  // namespace
}  // namespace lumo
