// What a sensor looks at: a picture of surfaces, their reflectance in three linear channels, lit
// by an illuminant, at a brightness that may step during a run.
//
// A reflectance is a linear RGB triple in the sRGB primaries, 0 to 1, white (1, 1, 1) being a
// perfect white surface in daylight (D65). Under another illuminant a surface gives the stimulus
//   XYZ = Adapt(M_rgb_to_xyz x rgb),
// M_rgb_to_xyz being the sRGB matrix of IEC 61966-2-1 (kRgbToXyz) and Adapt the Bradford
// von Kries transform from D65 to the illuminant's white (kBradford), every white scaled to
// luminance Y = 1. The illuminants' whites are their CIE 1931 (2 degree) chromaticities, from the
// CIE's tables of standard illuminants (CIE 15, colorimetry):
//   A    x 0.44757  y 0.40745   2856 K (tungsten)
//   D65  x 0.31271  y 0.32902   6504 K (daylight)
//   F2   x 0.37208  y 0.37529   4230 K (cool white fluorescent)
// and a Planckian radiator at 4000 K by Planck's law against the same observer (10 nm steps):
//   P4000 x 0.38049 y 0.37687   4000 K
// The sensor's colour channels answer to a stimulus with
//   camera = diag(kSensitivity) x kCrosstalk x M_xyz_to_rgb x XYZ,
// negative answers counting as 0: a colour filter's leaks between neighbours (kCrosstalk, rows
// summing to 1) and each channel's sensitivity, both ours. A white surface at brightness 1 gives
// kWhiteRate DN a second at 1x in the green channel under every illuminant scaled so; the red
// and blue channels then differ by illuminant, which is what white balance has to undo.
//
// A picture file (any still or film that the platform's media libraries read; a film gives its
// first frame) is scaled to the sensor's size, and its 8- or 16-bit values, over their full
// scale, are taken as linear reflectances as they stand.
//
// The chart: six columns and four rows of square-cornered patches on a dark grey surround
// (reflectance kChartSurround). Each cell is a sixth of the width and a quarter of the height;
// its patch is the cell less kChartMargin of the cell's size on each side. Rows 0-2 hold the
// colour patches of kChartPatches in order, row 3 the six greys, lightest first.
//
// A monochrome array has no filters: each of its sites answers to a surface as the green channel,
// the one nearest the luminance, does.
//
// A lens out of focus spreads each point of the scene over a blur circle. Defocus blurs the
// radiance by the Gaussian of the same spread as a uniform disc of diameter c (sigma = c / 4 in
// each direction), each colour of the mosaic apart, since a site of one colour only ever sees
// light through its own filter; an edge of the picture repeats its last sites.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class Illuminant { kA, kD65, kF2, kPlanck4000 };

struct IlluminantInfo {
  Illuminant id;
  const char* name;
  double x, y;
  double kelvin;  // its correlated colour temperature
};

inline constexpr IlluminantInfo kIlluminants[] = {
    {Illuminant::kA, "A", 0.44757, 0.40745, 2856},
    {Illuminant::kD65, "D65", 0.31271, 0.32902, 6504},
    {Illuminant::kF2, "F2", 0.37208, 0.37529, 4230},
    {Illuminant::kPlanck4000, "P4000", 0.38049, 0.37687, 4000}};

using Matrix3 = std::array<std::array<double, 3>, 3>;
using Rgb = std::array<double, 3>;

inline constexpr Matrix3 kRgbToXyz = {
    {{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}}};
inline constexpr Matrix3 kBradford = {
    {{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
// Ours.
inline constexpr Matrix3 kCrosstalk = {
    {{0.86, 0.12, 0.02}, {0.08, 0.84, 0.08}, {0.02, 0.14, 0.84}}};
inline constexpr Rgb kSensitivity = {0.62, 1.0, 0.78};
inline constexpr double kWhiteRate = 100'000;  // DN a second at 1x

struct ChartPatch {
  const char* name;
  Rgb reflectance;
};

/// The chart's patches, row by row: 18 colours, then six greys (ours).
inline constexpr ChartPatch kChartPatches[24] = {
    {"brown", {0.17, 0.09, 0.06}},      {"tan", {0.55, 0.33, 0.25}},
    {"steel blue", {0.12, 0.19, 0.33}}, {"olive", {0.10, 0.15, 0.06}},
    {"lavender", {0.24, 0.22, 0.43}},   {"teal", {0.13, 0.52, 0.41}},
    {"orange", {0.68, 0.20, 0.03}},     {"indigo", {0.07, 0.10, 0.38}},
    {"rose", {0.54, 0.09, 0.12}},       {"plum", {0.10, 0.04, 0.14}},
    {"lime", {0.33, 0.50, 0.05}},       {"amber", {0.72, 0.36, 0.02}},
    {"blue", {0.02, 0.05, 0.29}},       {"green", {0.06, 0.29, 0.07}},
    {"red", {0.43, 0.03, 0.04}},        {"yellow", {0.78, 0.58, 0.01}},
    {"magenta", {0.50, 0.08, 0.29}},    {"cyan", {0.00, 0.24, 0.38}},
    {"white", {0.88, 0.88, 0.88}},      {"light grey", {0.58, 0.58, 0.58}},
    {"grey", {0.36, 0.36, 0.36}},       {"mid grey", {0.19, 0.19, 0.19}},
    {"dark grey", {0.09, 0.09, 0.09}},  {"black", {0.03, 0.03, 0.03}}};
inline constexpr unsigned kChartColumns = 6, kChartRows = 4;
inline constexpr unsigned kFirstGreyPatch = 18;
inline constexpr double kChartSurround = 0.05;
inline constexpr double kChartMargin = 0.15;

/// A rectangle of sites: [x, x + width) x [y, y + height).
struct SceneRect {
  uint32_t x, y, width, height;
};

/// From this frame of a stream on, the scene is `factor` times as bright as it was made.
struct BrightnessStep {
  uint32_t frame;
  double factor;
};

class Scene {
 public:
  static constexpr double kLeastBrightness = 1.0 / 16, kMostBrightness = 16;

  /// `reflectance` row by row, `width` x `height`.
  Scene(uint32_t width, uint32_t height, std::vector<Rgb> reflectance, Illuminant illuminant);
  static Scene Chart(uint32_t width, uint32_t height, Illuminant illuminant);
  /// Fails with a line for a person when the file is no picture.
  static Scene Picture(const std::string& path, uint32_t width, uint32_t height,
                       Illuminant illuminant);

  static const IlluminantInfo& Info(Illuminant illuminant);
  /// By name (A, D65, F2, P4000); fails for another.
  static Illuminant IlluminantNamed(std::string_view name);
  /// The camera channels' answer to a surface, at brightness 1, as fractions of kWhiteRate.
  static Rgb CameraResponse(const Rgb& reflectance, Illuminant illuminant);
  static SceneRect ChartPatchRect(unsigned patch, uint32_t width, uint32_t height);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  Illuminant illuminant() const { return illuminant_; }
  const Rgb& Reflectance(uint32_t x, uint32_t y) const {
    return reflectance_[size_t{y} * width_ + x];
  }
  /// DN a second at 1x at site (x, y) of an RGGB mosaic, at brightness 1.
  float Radiance(uint32_t x, uint32_t y) const { return radiance_[size_t{y} * width_ + x]; }

  /// Steps in increasing frame order, each factor from kLeastBrightness to kMostBrightness.
  void SetBrightnessSteps(std::vector<BrightnessStep> steps);
  /// Parses "FRAME:FACTOR,...", a factor written as a number or a fraction such as 1/16.
  static std::vector<BrightnessStep> ParseBrightnessSteps(std::string_view text);
  double Brightness(uint32_t frame) const;

  /// Makes every site answer as the mosaic's green sites do, for an array without colour filters:
  /// a monochrome sensor sees the same at each site, not a colour mosaic of the scene.
  void Monochrome();

  /// From now on the radiance is the sharp one blurred by a disc of `diameter` sites, or sharp
  /// at 0. The sharp radiance is kept, so that the lens may come back into focus.
  void Defocus(double diameter);
  double defocus() const { return defocus_; }

 private:
  uint32_t width_, height_;
  std::vector<Rgb> reflectance_;
  Illuminant illuminant_;
  std::vector<float> radiance_;
  std::vector<float> sharp_;  // the radiance in focus, once a defocus has been asked for
  double defocus_ = 0;
  std::vector<BrightnessStep> steps_;
};

}  // namespace sim
