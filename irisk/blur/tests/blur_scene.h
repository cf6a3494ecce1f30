// Test scenes for the blur metric: a textured luma plane (random blocks of many sizes and greys,
// so that there are edges at every scale), a separable Gaussian blur with its kernel written out,
// and the pyramid that halves a level by 2 x 2 means.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace irisk::testing {

struct Plane {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> bytes;  // rows packed: the stride is the width

  uint8_t& at(uint32_t x, uint32_t y) { return bytes[size_t{y} * width + x]; }
  uint8_t at(uint32_t x, uint32_t y) const { return bytes[size_t{y} * width + x]; }
};

/// Blocks of 3 to 40 pixels at random places and greys, painted over one another: edges of every
/// contrast, at every spacing from a few pixels up.
inline Plane TexturedScene(uint32_t width, uint32_t height, uint32_t seed) {
  Plane p{width, height, std::vector<uint8_t>(size_t{width} * height, 128)};
  std::mt19937 random(seed);
  std::uniform_int_distribution<uint32_t> size(3, 40);
  std::uniform_int_distribution<uint32_t> grey(20, 235);
  const uint32_t blocks = width * height / 150;
  for (uint32_t b = 0; b < blocks; ++b) {
    const uint32_t w = size(random);
    const uint32_t h = size(random);
    const uint32_t x0 = std::uniform_int_distribution<uint32_t>(0, width - 1)(random);
    const uint32_t y0 = std::uniform_int_distribution<uint32_t>(0, height - 1)(random);
    const auto g = static_cast<uint8_t>(grey(random));
    for (uint32_t y = y0; y < std::min(height, y0 + h); ++y) {
      for (uint32_t x = x0; x < std::min(width, x0 + w); ++x) {
        p.at(x, y) = g;
      }
    }
  }
  return p;
}

/// The sampled Gaussian of standard deviation sigma, cut at four sigma and normalised; mirror
/// boundaries (the edge pixel repeated), rounded to the nearest byte.
inline Plane GaussianBlur(const Plane& in, double sigma) {
  if (sigma <= 0.0) {
    return in;
  }
  const int radius = static_cast<int>(std::ceil(4.0 * sigma));
  std::vector<double> kernel(2 * radius + 1);
  double total = 0.0;
  for (int i = -radius; i <= radius; ++i) {
    kernel[i + radius] = std::exp(-0.5 * i * i / (sigma * sigma));
    total += kernel[i + radius];
  }
  for (double& k : kernel) {
    k /= total;
  }
  const int w = static_cast<int>(in.width);
  const int h = static_cast<int>(in.height);
  const auto mirror = [](int i, int n) {
    while (i < 0 || i >= n) {
      i = i < 0 ? -i - 1 : 2 * n - i - 1;
    }
    return i;
  };
  std::vector<double> rows(size_t(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double s = 0.0;
      for (int i = -radius; i <= radius; ++i) {
        s += kernel[i + radius] * in.at(static_cast<uint32_t>(mirror(x + i, w)), y);
      }
      rows[size_t(y) * w + x] = s;
    }
  }
  Plane out{in.width, in.height, std::vector<uint8_t>(in.bytes.size())};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double s = 0.0;
      for (int i = -radius; i <= radius; ++i) {
        s += kernel[i + radius] * rows[size_t(mirror(y + i, h)) * w + x];
      }
      out.at(x, y) = static_cast<uint8_t>(std::clamp(std::lround(s), 0L, 255L));
    }
  }
  return out;
}

/// The next pyramid level: each pixel the rounded mean of a 2 x 2 block, the last row and column
/// repeated where the level has an odd size.
inline Plane Halve(const Plane& in) {
  Plane out{(in.width + 1) / 2, (in.height + 1) / 2, {}};
  out.bytes.resize(size_t{out.width} * out.height);
  for (uint32_t y = 0; y < out.height; ++y) {
    for (uint32_t x = 0; x < out.width; ++x) {
      const uint32_t x1 = std::min(2 * x + 1, in.width - 1);
      const uint32_t y1 = std::min(2 * y + 1, in.height - 1);
      const uint32_t sum =
          in.at(2 * x, 2 * y) + in.at(x1, 2 * y) + in.at(2 * x, y1) + in.at(x1, y1);
      out.at(x, y) = static_cast<uint8_t>((sum + 2) / 4);
    }
  }
  return out;
}

}  // namespace irisk::testing
