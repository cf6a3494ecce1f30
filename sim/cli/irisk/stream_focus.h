// The optics of a focusing module in `fwsim irisk stream`: the scene lies at a distance, which may
// change at given frames, and each frame the sensor renders sees it through the module's thin
// lens where its focus plant truly holds the lens at that moment, blurred by the circle of
// confusion that the distance and the position give. Each frame's distance, lens position and
// blur are kept, so that the rows of the stream can show them beside the frames.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/lens/lens_plant.h"
#include "sim/devices/lens/optics.h"
#include "sim/devices/pdaf_optics/pdaf_optics.h"
#include "sim/devices/sensor/scene.h"

namespace sim::cli {

/// From the sensor's frame `frame` on, the scene stands `metres` away.
struct DistanceStep {
  uint32_t frame;
  double metres;
};

/// "METRES[,FRAME:METRES...]", a distance "far" for infinity; the frames rise, and each distance
/// lies beyond `focal_mm`.
std::vector<DistanceStep> ParseDistances(std::string_view text, double focal_mm);

/// A focusing module: its lens, the mechanics of its focus axis that its actuator drives, and its
/// sensor's focus pixels: how far apart the two halves of a pair see a scene in focus, and the
/// pitch of the focus grid's columns, in pixels.
struct FocusingModule {
  ThinLens::Parameters optics;
  ResonantAxis::Parameters focus;
  double in_focus_disparity_px;
  double cell_px;
};

/// The module of board `board`'s `sensor`; none for a sensor whose module has no focusing lens
/// modelled (its picture stays sharp).
const FocusingModule* FocusingModuleOf(uint32_t board, std::string_view sensor);

class FocusedScene {
 public:
  /// What frame `frame`, rendered at `at`, saw.
  struct Seen {
    uint32_t frame;
    Time at;
    double metres;
    double lens_um;
    double blur_px;
  };

  /// The scene spans `sensor_width` pixels of the sensor. The plant's focus axis takes the
  /// module's mechanics.
  FocusedScene(const FocusingModule& module, std::vector<DistanceStep> distances,
               std::shared_ptr<Scene> scene, LensPlant& plant, uint32_t sensor_width);

  /// Blurs the scene for frame `frame`, which the sensor renders now, at `at`.
  void Look(uint32_t frame, Time at);
  /// The frame whose rendering came last at or before `start` (and a little after, as a frame's
  /// start is stamped once its rendering is under way); none before the first.
  const Seen* At(Time start) const;
  /// What the sensor's focus pixels see of frame `frame`: the two half-pupil images stand apart by
  /// the defocus of the lens where the plant holds it now.
  PdafOptics FocusPixelOptics(uint32_t frame) const;
  /// Whether the distance changed since the last call.
  bool TakeDistanceChange() { return std::exchange(changed_, false); }
  const ThinLens& lens() const { return lens_; }

 private:
  double DistanceAt(uint32_t frame) const;

  ThinLens lens_;
  double in_focus_disparity_px_;
  double cell_px_;
  std::vector<DistanceStep> distances_;
  std::shared_ptr<Scene> scene_;
  LensPlant& plant_;
  double sites_per_pixel_;
  std::vector<Seen> seen_;
  bool changed_ = false;
};

}  // namespace sim::cli
