#include "sim/cli/irisk/stream_focus.h"

#include <charconv>
#include <cmath>

#include "sim/core/error.h"

namespace sim::cli {
namespace {

// A frame's start may be stamped up to this long after the sensor rendered it.
constexpr Time kStartLag = kMillisecond;

double ParseMetres(std::string_view text, std::string_view whole, double focal_mm) {
  if (text == "far") {
    return ThinLens::kFar;
  }
  double metres = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), metres);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(metres)) {
    Fail("--distance '{}': '{}' is no distance in metres (or far)", whole, text);
  }
  if (metres * 1000 <= focal_mm) {
    Fail("--distance '{}': {} m lies inside the lens's focal length of {} mm", whole, text,
         focal_mm);
  }
  return metres;
}

// Ours: a lens that rests mid-stroke on its springs without current, its coil driven both ways by
// an 11-bit code of `ma_per_code`, so that the whole code range spans the 200 um of travel; 80 Hz,
// Q 2 as the boards' other lenses. Board 172's module, whose memory names no focus limits, has
// no window narrower than its actuator's whole code range.
constexpr ResonantAxis::Parameters MidStrokeFocus(double ma_per_code) {
  return {.resonance_hz = 80,
          .q = 2,
          .um_per_ma = 100 / (1023 * ma_per_code),
          .neutral_um = 100,
          .lower_stop_um = 0,
          .upper_stop_um = 200};
}

}  // namespace

std::vector<DistanceStep> ParseDistances(std::string_view text, double focal_mm) {
  const std::string_view whole = text;
  std::vector<DistanceStep> steps;
  while (true) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    if (steps.empty()) {
      steps.push_back({0, ParseMetres(item, whole, focal_mm)});
    } else {
      const size_t colon = item.find(':');
      uint32_t frame = 0;
      const std::string_view number = item.substr(0, colon);
      const auto [end, error] =
          std::from_chars(number.data(), number.data() + number.size(), frame);
      if (colon == std::string_view::npos || error != std::errc() ||
          end != number.data() + number.size()) {
        Fail("--distance '{}': '{}' is not FRAME:METRES", whole, item);
      }
      if (frame <= steps.back().frame) {
        Fail("--distance '{}': frame {} does not follow frame {}", whole, frame,
             steps.back().frame);
      }
      steps.push_back({frame, ParseMetres(item.substr(colon + 1), whole, focal_mm)});
    }
    if (comma == std::string_view::npos) {
      return steps;
    }
    text = text.substr(comma + 1);
  }
}

const FocusingModule* FocusingModuleOf(uint32_t board, std::string_view sensor) {
  struct Fitted {
    uint32_t board;
    std::string_view sensor;
    FocusingModule module;
  };
  // The rear wide modules of boards 172 and 173, the IMX403 behind one lens. Board 172's AD5842
  // drives its focus coil at 1 / 8.9 mA a code (0.87 um a mA) over a lens resting mid-stroke.
  // Board 173's lens is the bench's, as its module's focus record describes it: at rest on its
  // lower stop, 2.5 um a mA, 200 um of travel, the AD5844 driving 0.14655593 mA a code; its
  // memory's focus limits bound the host's window to that travel. Their focus pixels' halves stand
  // 0.3 pixels apart in focus, as the calibration's descriptor says, in cells 8 pixels wide.
  static const Fitted kModules[] = {
      {172,
       "imx403",
       {.optics = ThinLens::kRearWide,
        .focus = MidStrokeFocus(1 / 8.9),
        .in_focus_disparity_px = 0.3,
        .cell_px = 8}},
      {173,
       "imx403",
       {.optics = ThinLens::kRearWide,
        .focus = LensPlant::Parameters().focus,
        .in_focus_disparity_px = 0.3,
        .cell_px = 8}},
  };
  for (const Fitted& fitted : kModules) {
    if (fitted.board == board && fitted.sensor == sensor) {
      return &fitted.module;
    }
  }
  return nullptr;
}

FocusedScene::FocusedScene(const FocusingModule& module, std::vector<DistanceStep> distances,
                           std::shared_ptr<Scene> scene, LensPlant& plant, uint32_t sensor_width)
    : lens_(module.optics),
      in_focus_disparity_px_(module.in_focus_disparity_px),
      cell_px_(module.cell_px),
      distances_(std::move(distances)),
      scene_(std::move(scene)),
      plant_(plant),
      sites_per_pixel_(static_cast<double>(scene_->width()) / sensor_width) {
  plant_.focus.Retune(module.focus);
}

double FocusedScene::DistanceAt(uint32_t frame) const {
  double metres = distances_.front().metres;
  for (const DistanceStep& step : distances_) {
    if (step.frame > frame) {
      break;
    }
    metres = step.metres;
  }
  return metres;
}

void FocusedScene::Look(uint32_t frame, Time at) {
  const double metres = DistanceAt(frame);
  changed_ = changed_ || (!seen_.empty() && seen_.back().metres != metres);
  const double lens_um = plant_.focus.Position();
  const double blur_px = lens_.BlurPixels(metres, lens_um);
  scene_->Defocus(blur_px * sites_per_pixel_);
  seen_.push_back({frame, at, metres, lens_um, blur_px});
}

PdafOptics FocusedScene::FocusPixelOptics(uint32_t frame) const {
  const double metres = DistanceAt(frame);
  return {.lens_position = plant_.focus.Position(),
          .focus_position = lens_.InFocusPosition(metres),
          .in_focus_disparity = in_focus_disparity_px_ / cell_px_,
          .disparity_per_step = lens_.PupilDisparityPerUm(metres) / cell_px_};
}

const FocusedScene::Seen* FocusedScene::At(Time start) const {
  const Seen* found = nullptr;
  for (const Seen& seen : seen_) {
    if (seen.at > start + kStartLag) {
      break;
    }
    found = &seen;
  }
  return found;
}

}  // namespace sim::cli
