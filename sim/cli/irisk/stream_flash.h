// A flash capture in `fwsim irisk stream`: the request that the host sends for one, and the light
// that the camera module's strobes give its scene, taken from the strobes' own logs of their
// currents. The light falls off with the square of the scene's distance; at 1 m, 1 A through the
// LEDs lights the scene as brightly as its illuminant does at brightness 1 (ours), and in the
// illuminant's colour.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/strobe/flash_chip.h"

namespace sim::cli {

class StreamFlash {
 public:
  /// Ours: the host asks for the flash capture once this frame has come back, when exposure and
  /// white balance have settled on the scene.
  static constexpr int64_t kRequestFrame = 10;
  /// Ours: how far the scene stands from the strobe.
  static constexpr double kMetres = 1.0;
  /// The light of 1 A at 1 m, as a fraction of the illuminant's at brightness 1.
  static constexpr double kLightPerAmpAtOneMetre = 1.0;

  StreamFlash(std::vector<const FlashChip*> strobes, double metres);

  /// The payload of CISP_CMD_CH_AE_STROBE_PARAM_SET (after the channel word) for an automatic
  /// flash: the firmware programs its own pre-flash, no pre-flash focus, the main flash straight
  /// after it at the level that the pre-flash measured.
  static std::vector<uint8_t> Request();

  /// A frame's V-sync: the rows that the sensor reads out next are this frame's.
  void FrameBegan(Time vsync) { seen_[vsync] = {}; }
  /// What the sensor's row integrating from `from` to `to` takes, in seconds of the illuminant at
  /// brightness 1.
  double Light(Time from, Time to);
  /// The LEDs' emission that the frame whose V-sync lies nearest `start` took, in mA s, over the
  /// integration of each of its rows, averaged over the rows; none before any frame.
  std::optional<double> SeenAt(Time start) const;

 private:
  struct Seen {
    double milliamp_seconds = 0;
    uint32_t rows = 0;
  };
  std::vector<const FlashChip*> strobes_;
  double metres_;
  std::map<Time, Seen> seen_;  // by V-sync
};

}  // namespace sim::cli
