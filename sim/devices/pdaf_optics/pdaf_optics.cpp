/*
 * Makes a left and a right pupil image and derives from them either a map of disparities or the
 * words of a focus-engine plane. The images come from a scene of waves, evaluated exactly, or from
 * a sampled picture, interpolated; both ways move each image by half the disparity, in opposite
 * directions. Measure and RenderAfePlane see only the resulting PupilImages, so either source can
 * feed them. Random numbers come from generators seeded by the caller, so the order of the draws
 * is part of the result.
 */
#include "sim/devices/pdaf_optics/pdaf_optics.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace sim {

PdafScene PdafScene::Textured(uint32_t seed, double level, double amplitude, int count) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> period(6, 40);
  std::uniform_real_distribution<double> angle(-std::numbers::pi / 3, std::numbers::pi / 3);
  std::uniform_real_distribution<double> phase(0, 2 * std::numbers::pi);
  PdafScene scene{level, {}};
  for (int n = 0; n < count; ++n) {
    // Each wave draws its period, then its angle, then its phase; another order would give a
    // different scene for the same seed.
    const double f = 1 / period(random);
    const double a = angle(random);  // mostly across the rows, where the disparity lies
    // Within 60 degrees the cosine is at least 0.5, so even a wave of period 40 repeats within 80
    // pixels along a row.
    scene.waves.push_back({f * std::cos(a), f * std::sin(a), phase(random), amplitude});
  }
  return scene;
}

PdafScene PdafScene::Blurred(double sigma) const {
  PdafScene blurred = *this;
  for (Wave& w : blurred.waves) {
    const double f2 = w.fx * w.fx + w.fy * w.fy;
    // Only the waves fade, the mean level stays. With sigma 1 and a period of 10 pixels, f2 is
    // 0.01 and the factor about 0.82, so an amplitude of 220 becomes about 181.
    w.amplitude *= std::exp(-2 * std::numbers::pi * std::numbers::pi * sigma * sigma * f2);
  }
  return blurred;
}

double PdafScene::At(double x, double y) const {
  double value = level;
  for (const Wave& w : waves) {
    value += w.amplitude * std::sin(2 * std::numbers::pi * (w.fx * x + w.fy * y) + w.phase);
  }
  return value;
}

double PdafOptics::Disparity() const {
  return in_focus_disparity + disparity_per_step * (focus_position - lens_position);
}

// Blur is the same on both sides of focus; only the sign of the disparity tells which way the lens
// is off.
double PdafOptics::Blur() const { return blur_per_step * std::abs(focus_position - lens_position); }

PupilImages RenderPupilImages(const PdafScene& scene, const PdafOptics& optics, uint32_t width,
                              uint32_t height, double noise_sigma, uint32_t seed) {
  PupilImages images{width, height, {}, {}};
  images.left.resize(size_t{width} * height);
  images.right.resize(size_t{width} * height);
  std::mt19937 random(seed);
  // The distribution needs a positive sigma, so 1 stands in when there is no noise; sample then
  // never draws from it.
  std::normal_distribution<double> noise(0, noise_sigma > 0 ? noise_sigma : 1);
  const double half = optics.Disparity() / 2;
  const PdafScene blurred = scene.Blurred(optics.Blur());
  const auto sample = [&](double value) {
    if (noise_sigma > 0) {
      value += noise(random);
    }
    return static_cast<float>(std::clamp(value, 0.0, 4095.0));
  };
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const size_t at = size_t{y} * width + x;
      // With a disparity of 4, left reads the scene at x + 2 and right at x - 2, so right(x + 4)
      // equals left(x) before noise and clamping.
      images.left[at] = sample(blurred.At(x + half, y));
      images.right[at] = sample(blurred.At(x - half, y));
    }
  }
  return images;
}

PupilImages SplitPupilImages(const std::vector<float>& seen, const PdafOptics& optics,
                             uint32_t width, uint32_t height) {
  PupilImages images{width, height, {}, {}};
  images.left.resize(size_t{width} * height);
  images.right.resize(size_t{width} * height);
  if (width == 0) {
    return images;
  }
  const double half = optics.Disparity() / 2;
  for (uint32_t y = 0; y < height; ++y) {
    const float* row = seen.data() + size_t{y} * width;
    const auto at = [&](double u) {
      // Clamping holds the end samples for positions outside the row, and makes the cast below a
      // floor, since u is no longer negative.
      u = std::clamp(u, 0.0, static_cast<double>(width - 1));
      const auto i = static_cast<uint32_t>(u);
      const double f = u - i;
      // The last column is its own neighbour, so nothing is read past the row. Between samples 10
      // and 20, f = 0.25 gives 12.5.
      const double next = i + 1 < width ? row[i + 1] : row[i];
      return static_cast<float>(row[i] + f * (next - row[i]));
    };
    for (uint32_t x = 0; x < width; ++x) {
      images.left[size_t{y} * width + x] = at(x + half);
      images.right[size_t{y} * width + x] = at(x - half);
    }
  }
  return images;
}

// On false, `disparity` is left as it was. The caller must keep the block itself inside the image;
// only the columns need an extra margin, as the trial shifts run along the rows. With the default
// sizes the first column of sites starts at 0, less than the search of 12, and so never has a
// measurement.
bool ShiftMapUnit::MeasureSite(const PupilImages& images, uint32_t x0, uint32_t y0,
                               double& disparity) const {
  // The block's mean and variance decide whether it has texture to match.
  double sum = 0;
  double sum_sq = 0;
  for (uint32_t y = y0; y < y0 + site_height; ++y) {
    for (uint32_t x = x0; x < x0 + site_width; ++x) {
      sum += images.Left(x, y);
      sum_sq += double{images.Left(x, y)} * images.Left(x, y);
    }
  }
  const double n = static_cast<double>(site_width) * site_height;
  // Variance as the mean of the squares less the square of the mean; the default floor of 400 is a
  // standard deviation of 20 levels.
  if (sum_sq / n - (sum / n) * (sum / n) < min_variance) {
    return false;
  }
  // Every trial block must lie in the image, or a site at the edge could find its best match
  // among the few shifts that remain.
  if (int64_t{x0} < search || int64_t{x0} + site_width + search > images.width) {
    return false;
  }
  // Index k stands for the shift k - search: with a search of 12 there are 25 entries, and index
  // 12 is no shift.
  std::vector<double> error(2 * search + 1, 0);
  for (int s = -search; s <= search; ++s) {
    double e = 0;
    for (uint32_t y = y0; y < y0 + site_height; ++y) {
      for (uint32_t x = x0; x < x0 + site_width; ++x) {
        const double d = double{images.Left(x, y)} - images.Right(static_cast<uint32_t>(x + s), y);
        e += d * d;
      }
    }
    error[s + search] = e;
  }
  int best = -1;
  for (int k = 0; k < 2 * search + 1; ++k) {
    // The strict comparison keeps the first, most negative shift when errors tie.
    if (best < 0 || error[k] < error[best]) {
      best = k;
    }
  }
  // This also guarantees that both neighbours read below exist.
  if (best <= 0 || best >= 2 * search) {
    return false;  // no minimum inside the search
  }
  const double before = error[best - 1];
  const double at = error[best];
  const double after = error[best + 1];
  const double curvature = before - 2 * at + after;
  // The parabola's lowest point relative to `best`, within half a step of it. Errors 9, 1, 5 give
  // a curvature of 12 and a vertex of 4 / 24, about 0.17.
  const double vertex = curvature > 0 ? (before - after) / (2 * curvature) : 0;
  disparity = (best - search) + vertex;
  return true;
}

ShiftMapUnit::Map ShiftMapUnit::Measure(const PupilImages& images) const {
  Map map;
  // Whole sites only: a width of 250 gives 15 sites of 16, and the last 10 columns go unmeasured.
  map.width = images.width / site_width;
  map.height = images.height / site_height;
  // Filled with the marker, so a site that fails is simply skipped.
  map.samples.assign(size_t{map.width} * map.height, kNoMeasurement);
  for (uint32_t j = 0; j < map.height; ++j) {
    for (uint32_t i = 0; i < map.width; ++i) {
      double d = 0;
      if (!MeasureSite(images, i * site_width, j * site_height, d)) {
        continue;
      }
      // A larger disparity gives a smaller sample: with bias and scale both 2048, d = 1 gives
      // 2032. The clamp must precede the cast, which is undefined for a value out of range.
      const double v = std::round(bias - d * 32768.0 / scale);
      uint16_t sample = static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
      if (sample == kNoMeasurement) {
        sample = kNoMeasurement - 1;  // a measurement never reads as a missing one
      }
      map.samples[size_t{j} * map.width + i] = sample;
    }
  }
  return map;
}

namespace {

constexpr uint16_t kPhaseSumsOnly = 1;   // flag bit 0
constexpr uint16_t kBrightnessOnly = 4;  // flag bit 2
constexpr int32_t kGradientLimit = 4095;
constexpr int32_t kMinGradient = 32;  // at the finest class, 1 level a pixel
constexpr uint32_t kFullConfidence = 4095;

// The gain of each gradient class; the classes written, from the finest.
constexpr int32_t kClassGain[8] = {2, 2, 2, 4, 8, 16, 32, 32};
constexpr uint32_t kClassesWritten[] = {6, 5, 4, 3, 2};

struct Gradient {
  uint32_t grad_class;
  int32_t grad;
};

// The finest class that holds `slope` (levels a pixel) within the gradient's 13 bits.
Gradient Amplified(double slope) {
  // Gains fall along the list, so the first fit is the most precise: slope 100 gives 3200 in class
  // 6, while slope 200 would give 6400 there and becomes 3200 in class 5. Class 2 takes whatever
  // is left, clamped.
  for (const uint32_t c : kClassesWritten) {
    const double g = std::round(kClassGain[c] * slope);
    if (std::abs(g) <= kGradientLimit || c == 2) {
      return {c,
              static_cast<int32_t>(std::clamp(g, -double{kGradientLimit}, double{kGradientLimit}))};
    }
  }
  return {2, 0};
}

// Puts a signed value above three low bits; `low` must stay below 8. The cast to unsigned keeps
// the two's complement pattern and the last one cuts it to 16 bits: -1 with low 4 gives 0xFFFC.
uint16_t Field13(int32_t value, uint32_t low) {
  return static_cast<uint16_t>(static_cast<uint32_t>(value) << 3 | low);
}

}  // namespace

AfePlane RenderAfePlane(const PupilImages& images, uint32_t lag, double pitch, uint16_t flat_level,
                        uint32_t first_kind) {
  const uint32_t rows = images.height;
  const uint32_t width = images.width;
  AfePlane plane{width, 2 * rows, {}};
  // The zeros matter: words 1 and 2 of the lower cells are never written below.
  plane.words.assign(size_t{plane.lines} * width * 4, 0);
  const auto cell = [&](uint32_t line, uint32_t x) {
    return plane.words.data() + (size_t{line} * width + x) * 4;
  };
  const auto level = [](float value) {
    return static_cast<int32_t>(std::lround(std::clamp(value, 0.0f, 4095.0f)));
  };
  std::vector<int32_t> even(width), odd(width), mean(width);
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t x = 0; x < width; ++x) {
      even[x] = level(images.Right(x, r));
      odd[x] = level(images.Left(x, r));
      mean[x] = (even[x] + odd[x]) / 2;
    }
    const uint32_t upper = r <= lag ? r : 2 * r - lag;
    const uint32_t lower = 2 * r + lag + 1 < rows + r ? 2 * r + lag + 1 : rows + r;
    for (uint32_t x = 0; x < width; ++x) {
      const bool is_even = ((x + first_kind) & 1) == 0;
      const int32_t pixel = is_even ? even[x] : odd[x];
      // The mean is cut to a whole number, yet each kind gives it back exactly: for even 100 and
      // odd 105 it is 102, with differences of 2 and 3.
      const int32_t diff = is_even ? mean[x] - pixel : pixel - mean[x];
      // The brightness gradient across the site's neighbours on the line.
      const uint32_t from = x > 0 ? x - 1 : x;
      const uint32_t to = x + 1 < width ? x + 1 : x;
      // Three sites inside a line, two at its ends, one when the line has a single site, which
      // then gets slope 0.
      const uint32_t spanned = to - from + 1;
      const double slope =
          spanned > 1 && pitch > 0 ? (mean[to] - mean[from]) / (pitch * (to - from)) : 0.0;
      const Gradient g = Amplified(slope);
      const bool clipped = even[x] == 0 || even[x] == 4095 || odd[x] == 0 || odd[x] == 4095;
      uint16_t flags = 0;
      // Clipping is tested first, so a clipped pair is marked for brightness only even where its
      // gradient is weak too.
      if (clipped) {
        flags = kBrightnessOnly;
      } else if (std::abs(std::round(kClassGain[6] * slope)) < kMinGradient) {
        flags = kPhaseSumsOnly;
      }
      uint16_t* h = cell(upper, x);
      h[0] = Field13(diff, flags);
      h[1] = Field13(g.grad, g.grad_class);
      // The count code sits in the low bits and the confidence from bit 4 up: 2 and 4095 give
      // 0xFFF2.
      h[2] = static_cast<uint16_t>((spanned - 1) | kFullConfidence << 4);
      h[3] = static_cast<uint16_t>(pixel);
      uint16_t* v = cell(lower, x);
      v[0] = kBrightnessOnly;
      v[3] = flat_level;
    }
  }
  return plane;
}

}  // namespace sim
