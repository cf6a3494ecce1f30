/*
 * Turns a grid of surface reflectances and an illuminant into the light rate at each site of an
 * RGGB mosaic. The constructor does the conversion with a single colour matrix, and the chart and
 * picture factories only fill the reflectances and hand them over. Blurring works from a kept
 * sharp copy, so the radiance can be rebuilt whenever the focus or the filter array changes.
 * Brightness steps are stored apart and looked up by frame; they never alter the stored radiance.
 */
#include "sim/devices/sensor/scene.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "sim/core/error.h"
#include "sim/devices/sensor/picture_file.h"

namespace sim {
namespace {

Rgb Times(const Matrix3& m, const Rgb& v) {
  Rgb out{};
  for (unsigned r = 0; r < 3; ++r) {
    out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2];
  }
  return out;
}

Matrix3 Times(const Matrix3& a, const Matrix3& b) {
  Matrix3 out{};
  for (unsigned r = 0; r < 3; ++r) {
    for (unsigned c = 0; c < 3; ++c) {
      out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
    }
  }
  return out;
}

// Divides by the determinant unchecked, so the matrix must not be singular.
Matrix3 Inverse(const Matrix3& m) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Matrix3 out{};
  for (unsigned r = 0; r < 3; ++r) {
    for (unsigned c = 0; c < 3; ++c) {
      // The cofactor of (c, r), for the transpose.
      const unsigned r0 = (c + 1) % 3, r1 = (c + 2) % 3, c0 = (r + 1) % 3, c1 = (r + 2) % 3;
      // Taking the indices cyclically gives each cofactor its sign without a separate factor: for
      // r = 0, c = 1 this is m[2][1] * m[0][2] - m[2][2] * m[0][1], already negated.
      out[r][c] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
    }
  }
  return out;
}

/// An illuminant's white at luminance 1.
Rgb WhiteXyz(Illuminant illuminant) {
  const IlluminantInfo& info = Scene::Info(illuminant);
  return {info.x / info.y, 1.0, (1.0 - info.x - info.y) / info.y};
}

/// From a reflectance to the camera's channels under the illuminant, in one matrix.
Matrix3 CameraMatrix(Illuminant illuminant) {
  const Rgb from = Times(kBradford, WhiteXyz(Illuminant::kD65));
  const Rgb to = Times(kBradford, WhiteXyz(illuminant));
  Matrix3 scale{};
  for (unsigned k = 0; k < 3; ++k) {
    scale[k][k] = to[k] / from[k];
  }
  // Scaling happens in Bradford's cone space, then the inverse returns to XYZ. For D65 the scale
  // is 1 throughout, so this is the identity but for rounding.
  const Matrix3 adapt = Times(Inverse(kBradford), Times(scale, kBradford));
  Matrix3 sensitivity{};
  for (unsigned k = 0; k < 3; ++k) {
    sensitivity[k][k] = kSensitivity[k];
  }
  // Applied right to left: reflectance to XYZ, adaptation, back to linear RGB, crosstalk,
  // sensitivity. Under D65 white comes out as about (0.62, 1.0, 0.78), because the crosstalk rows
  // sum to 1.
  return Times(Times(sensitivity, Times(kCrosstalk, Inverse(kRgbToXyz))), Times(adapt, kRgbToXyz));
}

// Reads "0.5" or "1/16" (0.0625). Only the first slash splits, so "1/2/4" fails on the part "2/4".
// The range is left to SetBrightnessSteps.
double ParseFactor(std::string_view text) {
  const auto number = [&text](std::string_view part) {
    double value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // from_chars stops at the first character it can't use, so the end is compared too; it also
    // accepts "inf" and "nan", which isfinite turns away.
    if (error != std::errc() || end != part.data() + part.size() || !std::isfinite(value)) {
      Fail("brightness step '{}': '{}' is not a number", text, part);
    }
    return value;
  };
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) {
    return number(text);
  }
  const double denominator = number(text.substr(slash + 1));
  if (denominator == 0) {
    Fail("brightness step '{}' divides by 0", text);
  }
  return number(text.substr(0, slash)) / denominator;
}

// In plane sites. Just below this limit the three taps are about 0.32, 0.36, 0.32; a much larger
// sigma would push the centre below its neighbours and, past 1, below zero.
constexpr double kNarrowSigma = 0.8;

/// Blurs one colour plane of the mosaic, the sites (x0 + 2i, y0 + 2j), by a Gaussian of `sigma`
/// of the plane's sites, one direction and then the other, from `sharp` into `out`.
void BlurPlane(const std::vector<float>& sharp, std::vector<float>& out, uint32_t width,
               uint32_t height, uint32_t x0, uint32_t y0, double sigma) {
  // Rounds up for the even plane: a width of 5 has 3 columns from x0 = 0 and 2 from x0 = 1. x0 and
  // y0 must lie inside the picture, or the plane is empty and the clamp below has no valid range.
  const uint32_t columns = (width - x0 + 1) / 2, rows = (height - y0 + 1) / 2;
  // A Gaussian sampled at fewer than some 1.6 sites loses spread, so a narrow one is the three
  // taps (a, 1 - 2a, a) of the same variance, 2a.
  const int radius = sigma < kNarrowSigma ? 1 : static_cast<int>(std::ceil(3 * sigma));
  std::vector<float> taps(static_cast<size_t>(2 * radius + 1));
  if (sigma < kNarrowSigma) {
    taps = {static_cast<float>(sigma * sigma / 2), static_cast<float>(1 - sigma * sigma),
            static_cast<float>(sigma * sigma / 2)};
  } else {
    double total = 0;
    for (int k = -radius; k <= radius; ++k) {
      total += taps[static_cast<size_t>(k + radius)] =
          static_cast<float>(std::exp(-0.5 * k * k / (sigma * sigma)));
    }
    for (float& tap : taps) {
      // Taps summing to 1 keep an evenly lit area at its level.
      tap = static_cast<float>(tap / total);
    }
  }
  const auto at = [&](uint32_t i, uint32_t j) { return size_t{y0 + 2 * j} * width + x0 + 2 * i; };
  // Signed 64-bit, so that a tap left of or above the plane goes negative and is clamped to the
  // first site instead of wrapping round.
  const auto clamped = [](int64_t v, uint32_t n) {
    return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, int64_t{n} - 1));
  };
  // Holds this plane alone, packed without gaps. The second pass reads from here and writes only
  // the plane's own sites of `out`, so the four planes can share one output.
  std::vector<float> across(size_t{columns} * rows);
  for (uint32_t j = 0; j < rows; ++j) {
    for (uint32_t i = 0; i < columns; ++i) {
      float sum = 0;
      for (int k = -radius; k <= radius; ++k) {
        sum +=
            taps[static_cast<size_t>(k + radius)] * sharp[at(clamped(int64_t{i} + k, columns), j)];
      }
      across[size_t{j} * columns + i] = sum;
    }
  }
  for (uint32_t j = 0; j < rows; ++j) {
    for (uint32_t i = 0; i < columns; ++i) {
      float sum = 0;
      for (int k = -radius; k <= radius; ++k) {
        sum += taps[static_cast<size_t>(k + radius)] *
               across[size_t{clamped(int64_t{j} + k, rows)} * columns + i];
      }
      out[at(i, j)] = sum;
    }
  }
}

}  // namespace

// radiance_ takes its size from reflectance_, not from the parameter, which has been moved from by
// then; this relies on reflectance_ being declared first.
Scene::Scene(uint32_t width, uint32_t height, std::vector<Rgb> reflectance, Illuminant illuminant)
    : width_(width),
      height_(height),
      reflectance_(std::move(reflectance)),
      illuminant_(illuminant),
      radiance_(reflectance_.size()) {
  if (width == 0 || height == 0 || reflectance_.size() != size_t{width} * height) {
    Fail("a scene of {} x {} cannot hold {} reflectances", width, height, reflectance_.size());
  }
  const Matrix3 camera = CameraMatrix(illuminant);
  // RGGB: red on even rows at even columns, blue on odd rows at odd columns.
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // The parities add up to the channel index: (0, 0) gives 0 for red, either mixed pair gives
      // 1 for green, and (1, 1) gives 2 for blue.
      const unsigned channel = (y % 2) + (x % 2);
      const size_t site = size_t{y} * width + x;
      const Rgb& surface = reflectance_[site];
      const double answer = camera[channel][0] * surface[0] + camera[channel][1] * surface[1] +
                            camera[channel][2] * surface[2];
      radiance_[site] = static_cast<float>(kWhiteRate * std::max(0.0, answer));
    }
  }
}

const IlluminantInfo& Scene::Info(Illuminant illuminant) {
  for (const IlluminantInfo& info : kIlluminants) {
    if (info.id == illuminant) {
      return info;
    }
  }
  // No return follows, so this relies on Fail not coming back.
  Fail("no such illuminant");
}

// The match is exact, case included. The message spells out the names, so it has to change along
// with kIlluminants.
Illuminant Scene::IlluminantNamed(std::string_view name) {
  for (const IlluminantInfo& info : kIlluminants) {
    if (name == info.name) {
      return info.id;
    }
  }
  Fail("no illuminant is called '{}'; there are A, D65, F2 and P4000", name);
}

// Uses the same matrix and clamp as the constructor, but gives all three channels for one surface
// and leaves out kWhiteRate. The matrix is rebuilt on each call.
Rgb Scene::CameraResponse(const Rgb& reflectance, Illuminant illuminant) {
  Rgb answer = Times(CameraMatrix(illuminant), reflectance);
  for (double& channel : answer) {
    channel = std::max(0.0, channel);
  }
  return answer;
}

// `patch` must be below kChartColumns * kChartRows. Each cell ends where the next begins, even
// when the size doesn't divide evenly: at 100 x 80, patch 7 has the cell x 16 to 33, y 20 to 40,
// and with margins of 3 becomes {19, 23, 11, 14}.
SceneRect Scene::ChartPatchRect(unsigned patch, uint32_t width, uint32_t height) {
  const uint32_t column = patch % kChartColumns, row = patch / kChartColumns;
  const uint32_t x0 = column * width / kChartColumns, x1 = (column + 1) * width / kChartColumns;
  const uint32_t y0 = row * height / kChartRows, y1 = (row + 1) * height / kChartRows;
  const auto margin = [](uint32_t size) {
    return static_cast<uint32_t>(std::lround(size * kChartMargin));
  };
  return {x0 + margin(x1 - x0), y0 + margin(y1 - y0), x1 - x0 - 2 * margin(x1 - x0),
          y1 - y0 - 2 * margin(y1 - y0)};
}

Scene Scene::Chart(uint32_t width, uint32_t height, Illuminant illuminant) {
  // A cell of 4 sites has a margin of lround(0.6) = 1, which leaves a patch 2 sites wide.
  if (width < kChartColumns * 4 || height < kChartRows * 4) {
    Fail("a chart needs at least {} x {} sites, not {} x {}", kChartColumns * 4, kChartRows * 4,
         width, height);
  }
  std::vector<Rgb> reflectance(size_t{width} * height,
                               Rgb{kChartSurround, kChartSurround, kChartSurround});
  for (unsigned patch = 0; patch < std::size(kChartPatches); ++patch) {
    const SceneRect rect = ChartPatchRect(patch, width, height);
    for (uint32_t y = rect.y; y < rect.y + rect.height; ++y) {
      std::fill_n(reflectance.begin() + static_cast<ptrdiff_t>(size_t{y} * width + rect.x),
                  rect.width, kChartPatches[patch].reflectance);
    }
  }
  return Scene(width, height, std::move(reflectance), illuminant);
}

Scene Scene::Picture(const std::string& path, uint32_t width, uint32_t height,
                     Illuminant illuminant) {
  const PictureFile picture = ReadPicture(path, width, height);
  std::vector<Rgb> reflectance(size_t{width} * height);
  for (size_t site = 0; site < reflectance.size(); ++site) {
    for (unsigned k = 0; k < 3; ++k) {
      // Three interleaved values per site. The cast forces a floating-point division: 51 of 255
      // becomes 0.2, not 0.
      reflectance[site][k] = picture.rgb[3 * site + k] / static_cast<double>(picture.full_scale);
    }
  }
  return Scene(width, height, std::move(reflectance), illuminant);
}

void Scene::SetBrightnessSteps(std::vector<BrightnessStep> steps) {
  for (size_t n = 0; n < steps.size(); ++n) {
    // Written as a negated range so that NaN is refused as well.
    if (!(steps[n].factor >= kLeastBrightness && steps[n].factor <= kMostBrightness)) {
      Fail("a brightness step of x{:g} is outside x1/16 to x16", steps[n].factor);
    }
    // Brightness stops at the first later step, so it needs this order; equal frames are refused
    // too.
    if (n > 0 && steps[n].frame <= steps[n - 1].frame) {
      Fail("brightness steps come in increasing frames; frame {} follows frame {}", steps[n].frame,
           steps[n - 1].frame);
    }
  }
  // Reached only once every step has passed. An empty list is accepted and restores brightness 1.
  steps_ = std::move(steps);
}

// "10:2,20:1/4" gives {10, 2} and {20, 0.25}. A trailing comma adds nothing, but an empty step
// between commas fails for want of a colon. Order and range are checked by SetBrightnessSteps, not
// here.
std::vector<BrightnessStep> Scene::ParseBrightnessSteps(std::string_view text) {
  std::vector<BrightnessStep> steps;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view step = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const size_t colon = step.find(':');
    if (colon == std::string_view::npos) {
      Fail("brightness step '{}' is not FRAME:FACTOR", step);
    }
    uint32_t frame = 0;
    const std::string_view number = step.substr(0, colon);
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), frame);
    if (error != std::errc() || end != number.data() + number.size()) {
      Fail("brightness step '{}': '{}' is not a frame number", step, number);
    }
    steps.push_back({frame, ParseFactor(step.substr(colon + 1))});
  }
  if (steps.empty()) {
    Fail("no brightness steps are given");
  }
  return steps;
}

// Recomputes from the reflectances with the green row at every site, so calling it again changes
// nothing.
void Scene::Monochrome() {
  const Matrix3 camera = CameraMatrix(illuminant_);
  for (size_t site = 0; site < reflectance_.size(); ++site) {
    const Rgb& surface = reflectance_[site];
    const double answer =
        camera[1][0] * surface[0] + camera[1][1] * surface[1] + camera[1][2] * surface[2];
    radiance_[site] = static_cast<float>(kWhiteRate * std::max(0.0, answer));
  }
  // A kept sharp copy still holds the mosaic's values and must be replaced before blurring again.
  // defocus_ is cleared first because Defocus returns early when the diameter is unchanged.
  if (!sharp_.empty()) {
    sharp_ = radiance_;
    const double diameter = defocus_;
    defocus_ = 0;
    Defocus(diameter);
  }
}

// Each blur starts from sharp_, so successive calls replace one another and don't add up.
void Scene::Defocus(double diameter) {
  if (!(diameter >= 0) || std::isinf(diameter)) {
    Fail("a blur of {} sites", diameter);
  }
  if (diameter == defocus_) {
    return;
  }
  if (sharp_.empty()) {
    sharp_ = radiance_;
  }
  defocus_ = diameter;
  // A plane's sites are two of the scene's apart.
  const double sigma = diameter / 4 / 2;
  // Below this, a diameter under 0.8, the centre tap would exceed 0.99, so the sharp radiance is
  // restored as it is.
  if (sigma < 0.1) {
    radiance_ = sharp_;
    return;
  }
  // A scene one site high or wide has no odd plane on that axis; the limit keeps BlurPlane from
  // being given an empty one.
  for (uint32_t y0 = 0; y0 < std::min(2u, height_); ++y0) {
    for (uint32_t x0 = 0; x0 < std::min(2u, width_); ++x0) {
      BlurPlane(sharp_, radiance_, width_, height_, x0, y0, sigma);
    }
  }
}

// The last step at or before `frame` holds. With steps {10, 2} and {20, 0.25}, frame 9 gives 1,
// frames 10 to 19 give 2, and frame 20 onwards gives 0.25.
double Scene::Brightness(uint32_t frame) const {
  double factor = 1;
  for (const BrightnessStep& step : steps_) {
    if (step.frame > frame) {
      break;
    }
    factor = step.factor;
  }
  return factor;
}

}  // namespace sim
