// A camera module's optics as a thin lens of focal length f and f-number N, moved along its axis
// by the focus actuator, over a sensor of square pixels.
//
// A scene at distance s is sharp where its image forms, at v = f s / (s - f) behind the lens
// (the thin-lens equation 1/f = 1/s + 1/v); at infinity v = f. The lens sits at f from the
// sensor when the plant's focus axis reads `infinity_um`, and every micrometre that the axis
// travels upward moves it a micrometre further from the sensor, so a scene is in focus at
//   position = infinity_um + (v - f),
// which for s >> f is close to infinity_um + f^2 / s. With the lens at another position, at d
// from the sensor, the cone of light that converges on v through the aperture of diameter
// A = f / N meets the sensor in a blur circle of diameter
//   c = A |d - v| / v.
// A scene lies within the depth of field while c is at most `confusion_um`: the near and far
// distances of a position are those whose v makes c equal to it, and the positions that hold one
// distance sharp lie within +-confusion_um x v / A of its in-focus position. A lens focused
// beyond the hyperfocal distance keeps everything out to infinity sharp.
//
// Distances are in metres and may be infinite; positions and blur circles in micrometres.
#pragma once

#include <limits>

namespace sim {

class ThinLens {
 public:
  struct Parameters {
    double focal_mm;
    double f_number;
    double pixel_um;  // the sensor's pixel pitch
    /// The focus axis's position at which infinity is sharp.
    double infinity_um;
    /// The largest blur circle that still counts as sharp.
    double confusion_um;
  };

  /// The rear wide module of boards 172 and 173 (the IMX403's, 4224 x 3176 pixels). Ours, as
  /// its calibration gives no optics: a 4.2 mm f/2.2 lens over 1.12 um pixels, sharp at infinity
  /// 5 um up the 200 um stroke of its focus axis (a small margin past infinity, as modules are
  /// built, so that a lens parked on its lower stop still shows a far scene sharp, and some 10 cm
  /// is the nearest it focuses), and the usual blur criterion of a sensor's diagonal / 1500,
  /// 3.94 um.
  static constexpr Parameters kRearWide = {
      .focal_mm = 4.2, .f_number = 2.2, .pixel_um = 1.12, .infinity_um = 5, .confusion_um = 3.94};

  static constexpr double kFar = std::numeric_limits<double>::infinity();

  struct Depth {
    double near_m;
    double far_m;  // kFar when it reaches infinity
  };
  struct Range {
    double lowest_um;
    double highest_um;
  };

  explicit ThinLens(const Parameters& parameters) : parameters_(parameters) {}

  const Parameters& parameters() const { return parameters_; }
  double ApertureMm() const { return parameters_.focal_mm / parameters_.f_number; }

  /// Where the image of a scene at `distance_m` forms, behind the lens, in mm; f at infinity, and
  /// infinite for a scene at or inside the focal length.
  double ImageDistanceMm(double distance_m) const;
  /// The focus axis's position at which a scene at `distance_m` is sharp.
  double InFocusPosition(double distance_m) const;
  /// The blur circle's diameter that a scene at `distance_m` makes with the axis at
  /// `position_um`, in micrometres and in pixels.
  double BlurUm(double distance_m, double position_um) const;
  double BlurPixels(double distance_m, double position_um) const {
    return BlurUm(distance_m, position_um) / parameters_.pixel_um;
  }
  /// How far apart the images that the two halves of the pupil form of a scene at `distance_m`
  /// stand on the sensor, in pixels for each micrometre that the axis lies below the scene's
  /// in-focus position: the halves' centroids are 4 / (3 pi) of the aperture apart, so their
  /// images are 4 / (3 pi) of the blur circle apart. Near focus the disparity grows in proportion.
  double PupilDisparityPerUm(double distance_m) const;
  /// Whether the scene lies within the depth of field of the axis at `position_um`.
  bool InFocus(double distance_m, double position_um) const {
    return BlurUm(distance_m, position_um) <= parameters_.confusion_um;
  }
  /// The distances held sharp with the axis at `position_um`; none (near = far = 0) when the
  /// position is below infinity's by more than the criterion allows.
  Depth DepthOfField(double position_um) const;
  /// The axis positions that hold a scene at `distance_m` within the depth of field.
  Range FocusRange(double distance_m) const;
  /// The distance beyond which everything is sharp with the lens focused at infinity.
  double HyperfocalM() const;

 private:
  /// The lens's distance from the sensor with the axis at `position_um`, in mm.
  double LensToSensorMm(double position_um) const;
  /// The scene distance whose image forms at `image_mm`; kFar at or inside f.
  double DistanceOfImage(double image_mm) const;

  Parameters parameters_;
};

}  // namespace sim
