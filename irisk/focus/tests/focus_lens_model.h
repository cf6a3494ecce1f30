// A lens that blurs, for focus tests in a closed loop: a textured scene, a Gaussian blur whose
// width grows with the distance of the lens from its in-focus position, and the focus statistics of
// the blurred frame in a 3 x 3 grid of the engine's windows.
#pragma once

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "irisk/abi/fe_stats_elements.h"
#include "irisk/focus/tests/focus_stats_fixture.h"

namespace irisk::test {

inline constexpr int kWidth = 128, kHeight = 96;
inline constexpr double kSigma0 = 0.5, kSigmaPerCode = 0.1;

/// The blur of a lens at `lens` whose scene is in focus at `inFocus`.
inline double SigmaAt(int lens, int inFocus) {
  return kSigma0 + kSigmaPerCode * std::abs(lens - inFocus);
}

inline std::vector<double> Scene() {
  // Random 2 x 2 blocks: detail at every scale that the windows' filters see.
  std::mt19937 random(11);
  std::uniform_int_distribution<int> level(20, 235);
  std::vector<double> scene(kWidth * kHeight);
  for (int y = 0; y < kHeight; y += 2) {
    for (int x = 0; x < kWidth; x += 2) {
      const double v = level(random);
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          scene[(y + dy) * kWidth + x + dx] = v;
        }
      }
    }
  }
  return scene;
}

// The border rule of the judge's blur: reflection about the edge pixel.
inline int Reflect(int i, int n) {
  while (i < 0 || i >= n) {
    i = i < 0 ? -i : 2 * (n - 1) - i;
  }
  return i;
}

inline std::vector<double> Blur(const std::vector<double>& image, double sigma) {
  const int radius = static_cast<int>(std::ceil(4 * sigma));
  std::vector<double> kernel(2 * radius + 1);
  double sum = 0;
  for (int i = -radius; i <= radius; ++i) {
    kernel[i + radius] = std::exp(-0.5 * i * i / (sigma * sigma));
    sum += kernel[i + radius];
  }
  for (double& k : kernel) {
    k /= sum;
  }
  std::vector<double> rows(image.size()), out(image.size());
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      double v = 0;
      for (int i = -radius; i <= radius; ++i) {
        v += kernel[i + radius] * image[y * kWidth + Reflect(x + i, kWidth)];
      }
      rows[y * kWidth + x] = v;
    }
  }
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      double v = 0;
      for (int i = -radius; i <= radius; ++i) {
        v += kernel[i + radius] * rows[Reflect(y + i, kHeight) * kWidth + x];
      }
      out[y * kWidth + x] = v;
    }
  }
  return out;
}

// The statistics of a frame: a 3 x 3 grid of windows; filters 6 and 7 the energies of two low
// band-passes (differences of Gaussians an octave apart), whose focus curve is some tens of codes
// wide, as the lowest filters of the statistics bank give it.
inline void Measure(const std::vector<double>& frame, FocusStats* stats) {
  const std::vector<double> b6 = Blur(frame, 6), b12 = Blur(frame, 12), b24 = Blur(frame, 24);
  const int w = 32, h = 24;
  for (unsigned k = 0; k < 9; ++k) {
    const int x0 = 16 + 32 * static_cast<int>(k % 3), y0 = 12 + 24 * static_cast<int>(k / 3);
    double low = 0, high = 0;
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) {
        const int at = y * kWidth + x;
        low += (b12[at] - b24[at]) * (b12[at] - b24[at]);
        high += (b6[at] - b12[at]) * (b6[at] - b12[at]);
      }
    }
    _AF_Stat_Elem_Wexa record = {};
    record.secondSum[2] = static_cast<uint64_t>(16 * low);
    record.secondSum[3] = static_cast<uint64_t>(16 * high);
    stats->Window(k, w, h, record);
  }
}

}  // namespace irisk::test
