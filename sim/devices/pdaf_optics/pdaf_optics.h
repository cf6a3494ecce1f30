// The optics behind a phase-detection sensor's focus pixels. The focus pixels under the left and
// the right half of each microlens see the scene through opposite halves of the lens pupil. In
// focus the two images coincide (up to a small offset that the module's construction leaves);
// away from focus they slide apart, by a disparity that near focus grows in proportion to the
// defocus, and both blur:
//   disparity (pixels) = in_focus_disparity + disparity_per_step x (p* - p)
//   blur sigma (pixels) = blur_per_step x |p* - p|
// p being the lens position and p* the position at which the scene is in focus, both in lens
// steps. The right image is the left one moved by the disparity: right(x + d) = left(x).
//
// The scene is a textured surface: a sum of plane waves of random direction, period and phase
// about a mean level, so that each image, its shift and its blur are exact at any sub-pixel
// position (a Gaussian blur of sigma s scales a wave of frequency f by exp(-2 pi^2 s^2 f^2)).
// Values are 12-bit focus-pixel levels; the noise is Gaussian, of a fixed sigma, seeded.
//
// The shift-map unit stands for the hardware that measures the disparity per map site: it
// matches a block of the left image against the right image over whole-pixel trial shifts, takes
// the least sum of squared differences and refines it with a parabola through its neighbours. A
// block without texture (its variance below a floor), whose trial shifts would leave the image,
// or whose best match lies at the end of the search has no measurement. A measurement d is stored
// as the 16-bit sample
//   bias - d x 32768 / scale   (rounded; 16383 marks a site without one),
// so that the sample's scale has 15 fractional bits, as the frame's metadata describes the map.
//
// The focus-engine plane is what the focus engine writes for the "AFE" input: a cell per
// focus-pixel pair position, four 16-bit words a cell. Along an upper line the cells alternate
// between the two kinds of a horizontal pair: the even kind sees the right pupil image, the odd
// kind the left one, each cell at its own column. A cell carries its own pixel value and its
// difference to the pair's mean M, signed so that M = pixel + diff for the even kind and pixel -
// diff for the odd one: diff = (left - right) / 2 for both. Upper row r lies on line r while r <=
// lag, then 2r - lag; lower row r on line 2r + lag + 1 while that is below rows + r, then rows + r.
//
// The engine's per-site measurement (ours: no data sheet gives its arithmetic) is the one that
// makes the two pupil images' shift readable site by site. Where the scene's brightness S changes
// along the line, left - right = S(x + d/2) - S(x - d/2) ~ d x S'(x), so the disparity d is 2 x
// diff / S'. The engine takes S' from the means of the site's two neighbours on its line, in levels
// per pixel of the sensor, `pitch` pixels lying between neighbouring sites:
//   S' = (M(x + 1) - M(x - 1)) / (2 pitch)  (one-sided, over one pitch, at a line's ends),
// and stores it as a 13-bit gradient amplified by its class c, so that weak gradients keep their
// precision:
//   grad = round(gain(c) x S'), gain = 2, 2, 2, 4, 8, 16, 32, 32 for classes 0-7,
// with the largest gain whose |grad| stays within 4095; only classes 2 to 6 are written. The
// kernel reads a class's difference over its gradient at the scale 2 x gain(c) (4 for classes
// 0-2, 8, 16, 32, then 64 for 6 and 7), which thus gives d in pixels. A site's count code is the
// number of sites its gradient spans less one (2 inside a line, 1 at its ends), and its
// confidence is full (4095). Sites whose gradient at the finest class stays below 32 (a level a
// pixel) carry no measurable shift and are marked for the brightness and phase sums only (flag
// bit 0); a site whose pair has a value clipped at 0 or 4095 is marked as counting for
// brightness only (flag bit 2). This pupil is split left and right only, so the lower lines (the
// vertical pairs) see a flat field, brightness only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

struct PdafScene {
  struct Wave {
    double fx, fy;  // cycles per pixel
    double phase;   // radians
    double amplitude;
  };
  double level = 2048;
  std::vector<Wave> waves;

  /// Waves of periods between 6 and 40 pixels, each of `amplitude`, about `level`.
  static PdafScene Textured(uint32_t seed, double level = 2048, double amplitude = 220,
                            int count = 10);
  /// A surface without texture.
  static PdafScene Flat(double level = 2048) { return {level, {}}; }

  /// The scene seen through a Gaussian blur of `sigma` pixels.
  PdafScene Blurred(double sigma) const;
  /// The scene at (x, y).
  double At(double x, double y) const;
};

struct PdafOptics {
  double lens_position = 0;
  double focus_position = 0;  // p*
  double in_focus_disparity = 0;
  double disparity_per_step = 0;  // pixels of disparity per lens step of defocus
  double blur_per_step = 0;       // pixels of blur sigma per lens step

  double Disparity() const;
  double Blur() const;
};

/// The left and the right pupil image, `width` x `height` focus pixels, row-major.
struct PupilImages {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<float> left;
  std::vector<float> right;

  float Left(uint32_t x, uint32_t y) const { return left[size_t{y} * width + x]; }
  float Right(uint32_t x, uint32_t y) const { return right[size_t{y} * width + x]; }
};

PupilImages RenderPupilImages(const PdafScene& scene, const PdafOptics& optics, uint32_t width,
                              uint32_t height, double noise_sigma = 0, uint32_t seed = 1);

/// The two pupil images of a picture that a sensor saw through the whole pupil, `seen` being its
/// `width` x `height` samples, row-major: each image is the picture moved half the disparity one
/// way or the other along its rows, linearly interpolated between samples and held at the rows'
/// ends. The picture brings its own blur.
PupilImages SplitPupilImages(const std::vector<float>& seen, const PdafOptics& optics,
                             uint32_t width, uint32_t height);

struct ShiftMapUnit {
  static constexpr uint16_t kNoMeasurement = 16383;

  uint32_t site_width = 16;  // focus pixels per map sample
  uint32_t site_height = 16;
  int16_t bias = 2048;
  uint16_t scale = 2048;      // 15 fractional bits: 2048 stores 1/16 pixel per step
  int search = 12;            // trial shifts -search ... +search
  double min_variance = 400;  // of a block's left image, below which it has no texture

  /// The map of `images`, one sample per whole site, `width` x `height` samples, rows
  /// 2 x `width` bytes apart.
  struct Map {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint16_t> samples;
    uint32_t stride() const { return 2 * width; }
  };
  Map Measure(const PupilImages& images) const;

  /// The measured disparity of one site, or none.
  bool MeasureSite(const PupilImages& images, uint32_t x0, uint32_t y0, double& disparity) const;
};

/// The focus-engine plane of `images` for an interleaved layout with lag `lag`: `images.width`
/// cells across, 2 x `images.height` lines, row-major, 4 words a cell. Cell 0 of each upper line
/// is of kind `first_kind` (0 even, 1 odd), and the kinds alternate from there; neighbouring cells
/// of a line lie `pitch` sensor pixels apart.
struct AfePlane {
  uint32_t width = 0;
  uint32_t lines = 0;
  std::vector<uint16_t> words;
};
AfePlane RenderAfePlane(const PupilImages& images, uint32_t lag, double pitch,
                        uint16_t flat_level = 2000, uint32_t first_kind = 0);

}  // namespace sim
